// The option panels of the Settings main window: their contents, the base address and the
// interrupt level handlers, driven through real key presses and clicks.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Application.h"
#include "Components.h"
#include "MainForm.h"
#include "RadioPanel.h"
#include "TwoJumper.h"

namespace {

// The main window, with one option panel taken into a shown window of its own the way a
// highlight's popup takes it in, next to a button outside the panel.
class PanelTest : public testing::Test
{
protected:
    // The form is declared before the popup, so it is destroyed after it: members go in reverse
    // order, and the form must still be there to take a borrowed panel back. The button needs the
    // popup already built, since the popup is its parent and deletes it.
    TMainForm m_form;
    QWidget m_popup;
    QPushButton* m_outside = new QPushButton(QStringLiteral("Done"), &m_popup);
    TRadioPanel* m_panel = nullptr;

    PanelTest() { Application()->SetOnIdle({}); } // no help window in these tests

    ~PanelTest() override
    {
        // A panel still parented to the popup would be deleted with it, leaving the form's own
        // pointer to that panel dangling. This body runs before either member is destroyed, so the
        // panel goes back in time. A test that never borrowed a panel has null here.
        if (m_panel) {
            m_panel->hide();
            m_panel->setParent(m_form.Client());
        }
    }

    // Returns void because a fatal assertion leaves its function with a plain return. That ends
    // this helper alone, not the test that called it.
    void showInPopup(TRadioPanel* p)
    {
        m_panel = p;
        // Changing a widget's parent hides it, so the panel has to be shown again afterwards, and
        // placed anew because its old position was relative to the form.
        m_panel->setParent(&m_popup);
        m_panel->move(0, 0);
        m_panel->show();
        // The button lies clear of the panel so that the focus has somewhere else to go. For the
        // interrupt panel, 135 high, it spans y 145 to 170 in a popup 175 high.
        m_outside->setGeometry(0, m_panel->height() + 10, 58, 25);
        m_popup.resize(m_panel->width(), m_panel->height() + 40);
        m_popup.show();
        QApplication::setActiveWindow(&m_popup);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_popup));
        m_panel->setFocus();
        // Lets whatever the focus change has queued run before the test looks at the controls.
        QCoreApplication::processEvents();
    }

    // Jumper states as 'X' (installed) and 'o' (removed).
    static QString states(std::initializer_list<const TTwoJumper*> jumpers)
    {
        QString s;
        for (const TTwoJumper* j : jumpers)
            s += j->Closed() ? QLatin1Char('X') : QLatin1Char('o');
        return s;
    }
    QString baseJumpers() const
    {
        // Highest address line first, so the string reads as a binary number in which 'o' is 1 and
        // 'X' is 0: "ooXXX" is 11000 for A9 to A5, that is hex 300.
        return states({m_form.BaseJumper9, m_form.BaseJumper8, m_form.BaseJumper7,
                       m_form.BaseJumper6, m_form.BaseJumper5});
    }
    QString irqJumpers() const
    {
        // One character for each jumper in array order, which is the order of the captions and not
        // the interrupt number: an 'X' at index 3 is the jumper under "5", one at index 6 the
        // jumper under "10".
        QString s;
        for (const TTwoJumper* j : m_form.IRQ)
            s += j->Closed() ? QLatin1Char('X') : QLatin1Char('o');
        return s;
    }
    // The background tells whether the text could be read as an address: the window colour if so,
    // the button face colour if not.
    QColor editColor() const { return m_form.BaseEdit->palette().color(QPalette::Base); }

    void typeInIRQBox(const QString& text)
    {
        // Selecting everything first makes the first key replace the old text. The keys go to the
        // line edit inside the combo box, so the change counts as the user's, unlike an index set
        // from code.
        m_form.IRQBox->setFocus();
        m_form.IRQBox->lineEdit()->selectAll();
        QTest::keyClicks(m_form.IRQBox->lineEdit(), text);
    }
};

} // namespace

TEST_F(PanelTest, PanelsAndTheirControlsAsTheWindowDescribesThem)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Lists are compared, so the order of the panels matters as well as which ones are found.
    EXPECT_EQ(
        ChildrenOfClass(m_form.Client(), "TRadioPanel"),
        (QList<QWidget*>{m_form.IRQPanel, m_form.InputPanel, m_form.IOPanel, m_form.BasePanel}));
