#include "PCIForm.h"

#include <QKeyEvent>

#include "Anchors.h"
#include "HelpForm.h"
#include "SupportWindows.h"
#include "TechForm.h"

TPCIForm::TPCIForm(QWidget* owner, const QString& cardName, TNotifyEvent closeClick) : TForm(owner)
{
    setObjectName(QStringLiteral("PCIForm"));
    SetCaption(cardName + QStringLiteral(" Cards installed"));
    SetStayOnTop(true);
    SetPosition(poDefault);
    Show();

    PCIMemo = AddTextMemo(this, QStringLiteral("PCIMemo"));
    PCIMemo->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));

    // Centred on the width of the new window (320 on every platform: the frame a window
    // manager adds comes and goes at its own pace), before the window fits itself to its
    // contents; it is not centred again afterwards.
    CloseButton = AddCloseButton(this, PCIMemo, (width() - 73) / 2, std::move(closeClick));

    AutoSizeOnce();
    SetAnchors(PCIMemo, akLeft | akTop | akRight | akBottom);
    SetAnchors(CloseButton, akBottom);
}

void TPCIForm::keyPressEvent(QKeyEvent* event)
{
    if (!PressDialogButton(event, nullptr, CloseButton))
        TForm::keyPressEvent(event);
}
