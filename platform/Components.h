#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

// The integer tag that any component carries (0 until set).
int Tag(const QObject* o);
void SetTag(QObject* o, int tag);

// True when the object's class is exactly the named one (derived classes do not count).
bool IsClass(const QObject* o, const char* className);

// The direct child widgets of parent whose class is exactly className, in child order.
QList<QWidget*> ChildrenOfClass(const QWidget* parent, const char* className);

// The first component named `name` among the owner's descendants, or nullptr.
QObject* FindComponent(const QObject* owner, const QString& name);

// stem followed by the smallest number from 1 up that no component of owner carries yet:
// "Settings1", "Settings2", ...
QString UniqueName(const QObject* owner, const QString& stem);
