/*
 * Moves or stretches a child widget when its parent is resized, according to the edges it is
 * anchored to. A helper object owned by the widget filters the events of both widget and parent.
 * It records the widget's geometry together with the parent's size, and computes later layouts
 * from that pair. Moving the widget from code or giving it a new parent takes a fresh record.
 */
#include "Anchors.h"

#include <QEvent>
#include <QPointer>
#include <QVariant>

namespace {

class AnchorKeeper : public QObject
{
public:
    AnchorKeeper(QWidget* w, TAnchors a) : QObject(w), m_widget(w), m_anchors(a)
    {
        setObjectName(QStringLiteral("qt_anchor_keeper"));
        attach();
        record();
        m_widget->installEventFilter(this);
    }

    void setAnchors(TAnchors a)
    {
        m_anchors = a;
        record();
    }
    TAnchors value() const { return m_anchors; }

    // The filter has to follow the widget to its new parent, or the old parent's resizes would
    // still arrive here.
    void attach()
    {
        QWidget* p = m_widget->parentWidget();
        if (p == m_parent)
            return;
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = p;
        if (m_parent)
            m_parent->installEventFilter(this);
    }

    // Both values must be taken together, since adjust() measures growth from this pair.
    void record()
    {
        if (!m_parent)
            return;
        const QRect g = m_widget->geometry();
        m_parentSize = m_parent->size();
        m_geometry = g;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_widget) {
            if (e->type() == QEvent::ParentChange) {
                attach();
                record();
            } else if (!m_adjusting && (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
                       m_widget->geometry() != m_geometry) {
                // Moved or resized by code: the new place sets the distances.
                record();
            }
        } else if (o == m_parent && e->type() == QEvent::Resize) {
            adjust();
        }
        // False lets the widget and its parent still handle the event themselves.
        return false;
    }

private:
    // With the parent growing from 200 to 260, a widget at 20 with length 50 gets length 110 when
    // both edges are anchored, position 80 with the far edge alone, and position 50 with neither.
    // With the near edge alone nothing changes.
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
        if (!m_parent)
            return;
        // Starting from the record, not the current geometry, keeps halved pixels and lengths cut
        // to 0 from adding up over many resizes.
        int x = m_geometry.x(), w = m_geometry.width(), y = m_geometry.y(), h = m_geometry.height();
        axis(m_anchors & akLeft, m_anchors & akRight, m_parentSize.width(), m_parent->width(), x,
             w);
        axis(m_anchors & akTop, m_anchors & akBottom, m_parentSize.height(), m_parent->height(), y,
             h);
        // setGeometry() can deliver Move and Resize before it returns; the flag stops them from
        // replacing the record.
        m_adjusting = true;
        m_widget->setGeometry(x, y, w, h);
        m_adjusting = false;
    }

    QWidget* m_widget;
    QPointer<QWidget> m_parent;
    TAnchors m_anchors;
    QSize m_parentSize;
    QRect m_geometry;
    bool m_adjusting = false;
};

// The cast relies on no other direct child bearing this name.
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
    // Without a keeper the widget stays put, which is what left and top anchors mean.
    return k ? k->value() : (akLeft | akTop);
}
