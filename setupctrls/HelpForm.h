#pragma once

#include "SetupCtrlsExport.h"

#include <QByteArray>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QTextEdit>

#include "Form.h"

class QKeyEvent;

// The help text of the supporter's help window: rich text (8-bit, code page 1252) assembled
// from fixed pieces, the company and card names, and the two optional paragraphs.
QByteArray HelpText(const QString& companyName, const QString& cardName, bool bSeries, bool multiPort,
                    bool cardList);

// Scale of the help window on a large screen: the smaller of height/450 and width/800, at
// least 1.
double HelpScale(QSize screen);
// The help window's client size on that screen: width, then height, times the scale, each
// rounded half to even.
QSize ScaledHelpClientSize(QSize built, QSize screen);

// Enter presses defaultButton, Esc presses cancelButton (either may be null). True when the
// key was taken. A window made in code has no dialog keys of its own, so the supporter's
// windows route them here.
bool PressDialogButton(QKeyEvent* event, QPushButton* defaultButton, QPushButton* cancelButton);

// The help window ("HelpForm"): explains the colour code of the highlight circles, and its
// Start button begins the tour of the board picture. Stays on top, centred on the main window;
// closing it only hides it. Built hidden.
class SETUPCTRLS_EXPORT THelpForm : public TForm
{
    Q_OBJECT
public:
    // Builds the window with its controls around richText, scaled for a screen of the given
    // size (the primary screen's size in the program).
    THelpForm(QWidget* owner, const QByteArray& richText, QSize screen);

    QTextEdit* HelpRich = nullptr;
    QLabel* HelpLabel = nullptr;
    QPushButton* StartButton = nullptr;

    // Hides the window, then asks the first board picture among the main window's controls
    // to start its tour (synchronously).
    void StartButtonClick(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
