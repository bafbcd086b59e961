// Settings' main window shown maximised: its restored size and place once un-maximised.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "MainForm.h"
#include "MainWindowPlacement.h"

namespace {

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Shows the form maximised as Settings does; returns what that left on the window besides
// controls and the menu entries the highlights add as it first shows: the helper that makes the
// restored placement and goes once it has made it for the last time (after the window manager has
// reported the restored frame).
QList<QPointer<QObject>> showMaximized(TForm& form, QSize restored)
{
    const QObjectList before = form.children();
    ShowMaximizedMainWindow(form, restored);
    QList<QPointer<QObject>> added;
    for (QObject* o : form.children())
        if (!o->isWidgetType() && !qobject_cast<QAction*>(o) && !before.contains(o))
            added.append(o);
    return added;
}

bool allGone(const QList<QPointer<QObject>>& objects)
{
    return std::all_of(objects.begin(), objects.end(),
                       [](const QPointer<QObject>& o) { return o.isNull(); });
}

// The offscreen platform maximises windows itself, as a window manager does. Its screen is
// narrower than Settings' 879 pixels, so a smaller restored size shows the centring.
TEST(MainWindowPlacement, UnMaximisedTheWindowTakesItsRestoredSizeFrameIncludedCentred)
{
    ASSERT_TRUE(WindowManagerMaximizes());
    TMainForm form;
    const auto placement = showMaximized(form, QSize(700, 500));
    ASSERT_FALSE(placement.isEmpty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(form.frameGeometry(), workArea());

    form.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allGone(placement); }));
    const QRect frame = form.frameGeometry();
    EXPECT_EQ(frame.size(), QSize(700, 500));
    EXPECT_LE(std::abs(frame.center().x() - workArea().center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - workArea().center().y()), 1);
}

TEST(MainWindowPlacement, LaterRestoresKeepWhereTheUserPutTheWindow)
{
    TMainForm form;
    const auto placement = showMaximized(form, QSize(879, 635));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showNormal();
    // The placement is made again once a window manager reports the frame; the user moves the
    // window after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return allGone(placement); }));
    const QPoint usersPlace = workArea().topLeft() + QPoint(10, 20);
    form.move(usersPlace);
    form.resize(700, 500);
    QApplication::processEvents();

    form.showMaximized();
    QApplication::processEvents();
    form.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(form.pos(), usersPlace);
    EXPECT_EQ(form.size(), QSize(700, 500));
}

} // namespace
