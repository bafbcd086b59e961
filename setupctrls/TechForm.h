#pragma once

#include "SetupCtrlsExport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <functional>

#include "Form.h"

class QKeyEvent;

// The technical support window ("TechForm"): a read-only memo and a Close button. Stays on
// top; the system places it; closing it only hides it. Built hidden, at its fitted size (it
// is not scaled for large screens).
class SETUPCTRLS_EXPORT TTechForm : public TForm
{
    Q_OBJECT
public:
    // closeClick is called with the Close button as sender when it is pressed.
    TTechForm(QWidget* owner, const QString& text, TNotifyEvent closeClick);

    QPlainTextEdit* TechMemo = nullptr;
    QPushButton* CloseButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
