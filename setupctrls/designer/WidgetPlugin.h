#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <functional>

// What Designer shows and makes for one widget class.
struct TWidgetDescription
{
    QString className;  // also the include file's stem, without the T
    QString objectName; // the stem of the names Designer gives new widgets
    QString toolTip;
    QString whatsThis;
    QSize defaultSize;
    bool container = false;
    std::function<QIcon()> icon;
    // Makes the widget; `designing` is true inside Designer (the plugin was initialised with a
    // form editor) and false when QUiLoader builds a form at run time.
    std::function<QWidget*(QWidget* parent, bool designing)> create;
};

// One SetupCtrls widget as a Designer custom widget.
class TWidgetPlugin : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    TWidgetPlugin(TWidgetDescription description, QObject* parent);

    QString name() const override { return m_description.className; }
    QString group() const override { return QStringLiteral("SetupCtrls"); }
    QString toolTip() const override { return m_description.toolTip; }
    QString whatsThis() const override { return m_description.whatsThis; }
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override { return m_description.container; }
    QWidget* createWidget(QWidget* parent) override;
    bool isInitialized() const override { return m_initialized; }
    // Called by Designer only (QUiLoader never calls it): from here on widgets are made in
    // design mode.
    void initialize(QDesignerFormEditorInterface* core) override;
    QString domXml() const override;

private:
    TWidgetDescription m_description;
    bool m_initialized = false;
    bool m_designing = false;
    mutable QIcon m_cachedIcon;
};
