#include <QDomDocument>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTest>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <gtest/gtest.h>
#include <memory>

#include "Answering.h"
#include "Application.h"
#include "BoardHighlight.h"
#include "BoardImage.h"
#include "RadioPanel.h"
#include "TwoJumper.h"

namespace {

// The plugin, loaded once per process as Designer loads it.
QDesignerCustomWidgetCollectionInterface* collection()
{
    static QPluginLoader loader(QStringLiteral(KX_DESIGNER_PLUGIN));
    QObject* instance = loader.instance();
    EXPECT_NE(instance, nullptr) << loader.errorString().toStdString();
    return qobject_cast<QDesignerCustomWidgetCollectionInterface*>(instance);
}

QDesignerCustomWidgetInterface* widget(const QString& name)
{
    for (QDesignerCustomWidgetInterface* w : collection()->customWidgets())
        if (w->name() == name)
            return w;
    return nullptr;
}

// Designer initialises every plugin with its form editor before it makes widgets.
void initialiseAsDesigner()
{
    static QDesignerFormEditorInterface core;
    for (QDesignerCustomWidgetInterface* w : collection()->customWidgets())
        w->initialize(&core);
}

} // namespace

TEST(DesignerPlugin, ListsTheFourWidgetsInTheSetupCtrlsGroup)
{
    ASSERT_NE(collection(), nullptr);
    QStringList names;
    for (QDesignerCustomWidgetInterface* w : collection()->customWidgets()) {
        SCOPED_TRACE(w->name().toStdString());
        names << w->name();
        EXPECT_EQ(w->group(), "SetupCtrls");
        EXPECT_FALSE(w->icon().isNull());
        EXPECT_FALSE(w->toolTip().isEmpty());
        EXPECT_FALSE(w->whatsThis().isEmpty());
        // uic writes this include; it must be a header of the library.
        EXPECT_TRUE(
            QFileInfo::exists(QStringLiteral(KX_SETUPCTRLS_HEADERS "/") + w->includeFile()));
        // Designer reads the class, a name stem and the first geometry from this XML.
        QDomDocument xml;
        ASSERT_TRUE(xml.setContent(w->domXml()));
        const QDomElement element = xml.documentElement().firstChildElement("widget");
        EXPECT_EQ(element.attribute("class"), w->name());
        EXPECT_FALSE(element.attribute("name").isEmpty());
        const QDomElement rect = element.firstChildElement("property").firstChildElement("rect");
        EXPECT_GT(rect.firstChildElement("width").text().toInt(), 0);
        EXPECT_GT(rect.firstChildElement("height").text().toInt(), 0);
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"TBoardHighlight", "TBoardImage", "TRadioPanel", "TTwoJumper"}));
    EXPECT_TRUE(widget("TBoardImage")->isContainer());
    EXPECT_TRUE(widget("TRadioPanel")->isContainer());
    EXPECT_FALSE(widget("TBoardHighlight")->isContainer());
    EXPECT_FALSE(widget("TTwoJumper")->isContainer());
}

TEST(DesignerPlugin, WidgetsArePlainUntilDesignerInitialisesThePlugin)
{
    QWidget form;
    // QUiLoader never initialises the plugin: run-time widgets.
    std::unique_ptr<QWidget> runTimeHighlight(widget("TBoardHighlight")->createWidget(&form));
    std::unique_ptr<QWidget> runTimeImage(widget("TBoardImage")->createWidget(&form));
    std::unique_ptr<QWidget> runTimePanel(widget("TRadioPanel")->createWidget(&form));
    EXPECT_FALSE(qobject_cast<TBoardHighlight*>(runTimeHighlight.get())->Designing());
    EXPECT_FALSE(qobject_cast<TBoardImage*>(runTimeImage.get())->Designing());
    EXPECT_FALSE(runTimePanel->isVisibleTo(&form));

    initialiseAsDesigner();
    std::unique_ptr<QWidget> highlight(widget("TBoardHighlight")->createWidget(&form));
    std::unique_ptr<QWidget> image(widget("TBoardImage")->createWidget(&form));
    std::unique_ptr<QWidget> panel(widget("TRadioPanel")->createWidget(&form));
    std::unique_ptr<QWidget> jumper(widget("TTwoJumper")->createWidget(&form));
    EXPECT_TRUE(qobject_cast<TBoardHighlight*>(highlight.get())->Designing());
    EXPECT_TRUE(qobject_cast<TBoardImage*>(image.get())->Designing());
    EXPECT_TRUE(panel->isVisibleTo(&form)); // laid out by hand on the form
    EXPECT_NE(qobject_cast<TTwoJumper*>(jumper.get()), nullptr);
}

