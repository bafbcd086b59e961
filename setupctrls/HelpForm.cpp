/*
 * Builds the instructions window and its text, and hands over to the guided tour when the user
 * starts. HelpText assembles a rich text document from the product's names and options; the window
 * loads such a document, lays its controls out at a base size, sets their anchors and only then
 * grows to suit the screen. Start, Enter and Escape all lead to StartButtonClick, which hides the
 * window and sends the tour event to the first board picture on the main window.
 */
#include "HelpForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <algorithm>

#include "Anchors.h"
#include "Application.h"
#include "BoardImage.h"
#include "Numbers.h"
#include "RichTextReader.h"
#include "SupportTexts.h"
#include "SupportWindows.h"

QByteArray HelpText(const QString& companyName, const QString& cardName, bool bSeries,
                    bool multiPort, bool cardList)
{
    const QByteArray card = RichTextName(cardName);
    QByteArray t;
    // The colour table has no empty first entry, so \cf0 is the grey body colour, \cf1 yellow,
    // \cf2 blue and \cf3 red. Reordering the table would recolour the words below. Font sizes
    // count half points: \fs32 is 16 point, \fs24 is 12 point.
    t +=
        R"({\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl{\f0\fswiss\fprq2\fcharset0 Verdana;}})"
        R"({\colortbl\red64\green64\blue64;\red255\green255\blue64;\red64\green64\blue255;\red255\green64\blue64;})"
        R"(\viewkind4\uc1\pard\f0\fs32\cf0)"
        "\r\n"
        R"({\b )";
    t += RichTextName(companyName);
    t += " ";
    t += card;
    if (bSeries)
        t += " Series";
    // The brace closes the bold group opened before the company name. \fs24 stands after it, so it
    // sets the size of the whole body and not just of the title.
    t += " Settings Program}\\par\\par\\fs24\r\n";
    t +=
        "This program will help you configure the option jumpers and settings associated with this "
        "product. You should have the product in-hand when first using this program.\\par\\par\r\n";
    t += "{\\cf1\\fs24\\b Yellow circles} provide information on configuring jumpers and switches."
         "\\par\\par\r\n";
    t += "{\\cf2\\fs24\\b Blue circles} are informational only. They provide information on "
         "standard and optional features of the product family.\\par\\par\r\n";
    t += "{\\cf3\\fs24\\b Red circles} handle calibration and types of configuration that require "
         "actually controlling the hardware device. Run this settings program again once the card "
         "is installed. ";
    t += "Repeat the {\\cf1 setup circles} (using the same settings) to configure this program, "
         "then perform the {\\cf3 calibration circles}.\\par\\par\r\n";
    t += "Mouse over the highlight circles to see configuration or information popups for {\\cf1 "
         "setup}, {\\cf2 features}, and {\\cf3 calibration}. Click a highlight circle to make its "
         "popup remain on-screen. ";
    t += "You can have all or as many of these popups onscreen at the same time as you desire."
         "\\par\\par\r\n";
    if (multiPort) {
        // The first space after \emdash ends the control word and is swallowed; the second one is
        // printed.
        t += "{\\fs32\\b Note:} Make sure to set the jumpers for each option group \\emdash  the "
             "configuration options for each port are handled identically; ";
        t += "this program only shows the setup once, but you need to perform this setup for each "
             "group of options on your device.\\par\\par\r\n";
    }
    if (cardList) {
        t += "To see a list of ";
        t += card;
        t += " cards installed, click \"Display ";
        t += card;
        t += " Cards Installed\" under the File menu.\\par\\par\r\n";
    }
    // Closes the group opened by {\rtf1, so optional sections have to be added above this line.
    t += "}";
    return t;
}

double HelpScale(QSize screen)
{
    // The tighter dimension decides: 1280 x 1024 gives min(2.28, 1.6) = 1.6. Screens below 800 x
    // 450 in either direction get 1.0, so the window never shrinks below its built size.
    const double s = std::min(screen.height() / 450.0, screen.width() / 800.0);
    return s < 1.0 ? 1.0 : s;
}

QSize ScaledHelpClientSize(QSize built, QSize screen)
{
    const double s = HelpScale(screen);
    // Example: a client area of 305 x 138 at scale 1.6 becomes 488 x 221.
    return QSize(static_cast<int>(RoundHalfEven(built.width() * s)),
                 static_cast<int>(RoundHalfEven(built.height() * s)));
}

// Returns true only when a button was pressed; on false the caller should pass the key on to its
// base class.
bool PressDialogButton(QKeyEvent* event, QPushButton* defaultButton, QPushButton* cancelButton)
{
    // Enter on the numeric pad carries KeypadModifier and still counts; Shift, Ctrl or Alt with
    // the key does not.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    QPushButton* button = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        button = defaultButton;
    else if (event->key() == Qt::Key_Escape)
        button = cancelButton;
    if (!button || !button->isEnabled())
        return false;
    // Accepted before the click, because the click runs the button's handler at once, and that may
    // hide the window.
    event->accept();
    button->click();
    return true;
}

