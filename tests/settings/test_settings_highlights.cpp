// The four highlights of the Settings main window: their menu, popups and the tour.
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "BoardHighlight.h"
#include "BoardImage.h"
#include "MainForm.h"
#include "RadioPanel.h"

namespace {

// Starts each of its tests with a window on screen whose highlights are ready, so that menu
// entries and popups can be used at once. The first frame tests make their own forms instead,
// because they must act before the window shows.
struct SettingsHighlights : testing::Test
{
    TMainForm form;

    void SetUp() override
    {
        form.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Exposure alone does not say that the highlights are prepared, so that is waited for
        // separately. A fatal failure in this function makes the framework skip the test body.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.BaseBoardHighlight->Prepared(); }));
    }

    // Gives null when no action has that object name; the search covers the whole tree below the
    // form.
    QAction* entry(const char* name) const { return form.findChild<QAction*>(QLatin1String(name)); }
    // A highlight may have no popup at all yet, which counts as closed; this lets a test ask about
    // one that was never opened.
    static bool open(const TBoardHighlight* h) { return h->Popup() && h->Popup()->isVisible(); }
    // Uses the popup without checking it, so a test must first assert that the highlight is open.
    static QPushButton* button(const TBoardHighlight* h, const char* name)
    {
        return h->Popup()->findChild<QPushButton*>(QLatin1String(name));
    }
};

// Gives "objectName=text" for each entry in menu order, so one comparison covers names, captions
// and order. An action without a menu gives an empty list.
QStringList entries(QAction* topLevel)
{
    QStringList list;
    if (topLevel->menu())
        for (QAction* a : topLevel->menu()->actions())
            list << a->objectName() + "=" + a->text();
    return list;
}

// Runs once, at the first paint of the widget it watches, before the widget paints.
class FirstPaintWatch : public QObject
{
public:
    explicit FirstPaintWatch(std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The callback is moved out and the member emptied before the call, so a paint arriving
        // during the callback or later finds nothing to run.
        if (e->type() == QEvent::Paint && m_onPaint)
            std::exchange(m_onPaint, nullptr)();
        // Passes the event on, so the widget paints as it would without the watch.
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

QStringList barTexts(const TMainForm& form)
{
    QStringList texts;
    for (QAction* a : form.MainMenu1->actions())
        texts << a->text();
    return texts;
}

} // namespace

// The window's first frame already holds the highlights' menu groups and rings: a menu bar
// that changed straight after the first paint would have the window painted twice.
TEST(SettingsFirstFrame, MenuBarAndRingsAreReadyAtTheFirstPaint)
{
    TMainForm form;
    QStringList barAtFirstPaint;
    bool ringsAtFirstPaint = false;
    // The callback writes to locals by reference. The watch is declared after them and so is
    // destroyed first, and its end also takes the filter off the form.
    FirstPaintWatch watch([&] {
        barAtFirstPaint = barTexts(form);
        ringsAtFirstPaint =
            form.IRQBoardHighlight->Prepared() && form.IOBoardHighlight->Prepared() &&
            form.InputBoardHighlight->Prepared() && form.BaseBoardHighlight->Prepared();
    });
    // Has to be in place before the window shows, or the first paint would be missed.
    form.installEventFilter(&watch);
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The list is filled only by the callback, so a list with entries proves that the paint was
    // seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !barAtFirstPaint.isEmpty(); }));
    EXPECT_EQ(barAtFirstPaint, (QStringList{"&File", "&Settings", "&Options", "&Help"}));
    EXPECT_TRUE(ringsAtFirstPaint);
    // The bar has not changed between that paint and now.
    EXPECT_EQ(barTexts(form), barAtFirstPaint);
}

// Made as the window shows, the rings are those a first paint makes: rendered from the
// photograph and the highlights beneath, never read back from the screen.
TEST(SettingsFirstFrame, RingsMadeAtShowAreThoseOfAFirstPaint)
{
    TMainForm painted;
    painted.BoardImage1->grab(); // never shown: the highlights prepare inside their first paint
    TMainForm shown;
    shown.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    const std::pair<TBoardHighlight*, TBoardHighlight*> pairs[] = {
        {painted.IRQBoardHighlight, shown.IRQBoardHighlight},
        {painted.IOBoardHighlight, shown.IOBoardHighlight},
        {painted.InputBoardHighlight, shown.InputBoardHighlight},
        {painted.BaseBoardHighlight, shown.BaseBoardHighlight}};
    for (const auto& [atPaint, atShow] : pairs) {
        SCOPED_TRACE(atShow->objectName().toStdString());
        // Both sides must have made their rings, or the comparisons below could match images that
        // do not exist yet.
        ASSERT_TRUE(atPaint->Prepared());
        ASSERT_TRUE(atShow->Prepared());
        EXPECT_EQ(atShow->RestingImage(), atPaint->RestingImage());
        EXPECT_EQ(atShow->RaisedImage(), atPaint->RaisedImage());
        EXPECT_EQ(atShow->BrightImage(), atPaint->BrightImage());
    }
}

TEST_F(SettingsHighlights, MenuBarAfterTheFirstPaint)
{
    // The highlights' two groups stand between the form's own "&File" and "&Help".
    const QList<QAction*> bar = form.MainMenu1->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&Settings");
    EXPECT_EQ(bar[1]->menu()->objectName(), "Settings1");
    EXPECT_EQ(entries(bar[1]), (QStringList{"IRQLevel1=&IRQ Level", "BaseAddress1=&Base Address"}));
    EXPECT_EQ(bar[2]->text(), "&Options");
    EXPECT_EQ(bar[2]->menu()->objectName(), "Options1");
    EXPECT_EQ(entries(bar[2]), (QStringList{"IO1=&I/O", "Input1=I&nput"}));
    EXPECT_EQ(bar[3]->text(), "&Help");
}

TEST_F(SettingsHighlights, EachHighlightHasItsPanelAndType)
{
    EXPECT_EQ(form.IRQBoardHighlight->RadioPanel(), form.IRQPanel);
    EXPECT_EQ(form.IOBoardHighlight->RadioPanel(), form.IOPanel);
    EXPECT_EQ(form.InputBoardHighlight->RadioPanel(), form.InputPanel);
    EXPECT_EQ(form.BaseBoardHighlight->RadioPanel(), form.BasePanel);
    EXPECT_EQ(form.IOBoardHighlight->HighlightType(), htOptions);
    EXPECT_EQ(form.IRQBoardHighlight->geometry(), QRect(32, 288, 121, 33));
    // Counts child objects of every kind, not just widgets, so anything else given the picture as
    // its parent would break the four.
    EXPECT_EQ(form.BoardImage1->children().size(), 4);
}

TEST_F(SettingsHighlights, PopupSizesAndMemos)
{
    struct Case
    {
        TBoardHighlight* highlight;
        TRadioPanel* panel;
        const char* caption;
        // A height of -1 means that it is not checked. The fixed heights are the panel, a gap of
        // 1, the memo's 58 and 50 more below it: 135 + 1 + 58 + 50 = 244 for the interrupt level
        // and 121 + 1 + 58 + 50 = 230 for the base address.
        QSize client;
    } cases[] = {
        {form.IRQBoardHighlight, form.IRQPanel, "IRQ Level", QSize(218, 244)},
        {form.BaseBoardHighlight, form.BasePanel, "Base Address", QSize(201, 230)},
        // Only 9 pixels of panel above the memo; its height depends on the window frame (at
        // least 122 outside), so only the width is fixed.
        {form.IOBoardHighlight, form.IOPanel, "I/O", QSize(193, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(c.panel);
        // Read before the popup takes the panel in, so the memo is compared with the text the
        // panel had on its own.
        const QStringList lines = c.panel->Lines();
        // Called directly in place of a mouse movement, so the result does not depend on where the
        // pointer is. Entering is enough to open the popup, without a click.
        c.highlight->PointerEntered();
        ASSERT_TRUE(open(c.highlight));
        TPopupForm* p = c.highlight->Popup();
        EXPECT_EQ(p->Caption(), c.caption);
        EXPECT_EQ(p->ClientWidth(), c.client.width());
        if (c.client.height() >= 0) {
            EXPECT_EQ(p->ClientHeight(), c.client.height());
        }
        EXPECT_EQ(c.panel->parentWidget(), p->Client());
        // The popup cannot be made smaller than it opens.
        EXPECT_EQ(p->minimumSize(), p->size());
        auto* memo = p->findChild<QPlainTextEdit*>("StatusMemo");
        EXPECT_EQ(memo->toPlainText().split('\n'), lines);
        EXPECT_EQ(memo->height(), 58);
        EXPECT_EQ(memo->y(), c.panel->height() + 1);
        // Closing also puts the highlight out, and leaves no popup open for the next case.
        p->close();
        EXPECT_FALSE(c.highlight->Lit());
    }
}

TEST_F(SettingsHighlights, TourOpensTheBaseAddressPopupPinnedAndTicked)
{
    QEvent tour(static_cast<QEvent::Type>(WM_STARTTOUR));
    // Delivered before the call returns, so the popup can be checked without waiting. The event
    // may live on the stack because sending, unlike posting, does not take it over.
    QCoreApplication::sendEvent(form.BoardImage1, &tour);
    ASSERT_TRUE(open(form.BaseBoardHighlight));
    EXPECT_TRUE(form.BaseBoardHighlight->Pinned());
    EXPECT_TRUE(form.BaseBoardHighlight->Lit());
    EXPECT_TRUE(entry("BaseAddress1")->isChecked());
    EXPECT_FALSE(open(form.IRQBoardHighlight));
}

TEST_F(SettingsHighlights, NextAndPreviousStayWithinTheirKind)
{
    entry("IRQLevel1")->trigger();
    ASSERT_TRUE(open(form.IRQBoardHighlight));
    button(form.IRQBoardHighlight, "NextButton")->click();
    EXPECT_FALSE(open(form.IRQBoardHighlight));
    ASSERT_TRUE(open(form.BaseBoardHighlight));
    // The base address is the last entry of its menu, so Next goes round to the first, and
    // Previous from there goes round to the last. Neither step reaches the "&Options" highlights.
    button(form.BaseBoardHighlight, "NextButton")->click();
    ASSERT_TRUE(open(form.IRQBoardHighlight));
    button(form.IRQBoardHighlight, "PreviousButton")->click();
    ASSERT_TRUE(open(form.BaseBoardHighlight));
    button(form.BaseBoardHighlight, "DoneButton")->click();
    EXPECT_FALSE(open(form.BaseBoardHighlight));

    entry("IO1")->trigger();
    ASSERT_TRUE(open(form.IOBoardHighlight));
    // The same in the other group: I/O comes first there, so Previous goes round to Input. The
    // tick moves along with the popup.
    button(form.IOBoardHighlight, "PreviousButton")->click();
    ASSERT_TRUE(open(form.InputBoardHighlight));
    EXPECT_TRUE(entry("Input1")->isChecked());
    EXPECT_FALSE(entry("IO1")->isChecked());
    button(form.InputBoardHighlight, "NextButton")->click();
    EXPECT_TRUE(open(form.IOBoardHighlight));
}
