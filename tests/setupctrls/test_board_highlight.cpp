/*
 * Exercises board highlights: linking by title and type, who may hold a radio panel, how a ring
 * image is composed over the photograph, stacking order and the tour. Most tests start from a
 * HighlightBoard, which supplies the board picture, the menu bar and helpers that add panels and
 * highlights as children of the board. An Answering object stands by where message boxes must not
 * appear, and its list of questions is then expected to be empty. Tests that compare pixels on a
 * shown board first wait for Prepared(), since the images are built after showing.
 */
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "Answering.h"
#include "Application.h"
#include "HighlightBoard.h"
#include "Ring.h"

namespace {

// Grabbing paints the widget even when it was never shown. The conversion to RGB32 matters because
// QImage comparison treats images of different formats as unequal, whatever their pixels.
QImage grabbed(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(BoardHighlight, NewHighlightAndTitle)
{
    TBoardHighlight h;
    EXPECT_EQ(h.size(), QSize(65, 65));
    EXPECT_EQ(h.HighlightType(), htSettings);
    EXPECT_EQ(h.RingColor(), 0x0000FFFF);
    EXPECT_EQ(h.RestingOpacity(), 0.5f);
    EXPECT_TRUE(h.CreatePopup());
    EXPECT_FALSE(h.Lit());
    EXPECT_EQ(h.Popup(), nullptr);

    // Changing the type brings the ring colour and the opacities with it; nothing else has to be
    // set.
    h.SetHighlightType(htOptions);
    EXPECT_EQ(h.RingColor(), 0x00FF0000);
    EXPECT_EQ(h.RaisedOpacity(), 0.5f);

    // The caption loses the ampersand and keeps its spaces, while the identifier loses both. "2 &
    // 3" leaves two adjacent spaces in the caption, and its identifier falls back to "Item"
    // instead of "23". An empty title gives an empty identifier, not the fallback.
    h.SetTitle("&IRQ Level");
    EXPECT_EQ(h.PopupCaption(), "IRQ Level");
    EXPECT_EQ(h.MenuIdent(), "IRQLevel");
    h.SetTitle("2 & 3");
    EXPECT_EQ(h.PopupCaption(), "2  3");
    EXPECT_EQ(h.MenuIdent(), "Item");
    h.SetTitle("");
    EXPECT_EQ(h.MenuIdent(), "");
}

// Links need both the same title and the same type. Without design mode a refused assignment has
// no effect beyond leaving the old panel in place.
TEST(BoardHighlight, PanelOfAnUnlinkedHighlightIsRefusedSilentlyAtRunTime)
{
    HighlightBoard b;
    TRadioPanel* p = b.panel("BasePanel", QRect(0, 0, 50, 50));
    TRadioPanel* q = b.panel("OtherPanel", QRect(0, 0, 50, 50));
    TBoardHighlight* owner = b.add("Owner", QRect(0, 0, 20, 20), htSettings, "&Base", p);
    TBoardHighlight* sameTitleOtherType =
        b.add("OtherType", QRect(0, 0, 20, 20), htOptions, "&Base", q);
    TBoardHighlight* linked = b.add("Linked", QRect(0, 0, 20, 20), htSettings, "&Base");
    Answering none(IDOK);

    // p is held by owner, whose title matches but whose type is htSettings, so the htOptions
    // highlight is not linked to it and keeps q.
    sameTitleOtherType->SetRadioPanel(p);
    EXPECT_EQ(sameTitleOtherType->RadioPanel(), q);
    // Same title and type as owner, so the two may share p. Clearing it later on this one must
    // leave owner's reference alone.
    linked->SetRadioPanel(p);
    EXPECT_EQ(linked->RadioPanel(), p);
    EXPECT_TRUE(none.asked.isEmpty());
    linked->SetRadioPanel(nullptr);
    EXPECT_EQ(linked->RadioPanel(), nullptr);
    EXPECT_EQ(owner->RadioPanel(), p);
}

// The library reports what became of an assignment; asking the designer about it is the
// Designer plugin's job (test_designer_plugin), so even in design mode nothing is asked here.
TEST(BoardHighlight, AssignmentsAreReportedNotAsked)
{
    HighlightBoard b;
    TRadioPanel* p = b.panel("BasePanel", QRect(0, 0, 50, 50));
    TRadioPanel* q = b.panel("OtherPanel", QRect(0, 0, 50, 50));
    TBoardHighlight* owner = b.add("Owner", QRect(0, 0, 20, 20), htSettings, "&Base", p);
    TBoardHighlight* stranger = b.add("Stranger", QRect(0, 0, 20, 20), htSettings, "Else");
    stranger->SetDesigning(true);
    QList<QPair<TRadioPanel*, TBoardHighlight*>> refused;
    QList<TRadioPanel*> changed;
    // The refusal signal carries the panel that was wanted and the highlight already holding it,
    // so a listener can name both.
    QObject::connect(stranger, &TBoardHighlight::radioPanelRefused,
                     [&](TRadioPanel* panel, TBoardHighlight* holder) {
                         refused.append({panel, holder});
                     });
    QObject::connect(stranger, &TBoardHighlight::radioPanelChanged,
                     [&](TRadioPanel* panel) { changed.append(panel); });
    Answering none(IDOK);

    stranger->SetRadioPanel(p);
    EXPECT_EQ(stranger->RadioPanel(), nullptr);
    EXPECT_EQ(refused, (QList<QPair<TRadioPanel*, TBoardHighlight*>>{{p, owner}}));
    EXPECT_TRUE(changed.isEmpty());
    stranger->SetRadioPanel(q);
    stranger->SetRadioPanel(q); // unchanged: no report
    // Clearing the panel emits no radioPanelChanged either, so the list of changes still holds q
    // alone.
    stranger->SetRadioPanel(nullptr);
    EXPECT_EQ(changed, QList<TRadioPanel*>{q});
    EXPECT_TRUE(none.asked.isEmpty());
}

namespace {

// A highlight with behaviour of its own: no TBoardHighlight to the rules that name that class.
class DerivedHighlight : public TBoardHighlight
{
    Q_OBJECT
public:
    using TBoardHighlight::TBoardHighlight;
};

} // namespace

// The linking and holding rules look for TBoardHighlight itself, so an instance of a subclass is
// passed over in both. It can still be given a panel of its own.
TEST(BoardHighlight, ASubclassIsNeitherLinkedNorHoldsAPanelAgainstOthers)
{
    HighlightBoard b;
    TRadioPanel* p = b.panel("BasePanel", QRect(0, 0, 50, 50));
    TBoardHighlight* plain = b.add("Plain", QRect(0, 0, 20, 20), htSettings, "Same");
    auto* derived = new DerivedHighlight(b.board);
    derived->SetTitle("Other");
    derived->SetRadioPanel(p);
    plain->SetRadioPanel(p); // the derived one does not count as a holder
    EXPECT_EQ(plain->RadioPanel(), p);
    // Now title and type both match, as a new highlight starts as htSettings, and yet plain finds
    // just itself in its link group.
    derived->SetTitle("Same");
    EXPECT_EQ(plain->LinkedHighlights(), QList<TBoardHighlight*>{plain});
}

// Rebuilds the expected images by hand, from the photograph upwards, and compares them pixel for
// pixel with what the highlights prepared.
TEST(BoardHighlight, ImagesAreRenderedOnceOverThePhotographAndWhatLiesBeneath)
{
    HighlightBoard b;
    // Left half red, right half blue, so a misplaced backdrop shows.
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x)
            photo.setPixel(x, y, qRgb(255, 0, 0));
    b.board->Picture().SetGraphic(photo);
    TBoardHighlight* lower = b.add("Lower", QRect(120, 20, 60, 60), htSettings, "Lower");
    TBoardHighlight* upper = b.add("Upper", QRect(150, 50, 60, 60), htOptions, "Upper");
    TBoardHighlight* flat = b.add("Flat", QRect(20, 100, 121, 33), htSettings, "Flat");
    ASSERT_TRUE(b.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return flat->Prepared() && upper->Prepared(); }));

    // The expected image starts as the part of the displayed photograph under the highlight; the
    // ring is then blended in at the resting opacity of htSettings, 0.5.
    QImage expected =
        b.board->DisplayedPicture().copy(flat->geometry()).convertToFormat(QImage::Format_RGB32);
    RenderRing(expected, 0x0000FFFF, 0.5f, false);
    EXPECT_EQ(flat->RestingImage(), expected);
    EXPECT_EQ(flat->RestingImage().pixel(0, 0), qRgb(255, 0, 0)); // the corner keeps the photograph
    EXPECT_EQ(grabbed(flat), flat->RestingImage());

    // The upper one's backdrop holds the lower ring where they overlap.
    QImage beneath =
        b.board->DisplayedPicture().copy(upper->geometry()).convertToFormat(QImage::Format_RGB32);
    // Draws the lower image in the upper one's coordinates. The offset is (120,20) - (150,50) =
    // (-30,-30), so the lower highlight's bottom right 30 by 30 pixels land in the upper one's top
    // left corner.
    QPainter(&beneath).drawImage(lower->pos() - upper->pos(), lower->RestingImage());
    // The ring goes on after the backdrop, since it is blended with what lies beneath. An
    // htOptions ring rests at 0.25, half the value for htSettings.
    RenderRing(beneath, 0x00FF0000, 0.25f, false);
    EXPECT_EQ(upper->RestingImage(), beneath);

    // Later changes of type and size rebuild nothing.
    const QImage before = flat->RestingImage();
    const int paints = flat->PaintCount();
    // Setting the type it already has must not schedule a paint, so the count stays put after the
    // events have run.
    flat->SetHighlightType(htSettings);
    QApplication::processEvents();
    EXPECT_EQ(flat->PaintCount(), paints);
    // A real change of type and size at run time still keeps the prepared image. The widget is now
    // 140 by 40, so the comparison is cut to the 121 by 33 pixels the old image covers.
    flat->SetHighlightType(htCalibration);
    flat->resize(140, 40);
    QApplication::processEvents();
    EXPECT_EQ(flat->RestingImage(), before);
    EXPECT_EQ(grabbed(flat).copy(0, 0, 121, 33), before);
}

