/*
 * Tests helpers that work on plain Qt objects: integer tags, child lookup by class, free object
 * names, colour conversion and anchors that tie a child to its parent's edges. The widget tests
 * need a QApplication to exist before they run. Children are created with a parent that owns them,
 * so they go when the parent on the stack does.
 */
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include "Anchors.h"
#include "Color.h"
#include "Components.h"

namespace {
// Q_OBJECT gives this class a class name of its own. Without it the meta-object would still say
// QLabel and the exact match would count it.
class Special : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
};
} // namespace

TEST(Components, TagDefaultsToZeroAndSticks)
{
    QObject o;
    EXPECT_EQ(Tag(&o), 0);
    SetTag(&o, 7);
    EXPECT_EQ(Tag(&o), 7);
}

// The deprecated class-name helpers, kept until the next soname.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(Components, ChildWalkMatchesExactClassAndDirectChildrenOnly)
{
    QWidget parent;
    auto* a = new QLabel(&parent);
    new Special(&parent); // derived: does not count
    auto* inner = new QWidget(&parent);
    new QLabel(inner); // grandchild: does not count
    auto* b = new QLabel(&parent);
    const QList<QWidget*> found = ChildrenOfClass(&parent, "QLabel");
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(found[1], b);
    EXPECT_TRUE(IsClass(a, "QLabel"));
    EXPECT_FALSE(IsClass(a, "QWidget"));
}
#pragma GCC diagnostic pop

TEST(Components, UniqueNameTakesSmallestFreeNumber)
{
    QWidget owner;
    EXPECT_EQ(UniqueName(&owner, "Settings"), "Settings1");
    auto* one = new QObject(&owner);
    one->setObjectName("Settings1");
    // A grandchild of the owner, so names count at every depth shown here: 1 and 2 are taken and 3
    // is next. Deleting the first frees 1 again.
    auto* deep = new QObject(new QObject(&owner));
    deep->setObjectName("Settings2");
    EXPECT_EQ(UniqueName(&owner, "Settings"), "Settings3");
    delete one;
    EXPECT_EQ(UniqueName(&owner, "Settings"), "Settings1");
}

TEST(Colors, LayoutAndSystemColours)
{
    EXPECT_EQ(GetRValue(clMaroon), 128);
    EXPECT_EQ(toQColor(clBlue), QColor(0, 0, 255));
    EXPECT_EQ(fromQColor(QColor(255, 255, 0)), clYellow);
    EXPECT_TRUE(isSystemColor(clBtnFace));
    EXPECT_FALSE(isSystemColor(ColorToRGB(clBtnFace)));
    EXPECT_EQ(toQColor(clWindow), QApplication::palette().color(QPalette::Base));
}

TEST(Anchors, FollowTheParentsEdges)
{
    QWidget parent;
    parent.resize(200, 100);
    // Qt holds back resize events for a hidden widget, so the parent must be shown before its
    // resize can move the children.
    parent.show();
    auto* stretch = new QWidget(&parent);
    stretch->setGeometry(10, 10, 100, 50);
    SetAnchors(stretch, akLeft | akTop | akRight | akBottom);
    auto* corner = new QWidget(&parent);
    corner->setGeometry(150, 70, 40, 20);
    SetAnchors(corner, akRight | akBottom);
    auto* floating = new QWidget(&parent);
    floating->setGeometry(80, 70, 40, 20);
    SetAnchors(floating, akBottom);

    parent.resize(300, 160);
    // The parent grows by 100 by 60. Opposite anchors stretch the child (100 + 100, 50 + 60), a
    // right or bottom anchor alone moves it, and with neither left nor right it moves by half the
    // growth: 80 + 50 = 130.
    EXPECT_EQ(stretch->geometry(), QRect(10, 10, 200, 110));
    EXPECT_EQ(corner->geometry(), QRect(250, 130, 40, 20));
    EXPECT_EQ(floating->geometry(), QRect(130, 130, 40, 20));
    EXPECT_EQ(Anchors(corner), akRight | akBottom);
    EXPECT_EQ(Anchors(new QWidget(&parent)), akLeft | akTop);
}

#include "test_components.moc"
