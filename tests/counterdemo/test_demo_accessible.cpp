// What a screen reader hears in CounterDemo: each control named with its channel, the dials
// and speed bars with their values, the flags label before and after use.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "AccessibleOf.h"
#include "DemoFixture.h"
#include "PaintBox.h"

namespace {

QString name(QObject* o)
{
    return accessible(o)->text(QAccessible::Name);
}

using DemoAccessible = DemoWindow;

} // namespace

TEST_F(DemoAccessible, ControlsAreNamedWithTheirChannel)
{
    const struct
    {
        QObject* control;
        QAccessible::Role role;
        const char* name;
    } cases[] = {
        {m_form.BaseEdit, QAccessible::EditableText, "Base"},
        {m_form.WriteChEdit, QAccessible::EditableText, "Ch"},
        {m_form.WriteDataEdit, QAccessible::EditableText, "Data"},
        {m_form.ChEdits[0], QAccessible::EditableText, "Channel 0 Current Reading"},
        {m_form.ChEdits[7], QAccessible::EditableText, "Channel 7 Current Reading"},
        {m_form.ResEdits[3], QAccessible::EditableText, "Channel 3 Counter Resolution"},
        {m_form.MultBoxes[5], QAccessible::ComboBox, "Channel 5 Multiplier"},
        {m_form.Tracks[2], QAccessible::Slider, "Channel 2 Max RPM"},
        {m_form.SetBtns[6], QAccessible::Button, "Set channel 6 resolution"},
        {m_form.findChild<QPushButton*>("RestBtn4"), QAccessible::Button, "Reset channel 4"},
        {m_form.RpmBars[1], QAccessible::ProgressBar, "Channel 1 speed, R.P.M."},
        {m_form.PaintBoxes[4], QAccessible::Dial, "Channel 4 position"},
        {m_form.FlagLabel, QAccessible::StaticText, "Flags: not read yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* iface = accessible(c.control);
        EXPECT_EQ(iface->role(), c.role);
        // On Linux Qt names a combo box by its text ("4") and leaves the rest to its label.
        if (c.role != QAccessible::ComboBox) {
            EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        }
    }
}

TEST_F(DemoAccessible, CaptionsLabelTheirControls)
{
    const struct
    {
        QWidget* control;
        const char* label;
    } cases[] = {{m_form.BaseEdit, "Base"},
                 {m_form.WriteDataEdit, "Data"},
                 {m_form.Tracks[1], "Max RPM"},
                 {m_form.ChEdits[2], "Current Reading:"},
                 {m_form.ResEdits[3], "Counter Resolution:"},
                 {m_form.MultBoxes[5], "Multiplier:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A control in a channel's group box is labelled by the box ("Channel 5") as well.
        QStringList labels;
        for (const auto& [label, relation] : accessible(c.control)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        EXPECT_TRUE(labels.contains(c.label)) << labels.join(", ").toStdString();
    }
}

TEST_F(DemoAccessible, DialsAndBarsSayWhatTheyShow)
{
    initAt("300");
    m_form.Tracks[0]->setValue(100);
    // Channel 0 turns 600 R.P.M. in a poll (above its top of 100: full scale), channel 1 30.
    scriptCounts({4000, 200, 0, 0, 0, 0, 0, 0});
    poll();

    const struct
    {
        int ch;
        const char* dial;
        int bar;
    } cases[] = {{0, "4000, full scale", 100}, {1, "200", 30}, {2, "0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        QAccessibleInterface* dial = accessible(m_form.PaintBoxes[c.ch]);
        EXPECT_EQ(dial->text(QAccessible::Value), c.dial);
        ASSERT_NE(dial->valueInterface(), nullptr);
        EXPECT_EQ(dial->valueInterface()->currentValue().toInt(), m_form.CurCount[c.ch]);
        QAccessibleInterface* bar = accessible(m_form.RpmBars[c.ch]);
        ASSERT_NE(bar->valueInterface(), nullptr);
        EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), c.bar);
    }
}

TEST_F(DemoAccessible, FlagLabelReadsTheFlagsOnceRead)
{
    initAt("300");
    RecordingPort::ScriptRead(0x301, {0x3C});
    m_form.FlagButton->click();
    EXPECT_EQ(name(m_form.FlagLabel), "Flags:3C");
}
