// The setup supporter of the Settings main window: its title, help and support windows and
// the Help menu.
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Application.h"
#include "BoardHighlight.h"
#include "MainForm.h"
#include "RunUntil.h"
#include "SetupSupporter.h"

namespace {

// Makes a form the application's main form for one test and undoes it on every way out, a failed
// ASSERT included. Declare it after the form: locals are destroyed in reverse order, so the form
// still exists while it is being detached.
struct MainWindowScope
{
    explicit MainWindowScope(QWidget* form) { Application()->SetMainForm(form); }
    ~MainWindowScope()
    {
        // Creating the form hooks an idle handler, which would otherwise outlast the form and
        // reach the next test.
        Application()->SetOnIdle({});
        Application()->SetMainForm(nullptr);
    }
};

} // namespace

TEST(SettingsSupporter, TheDescribedSupporter)
{
    TMainForm form;
    TSetupSupporter* s = form.SetSup;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->objectName(), "SetSup");
    EXPECT_EQ(s->parent(), &form);
    EXPECT_EQ(s->CompanyName(), "Tavix");
    EXPECT_EQ(s->CardNameA(), "KX-ENC8");
    EXPECT_TRUE(s->ChangeButtons());
    EXPECT_TRUE(s->CallHow().contains("(555) 01"));
    EXPECT_FALSE(s->MultiPort());
    EXPECT_TRUE(s->bSeries());
    EXPECT_FALSE(s->OnGetCardString);
    EXPECT_FALSE(s->OnGetCalibString);
    EXPECT_TRUE(Application()->OnIdle()); // FormCreate hooked the first idle moment
    // No MainWindowScope is used here, so the handler is removed by hand.
    Application()->SetOnIdle({});
}

TEST(SettingsSupporter, HelpCommandsBeforeTheBuildDoNothing)
{
    TMainForm form;
    MainWindowScope scope(&form);
    // Dropping the handler before any event runs keeps the supporter from building its windows,
    // which is the state this test needs.
    Application()->SetOnIdle({});
    form.Howtousethisprogram1->trigger();
    form.TechnicalSupport1->trigger();
    EXPECT_TRUE(form.findChildren<TForm*>().isEmpty());
}

TEST(SettingsSupporter, AfterStartTheTitleAndTheHelpWindowAppearByThemselves)
{
    TMainForm form;
    MainWindowScope scope(&form);
    form.showMaximized();
    TSetupSupporter* s = form.SetSup;

    // HelpForm() may still be null while the loop runs, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(runUntil([&] { return s->HelpForm() && s->HelpForm()->isVisible(); }));
    QLabel* title = form.Client()->findChild<QLabel*>("HeaderLabel", Qt::FindDirectChildrenOnly);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "KX-ENC8 Series Settings Program");
    EXPECT_EQ(title->width(), form.ClientWidth());
    EXPECT_TRUE(
        s->HelpForm()->HelpRich->toPlainText().startsWith("Tavix KX-ENC8 Series Settings Program"));
    EXPECT_EQ(s->PCIForm(), nullptr);
    EXPECT_EQ(form.findChild<QAction*>("DisplayPCI"), nullptr);

    // The Help menu shows both windows again after they were closed.
    TTechForm* tech = s->TechForm();
    // The support window has been built along with the help window but stays hidden until the menu
    // asks for it.
    EXPECT_FALSE(tech->isVisible());
    form.TechnicalSupport1->trigger();
    EXPECT_TRUE(tech->isVisible());
    // The expected sentence is put together from CallHow(), so it follows the property when the
    // telephone text changes.
    EXPECT_TRUE(tech->TechMemo->toPlainText().contains("You can call us " + s->CallHow() +
                                                       " for any of your product questions."));
    tech->close();
    EXPECT_FALSE(tech->isVisible());
    s->HelpForm()->close();
    form.Howtousethisprogram1->trigger();
    EXPECT_TRUE(s->HelpForm()->isVisible());
    EXPECT_TRUE(form.isVisible()); // closing them left the program running
}

TEST(SettingsSupporter, StartOpensTheBaseAddressPopupPinned)
{
    TMainForm form;
    MainWindowScope scope(&form);
    form.showMaximized();
    ASSERT_TRUE(
        runUntil([&] { return form.SetSup->HelpForm() && form.SetSup->HelpForm()->isVisible(); }));
    // A second wait, because a visible help window does not show that the highlight is prepared;
    // Start is clicked only after both.
    ASSERT_TRUE(runUntil([&] { return form.BaseBoardHighlight->Prepared(); }));

    form.SetSup->HelpForm()->StartButton->click();
    EXPECT_FALSE(form.SetSup->HelpForm()->isVisible());
    // Stops the test on a null popup, which the next line would dereference.
    ASSERT_NE(form.BaseBoardHighlight->Popup(), nullptr);
    EXPECT_TRUE(form.BaseBoardHighlight->Popup()->isVisible());
    EXPECT_TRUE(form.BaseBoardHighlight->Pinned());
}