#pragma GCC diagnostic pop
    struct Item
    {
        const char* name;
        QRect geometry;
    } const items[] = {
        {"IRQPanel", {7, 330, 218, 135}},  {"InputPanel", {8, 128, 194, 9}},
        {"IOPanel", {656, 88, 193, 9}},    {"BasePanel", {632, 304, 201, 121}},
        {"BaseLabel9", {42, 16, 18, 18}},  {"BaseLabel8", {61, 16, 18, 18}},
        {"BaseLabel7", {80, 16, 18, 18}},  {"BaseLabel6", {99, 16, 18, 18}},
        {"BaseLabel5", {117, 16, 18, 18}}, {"BaseJumper9", {43, 40, 18, 34}},
        {"BaseJumper8", {61, 40, 18, 34}}, {"BaseJumper7", {80, 40, 18, 34}},
        {"BaseJumper6", {99, 40, 18, 34}}, {"BaseJumper5", {118, 40, 18, 34}},
        {"BaseEdit", {40, 88, 57, 21}},    {"BaseLabelFeedback", {104, 88, 65, 17}},
        {"IRQBox", {57, 88, 105, 21}},     {"IRQ0", {8, 24, 18, 34}},
        {"IRQ5", {98, 24, 18, 34}},        {"IRQ9", {170, 24, 18, 34}},
        {"IRQLabel3", {8, 8, 18, 18}},     {"IRQLabel4", {24, 8, 18, 18}},
        {"IRQLabel9", {98, 8, 18, 18}},    {"IRQLabel14", {170, 8, 18, 18}},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Looked up by component name, which for the jumpers is a position counted from 0 and not
        // an interrupt number: "IRQ5" at x 98 is the sixth jumper, the one captioned "7".
        const auto* w =
            qobject_cast<const QWidget*>(FindComponent(&m_form, QLatin1String(item.name)));
#pragma GCC diagnostic pop
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), item.geometry);
    }
    const QString irqCaptions[10] = {"2", "3", "4", "5", "6", "7", "10", "11", "12", "15"};
    // The tag counts from 1 so that it equals the jumper's entry in the interrupt box, where entry
    // 0 is "None". The jumpers stand exactly 18 pixels apart: k = 6 gives 8 + 18 * 5 = 98.
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m_form.IRQJumpers[k - 1], m_form.IRQ[k - 1]);
        EXPECT_EQ(Tag(m_form.IRQJumpers[k - 1]), k);
        EXPECT_EQ(m_form.IRQ[k - 1]->x(), 8 + 18 * (k - 1));
        EXPECT_EQ(m_form.IRQ[k - 1]->Orientation(), otLeft);
        EXPECT_EQ(m_form.IRQLabels[k - 1]->text(), irqCaptions[k - 1]);
        EXPECT_EQ(m_form.IRQLabels[k - 1]->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(m_form.BaseLabel9->text(), QStringLiteral("A9"));
    EXPECT_EQ(m_form.BaseLabel5->alignment(), Qt::AlignCenter);
    EXPECT_EQ(m_form.BaseLabelFeedback->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_EQ(m_form.BasePanel->Lines().size(), 3);
    EXPECT_TRUE(m_form.BasePanel->Lines().at(1).isEmpty());
    EXPECT_EQ(
        m_form.IRQPanel->Lines(),
        QStringList{
            "Set these jumpers to specify what IRQ the card generates interrupts on. If set to "
            "\"None\", no interrupts will be generated."});

    // Start: the text and the jumpers agree; the interrupt box holds nothing yet.
    EXPECT_EQ(m_form.BaseEdit->text(), QStringLiteral("300"));
    EXPECT_EQ(baseJumpers(), QStringLiteral("ooXXX"));
    EXPECT_TRUE(m_form.BaseLabelFeedback->text().isEmpty());
    // "None" and the ten levels. Entry 7 belongs to the seventh jumper, captioned "10", as the
    // levels skip from 7 to 10.
    EXPECT_EQ(m_form.IRQBox->count(), 11);
    EXPECT_EQ(m_form.IRQBox->itemText(7), QStringLiteral("IRQ10"));
    EXPECT_EQ(m_form.IRQBox->currentIndex(), -1);
    EXPECT_TRUE(m_form.IRQBox->currentText().isEmpty());
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooooooo"));

    // Never visible on the main window.
    m_form.show();
    // A child is not visible while its window is hidden, so the check below would pass for no
    // reason if the window were not up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    for (const TRadioPanel* p :
         {m_form.IRQPanel, m_form.InputPanel, m_form.IOPanel, m_form.BasePanel})
        EXPECT_FALSE(p->isVisible()) << p->objectName().toStdString();
}

