#include "WidgetPlugin.h"

#include <QApplication>

#include "Application.h"

TWidgetPlugin::TWidgetPlugin(TWidgetDescription description, QObject* parent)
    : QObject(parent), d(std::move(description))
{
}

QString TWidgetPlugin::includeFile() const
{
    return d.className.mid(1) + QStringLiteral(".h");
}

QIcon TWidgetPlugin::icon() const
{
    if (cachedIcon.isNull() && d.icon)
        cachedIcon = d.icon();
    return cachedIcon;
}

void TWidgetPlugin::initialize(QDesignerFormEditorInterface* core)
{
    if (initialized)
        return;
    initialized = true;
    designing = core != nullptr;
    // The widgets report to the designer through the application object's message boxes;
    // Designer has none of its own, so the first plugin makes one for the whole session.
    if (designing && !TApplication::instance()) {
        auto* app = new TApplication;
        app->setParent(qApp);
    }
}

QWidget* TWidgetPlugin::createWidget(QWidget* parent)
{
    if (designing) {
        // Messages are shown over the designer's window, not as free-floating boxes.
        if (TApplication* app = TApplication::instance();
            app && !app->MainForm() && qApp->activeWindow())
            app->SetMainForm(qApp->activeWindow());
    }
    return d.create(parent, designing);
}

QString TWidgetPlugin::domXml() const
{
    return QStringLiteral(R"(<ui language="c++">
 <widget class="%1" name="%2">
  <property name="geometry">
   <rect><x>0</x><y>0</y><width>%3</width><height>%4</height></rect>
  </property>
 </widget>
</ui>
)")
        .arg(d.className, d.objectName)
        .arg(d.defaultSize.width())
        .arg(d.defaultSize.height());
}
