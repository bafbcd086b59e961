#pragma once

#include "SetupCtrlsExport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "Form.h"

class QKeyEvent;

// The installed card window ("PCIForm"): a read-only list, one card a line, and a Close
// button. Stays on top; the system places it; visible from its build on; closing it only
// hides it.
class SETUPCTRLS_EXPORT TPCIForm : public TForm
{
    Q_OBJECT
public:
    // Builds and shows the window, captioned "<cardName> Cards installed", with an empty list.
    // closeClick is called with the Close button as sender when it is pressed.
    TPCIForm(QWidget* owner, const QString& cardName, TNotifyEvent closeClick);

    QPlainTextEdit* PCIMemo = nullptr;
    QPushButton* CloseButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
