/*
 * Gives Qt an accessibility interface for each of the four painted controls, through a factory
 * that picks it by class name. The interfaces keep no state of their own: each question is
 * answered from the control as it stands, so a moved label or a clicked jumper shows at the next
 * query. A name or description set on the widget wins, and a computed one fills in only where that
 * is empty. Actions run the control's own Click, so they take the same path as the pointer. News
 * of a change goes the other way, through announceCheckedChange.
 */
#include "Accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include "Application.h"
#include "BoardHighlight.h"
#include "BoardImage.h"
#include "RadioPanel.h"
#include "Ring.h"
#include "TwoJumper.h"

namespace {

// The caption printed over a control: the nearest label of the same parent that ends above
// the control's middle and spans its middle horizontally. Panels label their jumpers that
// way ("A9" over the A9 jumper); nothing else tells which jumper is which.
QString captionAbove(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    if (!parent)
        return QString();
    // Jumper and label geometry are both in the parent's coordinates, so they compare without
    // mapping. A jumper at (43, 40) sized 18 x 34 has its middle at (51, 56); a label at (42, 16)
    // sized 18 x 18 spans x 42 to 59 and ends at y 33, so it qualifies, while a neighbour starting
    // at x 61 does not.
    const QPoint middle = control->geometry().center();
    const QLabel* best = nullptr;
    for (const QObject* o : parent->children()) {
        const auto* label = qobject_cast<const QLabel*>(o);
        // Only a caption a sighted user reads: a hidden label may be a buddy for screen readers.
        if (!label || label->text().isEmpty() || !label->isVisibleTo(parent))
            continue;
        const QRect r = label->geometry();
        if (r.bottom() > middle.y() || middle.x() < r.left() || middle.x() > r.right())
            continue;
        // The lowest qualifying label is the nearest one; on a tie the earlier child stays.
        if (!best || r.bottom() > best->geometry().bottom())
            best = label;
    }
    return best ? StripAccelerators(best->text()) : QString();
}

class JumperAccessible : public QAccessibleWidget
{
public:
    explicit JumperAccessible(TTwoJumper* jumper) : QAccessibleWidget(jumper, QAccessible::CheckBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // With an accessibleName set, the base class returns it below and the labels are not
        // searched.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const QString caption = captionAbove(widget());
            return caption.isEmpty() ? QStringLiteral("Jumper")
                                     : caption + QStringLiteral(" jumper");
        }
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return QStringLiteral("Checked when the jumper is installed");
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        // The base state is extended, not replaced, so what Qt reports for any widget, such as
        // being disabled, is kept.
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = jumper()->Closed();
        return s;
    }

    QStringList actionNames() const override
    {
        // Replaces the base class's list, so doAction has just this one name to accept.
        return {QAccessibleActionInterface::toggleAction()};
    }

    void doAction(const QString& name) override
    {
        // What a click does, radio pass and OnClick included; a disabled jumper takes no click.
        if (name != QAccessibleActionInterface::toggleAction() || !widget()->isEnabled())
            return;
        TTwoJumper* j = jumper();
        runGuarded(j, [j] { j->Click(); });
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a TTwoJumper.
    TTwoJumper* jumper() const { return static_cast<TTwoJumper*>(widget()); }
};

class HighlightAccessible : public QAccessibleWidget
{
public:
    explicit HighlightAccessible(TBoardHighlight* highlight)
        : QAccessibleWidget(highlight, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return highlight()->PopupCaption();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
            // A highlight may have no panel; its description is then empty.
            const TRadioPanel* panel = highlight()->RadioPanel();
            return panel ? panel->Lines().join(QLatin1Char('\n')) : QString();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = highlight()->CreatePopup();
        return s;
    }

    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name != QAccessibleActionInterface::pressAction() || !widget()->isEnabled())
            return;
        TBoardHighlight* h = highlight();
        // Click lights the highlight first if it is not lit, so a press works with the pointer
        // elsewhere.
        runGuarded(h, [h] { h->Click(); });
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TBoardHighlight* highlight() const { return static_cast<TBoardHighlight*>(widget()); }
};

class BoardImageAccessible : public QAccessibleWidget
{
public:
    explicit BoardImageAccessible(TBoardImage* board)
        : QAccessibleWidget(board, QAccessible::Graphic)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Photograph of the card");
        return QAccessibleWidget::text(t);
    }
};

class RadioPanelAccessible : public QAccessibleWidget
{
public:
    explicit RadioPanelAccessible(TRadioPanel* panel)
        : QAccessibleWidget(panel, QAccessible::Grouping)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The panel has no caption of its own: in a popup the popup's caption (the title of
        // the highlight) says what it sets.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return panel()->InPopup() ? widget()->window()->windowTitle() : QString();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return panel()->Lines().join(QLatin1Char('\n'));
        return QAccessibleWidget::text(t);
    }

private:
    TRadioPanel* panel() const { return static_cast<TRadioPanel*>(widget()); }
};

// Qt asks with the object's class name, then with its base classes' names until an interface comes
// back. A null answer therefore leaves other widgets to Qt's own interfaces. Qt owns what is
// returned.
QAccessibleInterface* setupCtrlsInterface(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (key == QLatin1String("TTwoJumper"))
        return new JumperAccessible(static_cast<TTwoJumper*>(object));
    if (key == QLatin1String("TBoardHighlight"))
        return new HighlightAccessible(static_cast<TBoardHighlight*>(object));
    if (key == QLatin1String("TBoardImage"))
        return new BoardImageAccessible(static_cast<TBoardImage*>(object));
    if (key == QLatin1String("TRadioPanel"))
        return new RadioPanelAccessible(static_cast<TRadioPanel*>(object));
    return nullptr;
}

} // namespace

void installSetupCtrlsAccessibility()
{
    // A static local is initialised once, however many controls are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(setupCtrlsInterface);
        return true;
    }();
    (void)installed;
}

void announceCheckedChange(QWidget* control)
{
    // With no assistive tool listening there is no one to tell (and no interface to make).
    if (!QAccessible::isActive())
        return;
    // In this event a set bit means "this changed", not the new value, so checked is true for a
    // removed jumper too. Listeners read the value from state(), so call this after the control
    // has changed.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}
