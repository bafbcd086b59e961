/*
 * Helpers that find and label objects in a Qt object tree. Tags live in a dynamic property, so any
 * QObject can carry one, and class tests compare the meta-object's name. Lookups accept a null
 * owner and find nothing.
 */
#include "Components.h"

#include <QVariant>

namespace {
constexpr const char* tagProperty = "Tag";
}

// An unset property gives an invalid QVariant, which toInt() turns into 0.
int Tag(const QObject* o) { return o ? o->property(tagProperty).toInt() : 0; }

void SetTag(QObject* o, int tag)
{
    if (o)
        o->setProperty(tagProperty, tag);
}

bool IsClass(const QObject* o, const char* className)
{
    return o && qstrcmp(o->metaObject()->className(), className) == 0;
}

QList<QWidget*> ChildrenOfClass(const QWidget* parent, const char* className)
{
    QList<QWidget*> found;
    if (!parent)
        return found;
    for (QObject* child : parent->children())
        if (child->isWidgetType() && IsClass(child, className))
            found.append(static_cast<QWidget*>(child));
    return found;
}

QObject* FindComponent(const QObject* owner, const QString& name)
{
    if (!owner || name.isEmpty())
        return nullptr;
    return owner->findChild<QObject*>(name, Qt::FindChildrenRecursively);
}

QString UniqueName(const QObject* owner, const QString& stem)
{
    // Gaps are reused: with Settings1 and Settings3 present the result is Settings2.
    for (int n = 1;; ++n) {
        const QString candidate = stem + QString::number(n);
        if (!FindComponent(owner, candidate))
            return candidate;
    }
}
