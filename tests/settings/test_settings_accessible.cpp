// What a screen reader hears in Settings: every control named from what a sighted user
// reads, the jumpers' checked states following the address, and the popups from the keyboard.
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "AccessibleOf.h"
#include "BoardHighlight.h"
#include "BoardImage.h"
#include "MainForm.h"
#include "PopupForm.h"
#include "TwoJumper.h"

namespace {

bool checked(TTwoJumper* j)
{
    return accessible(j)->state().checked;
}

} // namespace

TEST(SettingsAccessible, ControlsAreNamedAsTheyRead)
{
    TMainForm form;
    const struct
    {
        QObject* control;
        QAccessible::Role role;
        const char* name;
    } cases[] = {
        {form.BoardImage1, QAccessible::Graphic, "Photograph of the KX-ENC8 card"},
        {form.IRQBoardHighlight, QAccessible::Button, "IRQ Level"},
        {form.IOBoardHighlight, QAccessible::Button, "I/O"},
        {form.InputBoardHighlight, QAccessible::Button, "Input"},
        {form.BaseBoardHighlight, QAccessible::Button, "Base Address"},
        {form.BaseEdit, QAccessible::EditableText, "Base address (hex)"},
        {form.IRQBox, QAccessible::ComboBox, "Interrupt level"},
        {form.BaseJumper9, QAccessible::CheckBox, "A9 jumper"},
        {form.BaseJumper5, QAccessible::CheckBox, "A5 jumper"},
        {form.IRQ[0], QAccessible::CheckBox, "IRQ2 jumper"},
        {form.IRQ[3], QAccessible::CheckBox, "IRQ5 jumper"},
        {form.IRQ[9], QAccessible::CheckBox, "IRQ15 jumper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* iface = accessible(c.control);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    }
}

// On Linux a screen reader names a combo box by the text it shows; what the box chooses
// comes from the label whose buddy it is. That label is not seen: the panel looks as before.
TEST(SettingsAccessible, InterruptBoxIsLabelledAndSaysItsLevel)
{
    TMainForm form;
    QAccessibleInterface* box = accessible(form.IRQBox);
    QStringList labels;
    for (const auto& [label, relation] : box->relations(QAccessible::Label)) {
        labels << label->text(QAccessible::Name);
        EXPECT_FALSE(label->object() &&
                     static_cast<QWidget*>(label->object())->isVisibleTo(form.IRQPanel));
    }
    EXPECT_EQ(labels, QStringList{"Interrupt level"});

    form.IRQBox->setCurrentIndex(form.IRQBox->findText("IRQ5"));
    EXPECT_EQ(box->text(QAccessible::Value), "IRQ5");
}

TEST(SettingsAccessible, BaseJumpersCheckedAsTheTypedAddressSetsThem)
{
    TMainForm form;
    const std::array<TTwoJumper*, 5> jumpers{form.BaseJumper9, form.BaseJumper8, form.BaseJumper7,
                                             form.BaseJumper6, form.BaseJumper5};
    // An installed (checked) jumper is a 0 bit, A9 first.
    const struct
    {
        const char* typed;
        std::array<bool, 5> installed;
    } cases[] = {{"2A0", {false, true, false, true, false}},
                 {"300", {false, false, true, true, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form.BaseEdit->setText(QString::fromLatin1(c.typed));
        for (std::size_t i = 0; i < jumpers.size(); ++i)
            EXPECT_EQ(checked(jumpers[i]), c.installed[i])
                << jumpers[i]->objectName().toStdString();
    }
}

TEST(SettingsAccessible, ToggleActionDoesWhatAClickDoes)
{
    TMainForm form; // base 300: A9 open
    accessible(form.BaseJumper9)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(form.BaseJumper9->Closed());
    EXPECT_EQ(form.BaseEdit->text(), "100");

    accessible(form.IRQ[3])
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(form.IRQBox->currentText(), "IRQ5");
    EXPECT_TRUE(checked(form.IRQ[3]));
}

TEST(SettingsAccessible, MenuEntryOpensAPopupThatHasTheFocusAndEscCloses)
{
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.BaseBoardHighlight->Prepared(); }));
    auto* entry = form.findChild<QAction*>("BaseAddress1");
    ASSERT_NE(entry, nullptr);

    entry->trigger();
    TPopupForm* popup = form.BaseBoardHighlight->Popup();
    ASSERT_NE(popup, nullptr);
    // A tool window counts as active with its owner: wait for the focus itself.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->window() == popup;
    }));
    QWidget* focused = QApplication::focusWidget();

    // Tab reaches the panel's edit box; Esc there closes the popup.
    QTest::keyClick(focused, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form.BaseEdit);
    QTest::keyClick(form.BaseEdit, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(entry->isChecked());
}
