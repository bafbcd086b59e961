/*
 * Builds the main window in code: the board picture and the menu here, the other parts through the
 * create methods the constructor calls. The parts are held as plain pointers, null until their
 * create method has run, so the order of those calls matters. linkReferences() then ties them
 * together, and FormCreate runs on the finished window.
 */
#include "MainForm.h"

#include <QFile>

#include "Application.h"
#include "BoardImage.h"

TMainForm::TMainForm(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    SetCaption(QStringLiteral("Setup"));
    SetColor(clWhite);
    QFont font(QStringLiteral("MS Sans Serif"));
    // In pixels, like the geometry, so the screen's dots per inch do not change the text size.
    font.setPixelSize(11);
    setFont(font);
    SetPosition(poScreenCenter);
    setGeometry(200, 140, 879, 635); // restored size; the window shows maximised

    createBoardPicture();
    // Needs BoardImage1, which becomes the highlights' parent.
    createHighlights();
    createOptionPanels();
    createMainMenu();
    createSupporter();
    linkReferences();
    nameControls();

    FormCreate(this);
}

void TMainForm::createBoardPicture()
{
    BoardImage1 = new TBoardImage(Client());
    BoardImage1->setObjectName(QStringLiteral("BoardImage1"));
    // The highlights are placed in coordinates of this 433 x 399 size; changing it means moving
    // them too.
    BoardImage1->setGeometry(195, 53, 433, 399);
    BoardImage1->SetAutoSize(false);
    BoardImage1->SetStretch(true);
    QFile photo(QStringLiteral(":/settings/KX-ENC8.jpg"));
    // If the photograph cannot be opened, the window still comes up, with no picture loaded.
    if (photo.open(QIODevice::ReadOnly))
        BoardImage1->Picture().LoadFromJpeg(photo.readAll());
    // Drawn at its size now: the full-size photograph is then let go before the window first
    // paints, instead of both being held while the window's own buffers are made.
    BoardImage1->DisplayedPicture();
}

void TMainForm::createMainMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Exit2 = File1->addAction(QStringLiteral("E&xit"));
    Exit2->setObjectName(QStringLiteral("Exit2"));

    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Howtousethisprogram1 = Help1->addAction(QStringLiteral("H&ow to use this program"));
    Howtousethisprogram1->setObjectName(QStringLiteral("Howtousethisprogram1"));
    TechnicalSupport1 = Help1->addAction(QStringLiteral("&Technical Support"));
    TechnicalSupport1->setObjectName(QStringLiteral("TechnicalSupport1"));

    // The handlers take the sender as an argument, so each lambda passes its own action and drops
    // the checked flag of triggered().
    connect(Exit2, &QAction::triggered, this, guarded(this, [this](bool) { Exit2Click(Exit2); }));
    connect(Howtousethisprogram1, &QAction::triggered, this,
            guarded(this, [this](bool) { Howtousethisprogram1Click(Howtousethisprogram1); }));
    connect(TechnicalSupport1, &QAction::triggered, this,
            guarded(this, [this](bool) { TechnicalSupport1Click(TechnicalSupport1); }));
}

// Must follow all the create calls: before them these pointers are still null.
void TMainForm::linkReferences()
{
    BoardImage1->SetFirst(BaseBoardHighlight);
    BoardImage1->SetMenu(MainMenu1);
    linkHighlights();
}

void TMainForm::Exit2Click(QObject*)
{
    // Goes through the window's close event, as the title bar's close button does.
    close();
}
