#pragma once

#include "SetupCtrlsExport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <functional>

#include "Form.h"

class QKeyEvent;

// The support text: how to reach the maker, two paragraphs separated by an empty line
// (CR LF line breaks). callHow is inserted unchanged after "You can call us ".
QString SupportText(const QString& companyName, const QString& callHow);

// Sets a memo's whole text; CR LF pairs (and lone CRs or LFs) break it into lines.
void SetMemoText(QPlainTextEdit* memo, const QString& text);

// The parts the supporter's text windows share: a read-only memo at (8, 8), 305 x 89, with a
// vertical scroll bar, and a "Close" button at (left, 105), 73 x 25, first in the tab order,
// whose click calls closeClick with the button as sender. Both are shown with the window.
QPlainTextEdit* AddTextMemo(TForm* form, const QString& name);
QPushButton* AddCloseButton(TForm* form, QPlainTextEdit* memo, int left, TForm::TNotifyEvent closeClick);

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
