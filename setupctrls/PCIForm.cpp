#include "PCIForm.h"

#include <QKeyEvent>

#include "Anchors.h"
#include "Application.h"
#include "HelpForm.h"

TPCIForm::TPCIForm(QWidget* owner, const QString& cardName, TNotifyEvent closeClick) : TForm(owner)
{
    setObjectName(QStringLiteral("PCIForm"));
    SetCaption(cardName + QStringLiteral(" Cards installed"));
    SetStayOnTop(true);
    SetPosition(poDefault);
    Show();

    // The window is already visible: controls added now must be shown one by one.
    PCIMemo = new QPlainTextEdit(Client());
    PCIMemo->setObjectName(QStringLiteral("PCIMemo"));
    PCIMemo->setGeometry(8, 8, 305, 89);
    PCIMemo->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
    PCIMemo->setReadOnly(true);
    PCIMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PCIMemo->show();

    // Centred on the width of the new window (320 on every platform: the frame a window
    // manager adds comes and goes at its own pace), before the window fits itself to its
    // contents; it is not centred again afterwards.
    CloseButton = new QPushButton(QStringLiteral("Close"), Client());
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry((width() - 73) / 2, 105, 73, 25);
    setTabOrder(CloseButton, PCIMemo);
    CloseButton->show();
    CloseButton->setFocus();
    connect(CloseButton, &QPushButton::clicked, this,
            guarded(this, [this, closeClick = std::move(closeClick)](bool) {
                if (closeClick)
                    closeClick(CloseButton);
            }));

    AutoSizeOnce();
    SetAnchors(PCIMemo, akLeft | akTop | akRight | akBottom);
    SetAnchors(CloseButton, akBottom);
}

void TPCIForm::keyPressEvent(QKeyEvent* event)
{
    if (!PressDialogButton(event, nullptr, CloseButton))
        TForm::keyPressEvent(event);
}