TEST(DesignerPlugin, PublishedPropertiesRoundTrip)
{
    initialiseAsDesigner();
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(qRgb(10, 120, 40));
    const struct
    {
        const char* widget;
        const char* property;
        QVariant value;
    } rows[] = {
        {"TTwoJumper", "Closed", true},
        {"TTwoJumper", "Orientation", QVariant::fromValue(SetupCtrls::otLeft)},
        {"TTwoJumper", "BorderStyle", QVariant::fromValue(SetupCtrls::bsNone)},
        {"TTwoJumper", "BaseColor", QColor(10, 20, 30)},
        {"TTwoJumper", "PinColor", QColor(200, 100, 0)},
        {"TTwoJumper", "JumperColor", QColor(0, 0, 255)},
        {"TBoardHighlight", "HighlightType", QVariant::fromValue(SetupCtrls::htCalibration)},
        {"TBoardHighlight", "Title", QStringLiteral("&Base Address")},
        {"TBoardHighlight", "CreatePopup", false},
        {"TBoardImage", "Center", true},
        {"TBoardImage", "Stretch", true},
        {"TBoardImage", "Transparent", true},
        {"TBoardImage", "AutoSize", false},
        {"TBoardImage", "Scale", false},
        {"TBoardImage", "CenterOnForm", false},
        {"TRadioPanel", "Color", QColor(255, 255, 255)},
        {"TRadioPanel", "RadioEnabled", true},
        {"TRadioPanel", "Lines", QStringList({"one", "two"})},
        {"TRadioPanel", "MemoHeight", 80},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.widget) + "." + row.property);
        QWidget form;
        QWidget* w = widget(row.widget)->createWidget(&form);
        const QVariant before = w->property(row.property);
        ASSERT_TRUE(before.isValid());
        EXPECT_NE(before, row.value); // the row changes something
        ASSERT_TRUE(w->setProperty(row.property, row.value));
        EXPECT_EQ(w->property(row.property), row.value);
    }

    // Enumerations are offered by name, as a saved form names them.
    QWidget form;
    QWidget* jumper = widget("TTwoJumper")->createWidget(&form);
    const int index = jumper->metaObject()->indexOfProperty("Orientation");
    ASSERT_TRUE(jumper->metaObject()->property(index).isEnumType());
    EXPECT_EQ(jumper->metaObject()->property(index).enumerator().valueToKey(SetupCtrls::otRight),
              QByteArray("otRight"));

    // The photograph goes into the picture the board paints.
    auto* image = qobject_cast<TBoardImage*>(widget("TBoardImage")->createWidget(&form));
    image->setProperty("Picture", QPixmap::fromImage(photo));
    EXPECT_EQ(image->Picture().Graphic(), photo);
    EXPECT_EQ(image->size(), QSize(40, 20)); // AutoSize
    EXPECT_EQ(
        image->property("Picture").value<QPixmap>().toImage().convertToFormat(QImage::Format_RGB32),
        photo);
}

