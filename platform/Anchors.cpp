#include "Anchors.h"

#include <QEvent>
#include <QPointer>
#include <QVariant>

namespace {

class AnchorKeeper : public QObject
{
public:
    AnchorKeeper(QWidget* w, TAnchors a) : QObject(w), widget(w), anchors(a)
    {
        setObjectName(QStringLiteral("qt_anchor_keeper"));
        attach();
        record();
        widget->installEventFilter(this);
    }

    void setAnchors(TAnchors a)
    {
        anchors = a;
        record();
    }
    TAnchors value() const { return anchors; }

    void attach()
    {
        QWidget* p = widget->parentWidget();
        if (p == parent)
            return;
        if (parent)
            parent->removeEventFilter(this);
        parent = p;
        if (parent)
            parent->installEventFilter(this);
    }

    void record()
    {
        if (!parent)
            return;
        const QRect g = widget->geometry();
        parentSize = parent->size();
        geometry = g;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == widget) {
            if (e->type() == QEvent::ParentChange) {
                attach();
                record();
            } else if (!adjusting && (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
                       widget->geometry() != geometry) {
                // Moved or resized by code: the new place sets the distances.
                record();
            }
        } else if (o == parent && e->type() == QEvent::Resize) {
            adjust();
        }
        return false;
    }

private:
    static void axis(bool lo, bool hi, int oldParent, int newParent, int& pos, int& len)
    {
        const int grow = newParent - oldParent;
        if (lo && hi)
            len += grow;
        else if (hi)
            pos += grow;
        else if (!lo)
            pos += grow / 2;
        if (len < 0)
            len = 0;
    }

    void adjust()
    {
        if (!parent)
            return;
        int x = geometry.x(), w = geometry.width(), y = geometry.y(), h = geometry.height();
        axis(anchors & akLeft, anchors & akRight, parentSize.width(), parent->width(), x, w);
        axis(anchors & akTop, anchors & akBottom, parentSize.height(), parent->height(), y, h);
        adjusting = true;
        widget->setGeometry(x, y, w, h);
        adjusting = false;
    }

    QWidget* widget;
    QPointer<QWidget> parent;
    TAnchors anchors;
    QSize parentSize;
    QRect geometry;
    bool adjusting = false;
};

AnchorKeeper* keeperOf(const QWidget* w)
{
    // The keeper is found by its name: it is a plain QObject to the meta-object system.
    return static_cast<AnchorKeeper*>(
        w->findChild<QObject*>(QStringLiteral("qt_anchor_keeper"), Qt::FindDirectChildrenOnly));
}

} // namespace

void SetAnchors(QWidget* w, TAnchors anchors)
{
    if (!w)
        return;
    if (AnchorKeeper* k = keeperOf(w))
        k->setAnchors(anchors);
    else
        new AnchorKeeper(w, anchors);
}

TAnchors Anchors(const QWidget* w)
{
    const AnchorKeeper* k = w ? keeperOf(w) : nullptr;
    return k ? k->value() : (akLeft | akTop);
}
