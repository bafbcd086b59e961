/*
 * Builds the real main window in each test and compares it with the values it is expected to come
 * up with: the window and its picture first, then the menu. The last test also shows the window,
 * makes it the application's main form and runs the event loop to see the exit command end it.
 * That main form is state shared by the whole process, so the test has to clear it again.
 */
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Application.h"
#include "BoardImage.h"
#include "MainForm.h"

namespace {

QStringList captions(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

} // namespace

TEST(MainForm, WindowSettingsFromItsDescription)
{
    TMainForm form;
    EXPECT_EQ(form.objectName(), "MainForm");
    EXPECT_EQ(form.Caption(), "Setup");
    EXPECT_EQ(form.Color(), clWhite);
    EXPECT_EQ(form.Position(), poScreenCenter);
    EXPECT_EQ(form.size(), QSize(879, 635));

    TBoardImage* board = form.BoardImage1;
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->objectName(), "BoardImage1");
    EXPECT_EQ(board->parentWidget(), form.Client());
    EXPECT_EQ(board->geometry(), QRect(195, 53, 433, 399));
    EXPECT_TRUE(board->Stretch());
    EXPECT_FALSE(board->AutoSize());
    EXPECT_TRUE(board->CenterOnForm());
    EXPECT_EQ(board->Menu(), form.MainMenu1);
    // The photograph: 600 x 553, drawn stretched over the 433 x 399 picture.
    EXPECT_EQ(board->Picture().Width(), 600);
    EXPECT_EQ(board->Picture().Height(), 553);
    // The ratio is height over width, about 0.9217; 433 times that is 399.08, hence the height of
    // 399.
    EXPECT_DOUBLE_EQ(board->AspectRatio(), 553.0 / 600.0);
    EXPECT_EQ(board->DisplayedPicture().size(), QSize(433, 399));
}

TEST(MainForm, MenuFromTheDescription)
{
    TMainForm form;
    ASSERT_EQ(form.menuBar(), form.MainMenu1);
    const QStringList top = captions(form.MainMenu1->actions());
    // Only the first and last menus are fixed; those between them may change freely.
    EXPECT_EQ(top.first(), "&File");
    EXPECT_EQ(top.last(), "&Help");
    EXPECT_EQ(captions(form.File1->actions()).first(), "E&xit");
    EXPECT_EQ(captions(form.Help1->actions()),
              (QStringList{"H&ow to use this program", "&Technical Support"}));
    EXPECT_EQ(form.Exit2->objectName(), "Exit2");
    EXPECT_EQ(form.Howtousethisprogram1->objectName(), "Howtousethisprogram1");
    EXPECT_EQ(form.TechnicalSupport1->objectName(), "TechnicalSupport1");
}

TEST(MainForm, ExitClosesTheMainWindowAndEndsTheProgram)
{
    TMainForm form;
    Application()->SetMainForm(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bool quitAsked = false;
    // QCoreApplication::quit() outside a running loop only posts; run a loop to see it land.
    QTimer::singleShot(0, [&] { form.Exit2->trigger(); });
    // A time limit: if the command does not end the loop, exec() returns 1 after two seconds and
    // the test fails instead of hanging.
    QTimer::singleShot(2000, [&] { qApp->exit(1); });
    quitAsked = qApp->exec() == 0;
    EXPECT_TRUE(quitAsked);
    EXPECT_FALSE(form.isVisible());
    // The form is a local that dies here, while the application object lives on.
    Application()->SetMainForm(nullptr);
}
