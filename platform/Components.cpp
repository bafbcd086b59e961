#include "Components.h"

#include <QVariant>

namespace {

constexpr const char* tagProperty = "Tag";

bool isClass(const QObject* o, const char* className)
{
    return o && qstrcmp(o->metaObject()->className(), className) == 0;
}

QObject* findComponent(const QObject* owner, const QString& name)
{
    if (!owner || name.isEmpty())
        return nullptr;
    return owner->findChild<QObject*>(name, Qt::FindChildrenRecursively);
}

} // namespace

int Tag(const QObject* o)
{
    return o ? o->property(tagProperty).toInt() : 0;
}

void SetTag(QObject* o, int tag)
{
    if (o)
        o->setProperty(tagProperty, tag);
}

bool IsClass(const QObject* o, const char* className)
{
    return isClass(o, className);
}

QList<QWidget*> ChildrenOfClass(const QWidget* parent, const char* className)
{
    QList<QWidget*> found;
    if (!parent)
        return found;
    for (QObject* child : parent->children())
        if (child->isWidgetType() && isClass(child, className))
            found.append(static_cast<QWidget*>(child));
    return found;
}

QObject* FindComponent(const QObject* owner, const QString& name)
{
    return findComponent(owner, name);
}

QString UniqueName(const QObject* owner, const QString& stem)
{
    for (int n = 1;; ++n) {
        const QString candidate = stem + QString::number(n);
        if (!findComponent(owner, candidate))
            return candidate;
    }
}
