#pragma once

#include "PlatformExport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

// The integer tag that any component carries (0 until set).
KX_PLATFORM_EXPORT int Tag(const QObject* o);
KX_PLATFORM_EXPORT void SetTag(QObject* o, int tag);

// True when the object's class is exactly the named one (derived classes do not count).
KX_PLATFORM_EXPORT bool IsClass(const QObject* o, const char* className);

// The direct child widgets of parent whose class is exactly className, in child order.
KX_PLATFORM_EXPORT QList<QWidget*> ChildrenOfClass(const QWidget* parent, const char* className);

// The first component named `name` among the owner's descendants, or nullptr.
KX_PLATFORM_EXPORT QObject* FindComponent(const QObject* owner, const QString& name);

// stem followed by the smallest number from 1 up that no component of owner carries yet:
// "Settings1", "Settings2", ...
KX_PLATFORM_EXPORT QString UniqueName(const QObject* owner, const QString& stem);
