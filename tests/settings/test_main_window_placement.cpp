// Settings' main window shown maximised: its restored size and place once un-maximised.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "MainForm.h"
#include "MainWindowPlacement.h"

namespace {

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The offscreen platform maximises windows itself, as a window manager does. Its screen is
// narrower than Settings' 879 pixels, so a smaller restored size shows the centring.
TEST(MainWindowPlacement, UnMaximisedTheWindowTakesItsRestoredSizeFrameIncludedCentred)
{
    ASSERT_TRUE(WindowManagerMaximizes());
    TMainForm form;
    ShowMaximizedMainWindow(form, QSize(700, 500));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(form.frameGeometry(), workArea());

    form.showNormal();
    QTest::qWait(400);
    const QRect frame = form.frameGeometry();
    EXPECT_EQ(frame.size(), QSize(700, 500));
    EXPECT_LE(std::abs(frame.center().x() - workArea().center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - workArea().center().y()), 1);
}

TEST(MainWindowPlacement, LaterRestoresKeepWhereTheUserPutTheWindow)
{
    TMainForm form;
    ShowMaximizedMainWindow(form, QSize(879, 635));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showNormal();
    QTest::qWait(400); // the placement is made again once a window manager reports the frame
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
