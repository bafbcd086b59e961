#include "DemoAccessible.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "CounterChips.h"
#include "MainUnit.h"
#include "PaintBox.h"

namespace {

QString channel(const char* pattern, int ch)
{
    return QString::fromLatin1(pattern).arg(ch);
}

// A dial of the window: its count and whether it stands at full scale (the speed bar at its
// top, which paints the face red).
class DialAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    DialAccessible(TPaintBox* box, TForm1* form, int ch)
        : QAccessibleWidget(box, QAccessible::Dial), m_form(form), m_channelNumber(ch)
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return channel("Channel %1 position", ch());
        if (t == QAccessible::Value) {
            const QString count = QString::number(m_form->CurCount[ch()]);
            return atFullScale() ? count + QStringLiteral(", full scale") : count;
        }
        return QAccessibleWidget::text(t);
    }

    // The count itself; the needle goes round once every resolution x multiplier counts.
    QVariant currentValue() const override { return m_form->CurCount[ch()]; }
    void setCurrentValue(const QVariant&) override {} // a dial only shows the card's count
    QVariant maximumValue() const override { return MaxPreset; } // a 24-bit counter
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int ch() const { return m_channelNumber; }
    bool atFullScale() const
    {
        const QProgressBar* bar = m_form->RpmBars[ch()];
        return bar && bar->value() == bar->maximum();
    }

    TForm1* m_form;
    int m_channelNumber;
};

QAccessibleInterface* demoInterface(const QString& key, QObject* object)
{
    if (key != QLatin1String("TPaintBox") || !object || !object->isWidgetType())
        return nullptr;
    auto* box = static_cast<TPaintBox*>(object);
    auto* form = qobject_cast<TForm1*>(box->window());
    // Only the window's own dials; their table is filled before the factory is installed.
    if (!form)
        return nullptr;
    const auto dial = std::find(form->PaintBoxes.begin(), form->PaintBoxes.end(), box);
    if (dial == form->PaintBoxes.end())
        return nullptr;
    return new DialAccessible(box, form, int(dial - form->PaintBoxes.begin()));
}

void installDemoAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(demoInterface);
        return true;
    }();
    (void)installed;
}

// A label reads as the name of the control it labels.
void label(QLabel* caption, QWidget* control, const QString& description)
{
    caption->setBuddy(control);
    control->setAccessibleDescription(description);
}

} // namespace

void nameDemoControls(TForm1& form)
{
    installDemoAccessibility();

    label(form.Label9, form.BaseEdit,
          QStringLiteral("The card's base address in hexadecimal, used by Init"));
    label(form.Label10, form.WriteChEdit,
          QStringLiteral("The channel, 0 to 7, that Write and Get Flags use"));
    label(form.Label11, form.WriteDataEdit,
          QStringLiteral(
              "Up to six hexadecimal digits that Write puts in the channel's preset register"));
    nameFlagLabel(form.FlagLabel);

    for (int ch = 0; ch < TForm1::Channels; ++ch) {
        // The captions beside the controls label them (the layout makes them their buddies);
        // the names add the channel, which the captions leave to the group box.
        form.ChEdits[ch]->setAccessibleName(channel("Channel %1 Current Reading", ch));
        form.ResEdits[ch]->setAccessibleName(channel("Channel %1 Counter Resolution", ch));
        form.MultBoxes[ch]->setAccessibleName(channel("Channel %1 Multiplier", ch));
        form.MultBoxes[ch]->lineEdit()->setAccessibleName(form.MultBoxes[ch]->accessibleName());
        form.Tracks[ch]->setAccessibleName(channel("Channel %1 Max RPM", ch));
        form.SetBtns[ch]->setAccessibleName(channel("Set channel %1 resolution", ch));
        form.RestBtns[ch]->setAccessibleName(channel("Reset channel %1", ch));
        form.RpmBars[ch]->setAccessibleName(channel("Channel %1 speed, R.P.M.", ch));
        form.PaintBoxes[ch]->setAccessibleName(channel("Channel %1 position", ch));
    }
}

void nameFlagLabel(QLabel* label)
{
    label->setAccessibleName(label->text().isEmpty() ? QStringLiteral("Flags: not read yet")
                                                     : label->text());
}