TEST(BoardHighlight, DesignModeRebuildsAtEveryPaintAndMakesNoMenuEntry)
{
    HighlightBoard b;
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htSettings, "Designed");
    h->SetDesigning(true);
    // The result is dropped: the grab is there to force a paint, which in design mode builds the
    // image at the current size. After the resize a second grab must build it again at 50 by 30.
    grabbed(h);
    EXPECT_EQ(h->RestingImage().size(), QSize(40, 40));
    h->resize(50, 30);
    h->SetHighlightType(htCalibration);
    EXPECT_EQ(grabbed(h), h->RestingImage());
    EXPECT_EQ(h->RestingImage().size(), QSize(50, 30));
    EXPECT_EQ(b.topLevelCaptions(), (QStringList{"&File", "&Help"}));
}

// At a height of one pixel no ring is drawn, so even the bright image equals the bare photograph.
TEST(BoardHighlight, OnePixelHighlightShowsThePhotographOnly)
{
    HighlightBoard b;
    TBoardHighlight* h = b.add("Line", QRect(20, 20, 40, 1), htSettings, "Line");
    grabbed(h);
    EXPECT_EQ(
        h->BrightImage(),
        b.board->DisplayedPicture().copy(20, 20, 40, 1).convertToFormat(QImage::Format_RGB32));
}