TEST_F(PanelTest, BaseAddressTextSetsTheJumpers)
{
    const QColor grey = toQColor(clBtnFace), white = toQColor(clWindow);
    // With equal colours the readable and unreadable rows could not be told apart.
    ASSERT_NE(grey, white);
    // Only bits 9 to 5 have jumpers, so the value is masked with hex 3E0 and the feedback names
    // the result when it differs from what was typed. 2A0 is 10101 in those bits, giving "oXoXo"
    // and no feedback; 301 loses its last bit and reports 300; 400 lies wholly above the mask and
    // reports 0. The comparison is by value, so "0300" needs no feedback. FFFFFFFF is the largest
    // readable value; one more digit is too much.
    struct Row
    {
        const char* text;
        const char* jumpers; // A9 .. A5
        const char* feedback;
        bool readable;
    } const rows[] = {
        {"2A0", "oXoXo", "", true},
        {"2a0", "oXoXo", "", true},
        {"301", "ooXXX", "Actual: 300", true},
        {"400", "XXXXX", "Actual: 0", true},
        {"10000", "XXXXX", "Actual: 0", true},
        {"0", "XXXXX", "", true},
        {"00", "XXXXX", "", true},
        {"0300", "ooXXX", "", true},
        {"3e0", "ooooo", "", true},
        {"FFFFFFFF", "ooooo", "Actual: 3E0", true},
        // Unreadable: grey box, jumpers and feedback as "301" left them.
        {"100000000", "ooXXX", "Actual: 300", false},
        {"", "ooXXX", "Actual: 300", false},
        {"$300", "ooXXX", "Actual: 300", false},
        {"30 ", "ooXXX", "Actual: 300", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Gives each row the same start, whatever the row before left. An unreadable text must
        // then show the jumpers and the feedback of 301, which proves that it changed neither.
        m_form.BaseEdit->setText(QStringLiteral("301"));
        m_form.BaseEdit->setText(QLatin1String(row.text));
        EXPECT_EQ(baseJumpers(), QLatin1String(row.jumpers));
        EXPECT_EQ(m_form.BaseLabelFeedback->text(), QLatin1String(row.feedback));
        EXPECT_EQ(editColor(), row.readable ? white : grey);
    }
}

TEST_F(PanelTest, JumperClicksRewriteTheAddress)
{
    showInPopup(m_form.BasePanel);
    m_form.BaseEdit->setText(QStringLiteral("xyz")); // grey; jumpers still those of 300
    // The new address comes from the jumpers, not from the unreadable text: 300 with A9 installed
    // loses hex 200 and becomes 100.
    QTest::mouseClick(m_form.BaseJumper9, Qt::LeftButton);
    EXPECT_EQ(m_form.BaseEdit->text(), QStringLiteral("100"));
    EXPECT_EQ(editColor(), toQColor(clWindow));
    QTest::mouseClick(m_form.BaseJumper8, Qt::LeftButton);
    EXPECT_EQ(m_form.BaseEdit->text(), QStringLiteral("0"));
    EXPECT_EQ(baseJumpers(), QStringLiteral("XXXXX"));
    // Removing a jumper sets its bit again; A5 is worth hex 20.
    QTest::mouseClick(m_form.BaseJumper5, Qt::LeftButton);
    EXPECT_EQ(m_form.BaseEdit->text(), QStringLiteral("20"));
    EXPECT_EQ(baseJumpers(), QStringLiteral("XXXXo"));

    m_form.BaseEdit->setText(QStringLiteral("3FF")); // feedback cleared by the next click
    ASSERT_EQ(m_form.BaseLabelFeedback->text(), QStringLiteral("Actual: 3E0"));
    // 3FF had set the jumpers to 3E0. Installing A7 takes away hex 80 and leaves 360, which the
    // jumpers can express exactly, so no feedback remains.
    QTest::mouseClick(m_form.BaseJumper7, Qt::LeftButton);
    EXPECT_EQ(m_form.BaseEdit->text(), QStringLiteral("360"));
    EXPECT_TRUE(m_form.BaseLabelFeedback->text().isEmpty());
}

TEST_F(PanelTest, TypingInTheAddressBoxTakesHexDigitsOnly)
{
    showInPopup(m_form.BasePanel);
    QLineEdit* edit = m_form.BaseEdit;
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("2a0"));
    EXPECT_EQ(edit->text(), QStringLiteral("2A0"));
    EXPECT_EQ(baseJumpers(), QStringLiteral("oXoXo"));
    // None of these is a hex digit, and a refused key must leave the text alone.
    QTest::keyClicks(edit, QStringLiteral("g-x $.G"));
    EXPECT_EQ(edit->text(), QStringLiteral("2A0"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("2A"));
    // The cursor moves between "2" and "A", Delete removes the "A", and the "f" typed next arrives
    // in upper case.
    QTest::keyClick(edit, Qt::Key_Left); // keys that type nothing edit as usual
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QStringLiteral("f"));
    EXPECT_EQ(edit->text(), QStringLiteral("2F"));

    // The clipboard shortcuts type control characters, which are discarded.
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("2F"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); // would select all
    // Had Ctrl+A selected the text, this digit would have replaced it and left "1".
    QTest::keyClicks(edit, QStringLiteral("1"));
    EXPECT_EQ(edit->text(), QStringLiteral("2F1"));
    edit->selectAll();
    // Copying would put "2F1" on the clipboard in place of "abc", and cutting would also empty the
    // box; both are checked below.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("2F1"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));

    // Pasting by other means (the context menu) is not filtered, and read like typing.
    QApplication::clipboard()->setText(QStringLiteral("2a0"));
    edit->selectAll();
    edit->paste();
    // Pasted text keeps its lower case, as the change to capitals belongs to the key presses.
    EXPECT_EQ(edit->text(), QStringLiteral("2a0"));
    EXPECT_EQ(baseJumpers(), QStringLiteral("oXoXo"));
    EXPECT_EQ(editColor(), toQColor(clWindow));
}

