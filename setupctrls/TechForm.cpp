#include "TechForm.h"

#include <QKeyEvent>
#include <QLayout>

#include "Anchors.h"
#include "Application.h"
#include "HelpForm.h"

QString SupportText(const QString& companyName, const QString& callHow)
{
    return QStringLiteral("There are several ways to get technical support. First and fastest is to skim the "
                          "relevant sections of the manual. However, some questions require personal "
                          "assistance, and ")
        + companyName + QStringLiteral(" stands ready to provide that help. You can call us ") + callHow
        + QStringLiteral(" for any of your product questions.")
        + QStringLiteral("\r\n\r\nIn order to provide the best and fastest support possible, we ask that you be "
                         "at your computer when you call, and have the ")
        + companyName + QStringLiteral(" product manual and Toolstash CD at hand.");
}

void SetMemoText(QPlainTextEdit* memo, const QString& text)
{
    // A document would take CR and LF each for a paragraph end: one line break per pair.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->setPlainText(lines);
}

TTechForm::TTechForm(QWidget* owner, const QString& text, TNotifyEvent closeClick) : TForm(owner)
{
    setObjectName(QStringLiteral("TechForm"));
    SetCaption(QStringLiteral("Technical Support"));
    SetStayOnTop(true);
    SetPosition(poDefault);
    // A hidden window lays its client area out only when asked; the fitting below is
    // measured against it.
    layout()->activate();

    TechMemo = new QPlainTextEdit(Client());
    TechMemo->setObjectName(QStringLiteral("TechMemo"));
    TechMemo->setGeometry(8, 8, 305, 89);
    TechMemo->setReadOnly(true);
    TechMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetMemoText(TechMemo, text);

    CloseButton = new QPushButton(QStringLiteral("Close"), Client());
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(165, 105, 73, 25);
    setTabOrder(CloseButton, TechMemo);
    CloseButton->setFocus();
    connect(CloseButton, &QPushButton::clicked, this,
            guarded(this, [this, closeClick = std::move(closeClick)](bool) {
                if (closeClick)
                    closeClick(CloseButton);
            }));

    AutoSizeOnce();
    SetAnchors(TechMemo, akLeft | akTop | akRight | akBottom);
    CloseButton->move((ClientWidth() - CloseButton->width()) / 2, CloseButton->y());
    SetAnchors(CloseButton, akBottom);
}

void TTechForm::keyPressEvent(QKeyEvent* event)
{
    if (!PressDialogButton(event, nullptr, CloseButton))
        TForm::keyPressEvent(event);
}
