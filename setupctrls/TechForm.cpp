/*
 * Composes the technical support text and builds the small window that shows it. The TTechForm
 * constructor creates the memo, fills it, adds the Close button, fits the window and then places
 * and anchors the parts. The memo and button helpers are free functions, and the supporter also
 * fills its card list through SetMemoText. Closing is left to the closeClick callback, which
 * receives the button as sender.
 */
#include "TechForm.h"

#include <QKeyEvent>

#include "Anchors.h"
#include "Application.h"
#include "HelpForm.h"
#include "SupportTexts.h"
#include "SupportWindows.h"

// The fixed pieces carry the spaces around both inserted texts, so callHow needs none of its own:
// "at extension 5" gives "You can call us at extension 5 for any of your product questions."
QString SupportText(const QString& companyName, const QString& callHow)
{
    return QStringLiteral(
               "There are several ways to get technical support. First and fastest is to skim the "
               "relevant sections of the manual. However, some questions require personal "
               "assistance, and ") +
           companyName + QStringLiteral(" stands ready to provide that help. You can call us ") +
           callHow + QStringLiteral(" for any of your product questions.") +
           QStringLiteral("\r\n\r\nIn order to provide the best and fastest support possible, we "
                          "ask that you be at your computer when you call, and have the ") +
           companyName + QStringLiteral(" product manual and Toolstash CD at hand.");
}

void SetMemoText(QPlainTextEdit* memo, const QString& text)
{
    // A document would take CR and LF each for a paragraph end: one line break per pair.
    QString lines = text;
    // Pairs must go first: replacing lone CRs first would turn "a\r\nb" into two line breaks.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->setPlainText(lines);
}

QPlainTextEdit* AddTextMemo(TForm* form, const QString& name)
{
    auto* memo = new QPlainTextEdit(form->Client());
    memo->setObjectName(name);
    memo->setGeometry(8, 8, 305, 89);
    memo->setReadOnly(true);
    // Copied at this moment, so the form's caption has to be set before the memo is added.
    memo->setAccessibleName(form->Caption()); // the window's title says what the text is
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->show(); // also when the window is already on screen
    return memo;
}

QPushButton* AddCloseButton(TForm* form, QPlainTextEdit* memo, int left,
                            TForm::TNotifyEvent closeClick)
{
    auto* button = new QPushButton(QStringLiteral("Close"), form->Client());
    button->setObjectName(QStringLiteral("CloseButton"));
    button->setGeometry(left, 105, 73, 25);
    QWidget::setTabOrder(button, memo);
    button->show();
    button->setFocus();
    // With the form as context object the connection ends when the form does. An empty closeClick
    // makes the button do nothing.
    QObject::connect(button, &QPushButton::clicked, form,
                     guarded(form, [button, closeClick = std::move(closeClick)](bool) {
                         if (closeClick)
                             closeClick(button);
                     }));
    return button;
}

TTechForm::TTechForm(QWidget* owner, const QString& text, TNotifyEvent closeClick) : TForm(owner)
{
    setObjectName(QStringLiteral("TechForm"));
    SetCaption(QStringLiteral("Technical Support"));
    SetStayOnTop(true);
    SetPosition(poDefault);

    TechMemo = AddTextMemo(this, QStringLiteral("TechMemo"));
    SetMemoText(TechMemo, text);
    CloseButton = AddCloseButton(this, TechMemo, 165, std::move(closeClick));

    // Has to precede the centring below, which reads the client width.
    AutoSizeOnce();
    SetAnchors(TechMemo, akLeft | akTop | akRight | akBottom);
    // Replaces the left position of 165 given above: a client width of 321 and a button 73 wide
    // give (321 - 73) / 2 = 124.
    CloseButton->move((ClientWidth() - CloseButton->width()) / 2, CloseButton->y());
    SetAnchors(CloseButton, akBottom);
}

void TTechForm::keyPressEvent(QKeyEvent* event)
{
    // There is no default button, so only Esc is routed to Close; a key not taken goes on to the
    // base class.
    if (!PressDialogButton(event, nullptr, CloseButton))
        TForm::keyPressEvent(event);
}