THelpForm::THelpForm(QWidget* owner, const QByteArray& richText, QSize screen) : TForm(owner)
{
    setObjectName(QStringLiteral("HelpForm"));
    SetCaption(QStringLiteral("Instructions for Settings utility"));
    SetStayOnTop(true);
    SetPosition(poMainFormCenter);

    HelpLabel = new QLabel(Client());
    HelpLabel->setObjectName(QStringLiteral("HelpLabel"));
    HelpLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    HelpLabel->setText(QStringLiteral("How to use this program"));
    HelpLabel->setFont(QFont(QStringLiteral("Verdana"), 12, QFont::Bold));
    // Aligned to the top: the full client width, as high as its text.
    HelpLabel->setGeometry(0, 0, ClientWidth(), HelpLabel->sizeHint().height());

    HelpRich = new QTextEdit(Client());
    HelpRich->setObjectName(QStringLiteral("HelpRich"));
    // The box ends at 97 and the button starts at 105, which leaves the same gap of 8 as the
    // margin later added below the button.
    HelpRich->setGeometry(0, 24, 305, 73);
    HelpRich->setReadOnly(true);
    HelpRich->setAccessibleName(HelpLabel->text()); // what a screen reader calls the text
    HelpRich->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = HelpRich->palette();
    pal.setColor(QPalette::Base, toQColor(0xDDDDDD));
    HelpRich->setPalette(pal);
    LoadRichText(*HelpRich->document(), richText);
    // The box's own cursor went along with the loaded text: back to the title.
    HelpRich->moveCursor(QTextCursor::Start);

    StartButton = new QPushButton(QStringLiteral("Start"), Client());
    StartButton->setObjectName(QStringLiteral("StartButton"));
    StartButton->setGeometry(0, 105, 173, 25);
    StartButton->setDefault(true);
    // First in the tab order: the button has the focus when the window opens.
    setTabOrder(StartButton, HelpRich);
    StartButton->setFocus();
    connect(StartButton, &QPushButton::clicked, this,
            guarded(this, [this](bool) { StartButtonClick(StartButton); }));

    // Fit the client area once around the controls, as wide as the text box, with a margin
    // below the button. The label spans the client width, so it follows it first.
    SetClientWidth(HelpRich->width());
    HelpLabel->resize(ClientWidth(), HelpLabel->height());
    AutoSizeOnce();
    SetClientHeight(ClientHeight() + 8);

    // Anchors are set while the layout has its base size, so that the enlargement at the end is
    // what they respond to. Setting them after it would leave the controls small in a large
    // window.
    SetAnchors(HelpLabel, akLeft | akTop | akRight);
    SetAnchors(HelpRich, akLeft | akTop | akRight | akBottom);
    // With the client area 305 wide and the button 173, the left edge comes to 66.
    StartButton->move((ClientWidth() - StartButton->width()) / 2, StartButton->y());
    SetAnchors(StartButton, akBottom);

    // Larger on a large screen; fonts keep their size, the anchors stretch the text box.
    const QSize scaled = ScaledHelpClientSize(QSize(ClientWidth(), ClientHeight()), screen);
    SetClientWidth(scaled.width());
    SetClientHeight(scaled.height());
}

void THelpForm::StartButtonClick(QObject*)
{
    // Hidden first, as this window stays on top and would otherwise sit over the popup the tour
    // opens. It is not destroyed here.
    hide();
    QWidget* main = Application() ? Application()->MainForm() : nullptr;
    if (!main)
        return;
    const auto* form = qobject_cast<TForm*>(main);
    // A TForm keeps its controls in its client widget, so the picture is a child of that and not
    // of the form. Any other main window is searched directly.
    const QWidget* parent = form ? form->Client() : main;
    for (QObject* child : parent->children()) {
        // Only direct children are looked at, and the class is matched by its name in the
        // meta-object system.
        if (child->isWidgetType() && child->inherits("TBoardImage")) {
            QEvent tour(static_cast<QEvent::Type>(WM_STARTTOUR));
            // Delivered synchronously, so the event can live on the stack. Returning afterwards
            // limits the tour to one picture.
            QCoreApplication::sendEvent(child, &tour);
            return;
        }
    }
}

void THelpForm::keyPressEvent(QKeyEvent* event)
{
    // Start serves as both default and cancel button, so Escape begins the tour just as Enter
    // does.
    if (!PressDialogButton(event, StartButton, StartButton))
        TForm::keyPressEvent(event);
}
