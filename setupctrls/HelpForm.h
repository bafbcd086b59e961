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
