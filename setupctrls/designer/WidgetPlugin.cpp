#include "WidgetPlugin.h"

#include <QApplication>

#include "Application.h"

TWidgetPlugin::TWidgetPlugin(TWidgetDescription description, QObject* parent)
    : QObject(parent), m_description(std::move(description))
{
}

QString TWidgetPlugin::includeFile() const
{
    return m_description.className.mid(1) + QStringLiteral(".h");
}

QIcon TWidgetPlugin::icon() const
{
    if (m_cachedIcon.isNull() && m_description.icon)
        m_cachedIcon = m_description.icon();
    return m_cachedIcon;
}

void TWidgetPlugin::initialize(QDesignerFormEditorInterface* core)
{
    if (m_initialized)
        return;
    m_initialized = true;
    m_designing = core != nullptr;
    // The widgets report to the designer through the application object's message boxes;
    // Designer has none of its own, so the first plugin makes one for the whole session.
    if (m_designing && !TApplication::instance()) {
        auto* app = new TApplication;
        app->setParent(qApp);
    }
}

QWidget* TWidgetPlugin::createWidget(QWidget* parent)
{
    if (m_designing) {
        // Messages are shown over the designer's window, not as free-floating boxes.
        if (TApplication* app = TApplication::instance();
            app && !app->MainForm() && qApp->activeWindow())
            app->SetMainForm(qApp->activeWindow());
    }
    return m_description.create(parent, m_designing);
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
        .arg(m_description.className, m_description.objectName)
        .arg(m_description.defaultSize.width())
        .arg(m_description.defaultSize.height());
}
