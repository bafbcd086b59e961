// The option panel: the radio pass over its jumpers, its anchors in a popup, focus entry.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "RadioPanel.h"
#include "TwoJumper.h"

namespace {

// A jumper class of its own name: the radio pass leaves it alone.
class TDerivedJumper : public TTwoJumper
{
    Q_OBJECT
public:
    using TTwoJumper::TTwoJumper;
};

// A shown panel with jumpers A, B, C side by side.
struct PanelFixture
{
    QWidget window;
    TRadioPanel* panel = new TRadioPanel(&window);
    TTwoJumper* a = new TTwoJumper(panel);
    TTwoJumper* b = new TTwoJumper(panel);
    TTwoJumper* c = new TTwoJumper(panel);
    std::vector<QObject*> changes;

    PanelFixture()
    {
        b->move(40, 0);
        c->move(80, 0);
        panel->OnRadioChange = [this](QObject* sender) { changes.push_back(sender); };
        panel->show();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString states() const
    {
        QString s;
        for (const TTwoJumper* j : {a, b, c})
            s += j->Closed() ? QLatin1Char('X') : QLatin1Char('o');
        return s;
    }
    void set(const QString& s)
    {
        a->SetClosed(s[0] == u'X');
        b->SetClosed(s[1] == u'X');
        c->SetClosed(s[2] == u'X');
    }
};

} // namespace

TEST(RadioPanel, NewPanel)
{
    TRadioPanel panel;
    EXPECT_EQ(panel.size(), QSize(194, 100));
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(panel.BevelOuter(), bvNone);
    EXPECT_EQ(panel.Color(), clBtnFace);
    EXPECT_EQ(panel.MemoHeight(), 58);
    EXPECT_EQ(panel.FinalAnchors(), akLeft | akTop);
    EXPECT_FALSE(panel.RadioEnabled());
    EXPECT_FALSE(panel.InPopup());
    EXPECT_TRUE(panel.Lines().isEmpty());
}

TEST(RadioPanel, ClickRunsTheRadioPass)
{
    struct Row
    {
        const char* name;
        bool radio;
        const char* before;
        const char* after;
        int changes; // OnRadioChange calls, each with A as sender
    } const rows[] = {
        {"another closed: A replaces it", true, "oXo", "Xoo", 1},
        {"A alone closed stays closed", true, "Xoo", "Xoo", 1},
        {"all open: A closes, nothing changed by the pass", true, "ooo", "Xoo", 0},
        {"two closed: A closes, the others open", true, "oXX", "Xoo", 1},
        {"radio off: A only toggles", false, "oXo", "XXo", 0},
        {"radio off: A opens", false, "XXo", "oXo", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PanelFixture f;
        f.panel->SetRadioEnabled(row.radio);
        f.set(QLatin1String(row.before));
        std::vector<bool> seenInOnClick;
        f.a->OnClick = [&](QObject*) { seenInOnClick.push_back(f.b->Closed()); };
        QTest::mouseClick(f.a, Qt::LeftButton);
        EXPECT_EQ(f.states(), QLatin1String(row.after));
        EXPECT_EQ(f.changes, std::vector<QObject*>(row.changes, f.a));
        // OnClick comes after the pass.
        EXPECT_EQ(seenInOnClick, std::vector<bool>{QLatin1String(row.after).at(1) == u'X'});
    }
}

TEST(RadioPanel, PassTakesOnlyDirectChildrenOfExactlyTheJumperClass)
{
    PanelFixture f;
    QWidget* group = new QWidget(f.panel);
    group->setGeometry(0, 40, 100, 40);
    TTwoJumper* nested = new TTwoJumper(group);
    TDerivedJumper* derived = new TDerivedJumper(f.panel);
    derived->move(120, 0);
    group->show();
    derived->show();
    nested->SetClosed(true);
    derived->SetClosed(true);
    f.panel->SetRadioEnabled(true);

    QTest::mouseClick(f.a, Qt::LeftButton);
    EXPECT_EQ(f.states(), QLatin1String("Xoo"));
    EXPECT_TRUE(nested->Closed());
    EXPECT_TRUE(derived->Closed());
    EXPECT_TRUE(f.changes.empty());

    // A click on the nested jumper is no click inside the panel: it only toggles.
    QTest::mouseClick(nested, Qt::LeftButton);
    EXPECT_FALSE(nested->Closed());
    EXPECT_EQ(f.states(), QLatin1String("Xoo"));
    // The derived jumper's parent is the panel, so its click runs the pass, which opens every
    // plain jumper and leaves the derived one as its click left it.
    QTest::mouseClick(derived, Qt::LeftButton);
    EXPECT_FALSE(derived->Closed());
    EXPECT_EQ(f.states(), QLatin1String("ooo"));
    EXPECT_EQ(f.changes, std::vector<QObject*>{derived});
}

TEST(RadioPanel, FinalAnchorsFollowOnlyInAPopup)
{
    QWidget popup;
    TRadioPanel panel(&popup);
    const TAnchors all = akLeft | akTop | akRight | akBottom;
    panel.SetFinalAnchors(all);
    EXPECT_EQ(panel.FinalAnchors(), all);
    EXPECT_EQ(Anchors(&panel), akLeft | akTop);

    panel.SetInPopup(true);
    panel.SetFinalAnchors(akLeft | akBottom);
    EXPECT_EQ(Anchors(&panel), akLeft | akBottom);
    panel.SetFinalAnchors(all);
    EXPECT_EQ(Anchors(&panel), all);
}

TEST(RadioPanel, OnEnterWhenTheFocusComesInFromOutside)
{
    QWidget window;
    QLineEdit* outside = new QLineEdit(&window);
    TRadioPanel* panel = new TRadioPanel(&window);
    panel->move(0, 40);
    QLineEdit* inside = new QLineEdit(panel);
    panel->show();
    int entries = 0;
    panel->OnEnter = [&](QObject* sender) {
        EXPECT_EQ(sender, panel);
        ++entries;
    };
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    outside->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(entries, 0);

    panel->setFocus(); // what a popup does when it shows the panel
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->hasFocus());
    EXPECT_EQ(entries, 1);
    inside->setFocus(); // moving within the panel is no entry
    QCoreApplication::processEvents();
    EXPECT_EQ(entries, 1);
    outside->setFocus();
    inside->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(entries, 2);
}

#include "test_radiopanel.moc"