TEST(BoardHighlight, ActiveLinkGroupIsRaisedAboveTheOthers)
{
    HighlightBoard b;
    TBoardHighlight* a = b.add("A", QRect(0, 0, 20, 20), htSettings, "Same");
    TBoardHighlight* other = b.add("B", QRect(0, 0, 20, 20), htSettings, "Other");
    TBoardHighlight* c = b.add("C", QRect(0, 0, 20, 20), htSettings, "Same");
    TBoardHighlight* otherType = b.add("D", QRect(0, 0, 20, 20), htOptions, "Same");
    EXPECT_EQ(a->LinkedHighlights(), (QList<TBoardHighlight*>{a, c}));

    // Raising moves a widget to the end of its parent's child list, and later children are painted
    // on top. The order a, other, c, otherType becomes other, otherType, a, c: the group moves up
    // together and keeps its own order.
    a->SetPopupActive(true, true);
    const QObjectList order = b.board->children();
    EXPECT_EQ(order, (QObjectList{other, otherType, a, c}));
    EXPECT_TRUE(a->PopupActive() && c->PopupActive());
    EXPECT_FALSE(other->PopupActive() || otherType->PopupActive());
}

// The parent is a plain widget instead of a board picture. Preparing still works there, but a
// highlight does not even list itself as linked, and stepping to the next one must cope with the
// empty list.
TEST(BoardHighlight, OffABoardPictureNothingIsLinkedAndNoMenuIsUsed)
{
    TForm main;
    QWidget plain(main.Client());
    auto* a = new TBoardHighlight(&plain);
    auto* c = new TBoardHighlight(&plain);
    a->SetTitle("Same");
    c->SetTitle("Same");
    grabbed(a);
    EXPECT_TRUE(a->Prepared());
    EXPECT_EQ(a->BoardMenu(), nullptr);
    EXPECT_TRUE(a->LinkedHighlights().isEmpty());
    a->NextClick(nullptr); // nothing to step through
}

TEST(BoardHighlight, TourOpensThePopupOfTheFirstHighlightPinned)
{
    HighlightBoard b;
    TRadioPanel* panel = b.panel("P", QRect(460, 20, 120, 60));
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htSettings, "&Start", panel);
    ASSERT_TRUE(b.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->Prepared(); }));
    QEvent tour(static_cast<QEvent::Type>(WM_STARTTOUR));
    // sendEvent delivers before it returns, so the popup can be checked at once. Without a first
    // highlight the tour does nothing.
    QCoreApplication::sendEvent(b.board, &tour); // no First: nothing
    EXPECT_EQ(h->Popup(), nullptr);

    int clicks = 0;
    h->OnClick = [&](QObject*) { ++clicks; };
    b.board->SetFirst(h);
    // The tour acts like a click on the first highlight: OnClick runs once, the popup opens
    // pinned, the ring is lit and the matching menu entry is checked.
    QCoreApplication::sendEvent(b.board, &tour);
    ASSERT_TRUE(h->Popup());
    EXPECT_TRUE(h->Popup()->isVisible());
    EXPECT_TRUE(h->Pinned());
    EXPECT_TRUE(h->Lit());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.main.findChild<QAction*>("Start1")->isChecked());
}

#include "test_board_highlight.moc"
