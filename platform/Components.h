#pragma once

#include "PlatformExport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

// The integer tag that any component carries (0 until set).
KX_PLATFORM_EXPORT int Tag(const QObject* o);
KX_PLATFORM_EXPORT void SetTag(QObject* o, int tag);

// Deprecated: kept exported for programs already linked against them, and removed with the
// library's next soname. Class names and object names are no way to find one's own controls:
// use ExactlyOf or qobject_cast below, and keep the controls one made as members.

// True when the object's class is exactly the named one (derived classes do not count).
[[deprecated(
    "use ExactlyOf<T>() or qobject_cast; goes with the next soname")]] KX_PLATFORM_EXPORT bool
IsClass(const QObject* o, const char* className);

// The direct child widgets of parent whose class is exactly className, in child order.
[[deprecated("keep the controls as members, or use ExactlyOf<T>() on children(); goes with the "
             "next soname")]] KX_PLATFORM_EXPORT QList<QWidget*>
ChildrenOfClass(const QWidget* parent, const char* className);

// The first component named `name` among the owner's descendants, or nullptr.
[[deprecated("keep the component as a member, or use QObject::findChild; goes with the next "
             "soname")]] KX_PLATFORM_EXPORT QObject*
FindComponent(const QObject* owner, const QString& name);

// stem followed by the smallest number from 1 up that no component of owner carries yet:
// "Settings1", "Settings2", ...
KX_PLATFORM_EXPORT QString UniqueName(const QObject* owner, const QString& stem);

// The object as a T when its class is exactly T, else nullptr: for rules that take only the
// named class (a subclass, with behaviour of its own, is not taken). Use qobject_cast where a
// subclass is as good.
template <class T> T* ExactlyOf(QObject* o)
{
    return o && o->metaObject() == &T::staticMetaObject ? static_cast<T*>(o) : nullptr;
}
template <class T> const T* ExactlyOf(const QObject* o)
{
    return o && o->metaObject() == &T::staticMetaObject ? static_cast<const T*>(o) : nullptr;
}