// The highlight's panel is named in a form; the designer's own choice asks and refuses as
// described, loading a form asks nothing.
TEST(DesignerPlugin, HighlightTalksToTheDesignerWhenItsPanelIsChosen)
{
    initialiseAsDesigner();
    QWidget form;
    auto* image = qobject_cast<TBoardImage*>(widget("TBoardImage")->createWidget(&form));
    auto make = [&](const char* name, const QString& title) {
        QWidget* h = widget("TBoardHighlight")->createWidget(image);
        h->setObjectName(QLatin1String(name));
        h->setProperty("Title", title);
        return qobject_cast<TBoardHighlight*>(h);
    };
    auto panel = [&](const char* name) {
        QWidget* p = widget("TRadioPanel")->createWidget(&form);
        p->setObjectName(QLatin1String(name));
        return qobject_cast<TRadioPanel*>(p);
    };
    // Made while a form loads: the panel is named before it exists and found afterwards,
    // without a question although the linked highlight has another panel.
    TBoardHighlight* first = make("Base1", "&Base");
    TBoardHighlight* linked = make("Base2", "&Base");
    TBoardHighlight* other = make("Irq", "&IRQ");
    Answering answers(IDYES);
    first->setProperty("RadioPanel", "BasePanel");
    EXPECT_EQ(first->RadioPanel(), nullptr);
    EXPECT_EQ(first->property("RadioPanel").toString(), "BasePanel");
    TRadioPanel* basePanel = panel("BasePanel");
    TRadioPanel* spare = panel("SparePanel");
    linked->SetRadioPanel(spare);
    form.show();
    EXPECT_EQ(first->RadioPanel(), basePanel);
    EXPECT_TRUE(answers.asked.isEmpty());

    // The designer's own change (after loading): the linked highlight is offered the panel.
    QCoreApplication::processEvents();
    first->setProperty("RadioPanel", "SparePanel"); // the linked one has it already
    EXPECT_TRUE(answers.asked.isEmpty());
    first->setProperty("RadioPanel", "BasePanel");
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked.last().text,
              "Base1's RadioPanel property changed. Synchronize linked component Base2?");
    EXPECT_EQ(answers.asked.last().flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(linked->RadioPanel(), basePanel);

    // An unlinked highlight is refused the panel, with a message.
    other->setProperty("RadioPanel", "BasePanel");
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_EQ(answers.asked.last().text, "BasePanel has already been assigned to Base1.");
    EXPECT_EQ(answers.asked.last().flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(other->RadioPanel(), nullptr);

    // An empty name clears the panel.
    first->setProperty("RadioPanel", QString());
    EXPECT_EQ(first->RadioPanel(), nullptr);
    EXPECT_EQ(first->property("RadioPanel").toString(), "");
}

// Each linked highlight whose panel differs is asked about, in child order, whatever panel it
// has; only Yes changes it.
TEST(DesignerPlugin, LinkedHighlightsAreOfferedTheNewPanelOneByOne)
{
    initialiseAsDesigner();
    QWidget form;
    auto* image = qobject_cast<TBoardImage*>(widget("TBoardImage")->createWidget(&form));
    auto make = [&](const char* name) {
        auto* h = qobject_cast<TBoardHighlight*>(widget("TBoardHighlight")->createWidget(image));
        h->setObjectName(QLatin1String(name));
        h->SetTitle("&I/O");
        return h;
    };
    auto panel = [&](const char* name) {
        auto* p = qobject_cast<TRadioPanel*>(widget("TRadioPanel")->createWidget(&form));
        p->setObjectName(QLatin1String(name));
        return p;
    };
    TBoardHighlight* first = make("First");
    TBoardHighlight* second = make("Second");
    TBoardHighlight* third = make("Third");
    TRadioPanel* q = panel("IOPanel");
    TRadioPanel* r = panel("NewPanel");
    first->LinkRadioPanel(q);
    second->LinkRadioPanel(q);
    QCoreApplication::processEvents(); // the form is loaded: from here on the designer's choices
    {
        Answering yes(IDYES);
        first->SetRadioPanel(r);
        ASSERT_EQ(yes.asked.size(), 2);
        EXPECT_EQ(yes.asked[0].text,
                  "First's RadioPanel property changed. Synchronize linked component Second?");
        EXPECT_EQ(yes.asked[1].text,
                  "First's RadioPanel property changed. Synchronize linked component Third?");
        EXPECT_EQ(second->RadioPanel(), r);
        EXPECT_EQ(third->RadioPanel(), r);
    }
    {
        Answering no(IDNO);
        first->SetRadioPanel(q); // the linked ones hold r; q is free again
        EXPECT_EQ(no.asked.size(), 2);
        EXPECT_EQ(first->RadioPanel(), q);
        EXPECT_EQ(second->RadioPanel(), r);
    }
}

// The board picture while designing: where it is put, height kept to the picture's aspect
// when Scale is set, its rectangle outlined dashed (beneath the photograph, so seen where the
// photograph does not reach).
TEST(DesignerPlugin, BoardImageDrawsForTheDesigner)
{
    QImage photo(100, 50, QImage::Format_RGB32);
    photo.fill(qRgb(30, 130, 60));
    for (bool designing : {false, true}) {
        SCOPED_TRACE(designing ? "designing" : "run time");
        QWidget form;
        form.resize(400, 300);
        TBoardImage image(&form);
        image.SetDesigning(designing);
        image.SetAutoSize(false);
        image.SetColor(clWhite);
        image.Picture().SetGraphic(photo);
        image.setGeometry(10, 20, 200, 200);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(image.PaintCount() > 0);
        QCoreApplication::processEvents();
        const QImage shown = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int outlined = 0;
        for (int y = 0; y < shown.height(); ++y)
            outlined += shown.pixel(shown.width() - 1, y) == qRgb(0, 0, 0);
        if (designing) {
            EXPECT_EQ(image.geometry(), QRect(10, 20, 200, 100));
            EXPECT_GT(outlined, 20);
            EXPECT_LT(outlined, 100); // dashed
        } else {
            EXPECT_EQ(image.geometry(),
                      QRect((400 - 200) / 2, (300 - 200) / 2, 200, 200)); // centred
            EXPECT_EQ(outlined, 0);
        }
        EXPECT_EQ(shown.pixel(50, 25), qRgb(30, 130, 60));
    }
}
