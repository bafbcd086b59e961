#include "CalibDisplay.h"

#include "Application.h"
#include "ButtonClick.h"

namespace {

// Holds a button's click handler; a child of the button, so it ends with it.
class ButtonClickHolder : public QObject
{
public:
    explicit ButtonClickHolder(QAbstractButton* button) : QObject(button)
    {
        setObjectName(QStringLiteral("qt_calib_click"));
        connect(button, &QAbstractButton::clicked, this, guarded(button, [this, button](bool) {
                    // A copy: the handler may give the button another handler.
                    const TButtonClick current = handler;
                    if (current)
                        current(button);
                }));
    }
    TButtonClick handler;
};

ButtonClickHolder* holderOf(const QAbstractButton* button)
{
    // Found by name: to the meta-object system the holder is a plain QObject.
    return static_cast<ButtonClickHolder*>(
        button->findChild<QObject*>(QStringLiteral("qt_calib_click"), Qt::FindDirectChildrenOnly));
}

} // namespace

void SetButtonClick(QAbstractButton* button, TButtonClick handler)
{
    if (!button)
        return;
    ButtonClickHolder* holder = holderOf(button);
    if (!holder)
        holder = new ButtonClickHolder(button);
    holder->handler = std::move(handler);
}

TButtonClick ButtonClick(const QAbstractButton* button)
{
    const ButtonClickHolder* holder = button ? holderOf(button) : nullptr;
    return holder ? holder->handler : TButtonClick();
}