TEST_F(PanelTest, InterruptLevelFromTheBoxAndTheJumpers)
{
    showInPopup(m_form.IRQPanel); // the first entry of the focus chooses "None"
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("None"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooooooo"));

    // Down steps through the list, each step a choice of the user.
    m_form.IRQBox->setFocus();
    // Seven steps from "None", entry 0, reach entry 7, "IRQ10", whose jumper has index 6.
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(m_form.IRQBox->lineEdit(), Qt::Key_Down);
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("IRQ10"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("ooooooXooo"));

    typeInIRQBox(QStringLiteral("IRQ5"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooXoooooo"));
    // One level at a time: installing this jumper also removes the one under "5" that the typed
    // text had installed.
    QTest::mouseClick(m_form.IRQ[8], Qt::LeftButton); // under "12"
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("IRQ12"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("ooooooooXo"));
    QTest::mouseClick(m_form.IRQ[8], Qt::LeftButton); // the installed one: removed
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("None"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooooooo"));

    typeInIRQBox(QStringLiteral("IRQ5"));
    // Here the level was typed rather than clicked, yet a click on its jumper still removes it.
    QTest::mouseClick(m_form.IRQ[3], Qt::LeftButton); // under "5", installed: removed
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("None"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooooooo"));

    typeInIRQBox(QStringLiteral("irq7")); // an item in either case
    EXPECT_EQ(m_form.IRQBox->currentIndex(), 6);
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooXoooo"));
    typeInIRQBox(QStringLiteral("none"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooooooo"));

    // Text that names no item selects nothing; what was typed stays.
    typeInIRQBox(QStringLiteral("IRQ6"));
    // "IRQ6" had installed a jumper. Turning it into "IRQ9", which is not in the list, must take
    // that jumper out again and not leave the old level standing.
    QTest::keyClick(m_form.IRQBox->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(m_form.IRQBox->lineEdit(), QStringLiteral("9"));
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("IRQ9"));
    EXPECT_EQ(m_form.IRQBox->currentIndex(), -1);
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooooooo"));
}

TEST_F(PanelTest, LaterEntriesAndCodeKeepTheInterruptLevel)
{
    showInPopup(m_form.IRQPanel);
    QTest::mouseClick(m_form.IRQ[5], Qt::LeftButton);
    ASSERT_EQ(m_form.IRQBox->currentText(), QStringLiteral("IRQ7"));

    // The first entry of the focus, made by the helper, chose "None". If a later entry did so
    // again, the level just clicked would be lost.
    m_outside->setFocus(); // to the popup's buttons and back
    m_form.IRQPanel->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_form.IRQBox->currentText(), QStringLiteral("IRQ7"));
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooXoooo"));

    // An index set from code is no change of the user's.
    m_form.IRQBox->setCurrentIndex(3);
    // Entry 3 is "IRQ4"; had the handler run, the jumper at index 2 would be installed and the one
    // at index 5 removed.
    EXPECT_EQ(irqJumpers(), QStringLiteral("oooooXoooo"));
}
