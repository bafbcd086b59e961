// The four option panels of the main window with their jumpers, labels and boxes, and the
// handlers that tie the base address and the interrupt level to the drawn jumpers.

#include <QLineEdit>

#include "Application.h"
#include "Components.h"
#include "HexText.h"
#include "KeyPressFilter.h"
#include "KxEnc8Card.h"
#include "MainForm.h"
#include "Numbers.h"
#include "RadioPanel.h"
#include "TwoJumper.h"

namespace {

void setEditColor(QLineEdit* edit, TColor color)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, toQColor(color));
    edit->setPalette(palette);
}

// Labels of the panels are centred in a fixed box.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption,
                  const QRect& geometry, Qt::Alignment layout = Qt::AlignVCenter)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | layout);
    label->setMargin(0);
    label->setIndent(0);
    return label;
}

// Every jumper of the window stands upright, 18 x 34.
TTwoJumper* makeJumper(QWidget* parent, const QString& name, int left, int top, bool closed)
{
    auto* jumper = new TTwoJumper(parent);
    jumper->setObjectName(name);
    jumper->SetOrientation(otLeft);
    jumper->setGeometry(left, top, 18, 34);
    jumper->SetClosed(closed);
    return jumper;
}

} // namespace

void TMainForm::createOptionPanels()
{
    // Created in tab order (1 to 4), which is also their order among the window's children.
    auto makePanel = [this](const QString& name, const QRect& geometry, const QStringList& lines) {
        auto* panel = new TRadioPanel(Client());
        panel->setObjectName(name);
        panel->setGeometry(geometry);
        panel->SetBevelOuter(bvNone);
        panel->SetLines(lines);
        // The panel moves into a popup window later; it keeps the main window's font there.
        panel->setFont(font());
        return panel;
    };

    IRQPanel = makePanel(
        QStringLiteral("IRQPanel"), QRect(7, 330, 218, 135),
        {QStringLiteral("Set these jumpers to specify what IRQ the card generates interrupts on. "
                        "If set to \"None\", no interrupts will be generated.")});
    InputPanel = makePanel(QStringLiteral("InputPanel"), QRect(8, 128, 194, 9),
                           {QStringLiteral("This connector is the inputs for counters 0 - 3. "
                                           "For more information please see the manual.")});
    IOPanel = makePanel(QStringLiteral("IOPanel"), QRect(656, 88, 193, 9),
                        {QStringLiteral("This connector is the inputs for counters 4 - 7. "
                                        "For more information please see the manual.")});
    BasePanel = makePanel(
        QStringLiteral("BasePanel"), QRect(632, 304, 201, 121),
        {QStringLiteral("Enter the base address (in hex) above, then set the card's base address "
                        "jumpers to match the ones on the right."),
         QString(),
         QStringLiteral("If the card can't be set to that address, a similar address the card can "
                        "be set to will appear below the invalid one, and the jumpers will be "
                        "displayed for that address.")});

    // Interrupt level: ten jumpers under their level numbers, and the combo box of levels.
    static constexpr struct
    {
        const char* label;
        int labelLeft;
        const char* caption;
    } irqLabels[10] = {{"IRQLabel3", 8, "2"},     {"IRQLabel4", 24, "3"},
                       {"IRQLabel5", 44, "4"},    {"IRQLabel6", 62, "5"},
                       {"IRQLabel7", 80, "6"},    {"IRQLabel9", 98, "7"},
                       {"IRQLabel10", 116, "10"}, {"IRQLabel11", 134, "11"},
                       {"IRQLabel12", 152, "12"}, {"IRQLabel14", 170, "15"}};
    for (int i = 0; i < 10; ++i) {
        IRQ[i] = makeJumper(IRQPanel, QStringLiteral("IRQ%1").arg(i), 8 + 18 * i, 24, false);
        IRQ[i]->OnClick = [this](QObject* sender) { IRQJumperClick(sender); };
    }
    for (int i = 0; i < 10; ++i)
        IRQLabels[i] = makeLabel(IRQPanel, QLatin1String(irqLabels[i].label),
                                 QLatin1String(irqLabels[i].caption),
                                 QRect(irqLabels[i].labelLeft, 8, 18, 18));

    IRQBox = new QComboBox(IRQPanel);
    IRQBox->setObjectName(QStringLiteral("IRQBox"));
    IRQBox->setGeometry(57, 88, 105, 21);
    IRQBox->setEditable(true);
    // Typed text is what the user typed: no completion, and Enter never adds an item.
    IRQBox->setInsertPolicy(QComboBox::NoInsert);
    IRQBox->setCompleter(nullptr);
    IRQBox->addItems({QStringLiteral("None"), QStringLiteral("IRQ2"), QStringLiteral("IRQ3"),
                      QStringLiteral("IRQ4"), QStringLiteral("IRQ5"), QStringLiteral("IRQ6"),
                      QStringLiteral("IRQ7"), QStringLiteral("IRQ10"), QStringLiteral("IRQ11"),
                      QStringLiteral("IRQ12"), QStringLiteral("IRQ15")});
    IRQBox->setCurrentIndex(-1); // starts with no item and empty text

    // The jumper table and the tags are bound here, once, so they are in place before any
    // click or choice whatever the order of events.
    for (int k = 1; k <= 10; ++k) {
        IRQJumpers[k - 1] = IRQ[k - 1];
        SetTag(IRQJumpers[k - 1], k);
    }

    // IRQBoxChange follows the user's changes only: a choice from the list (by pointer, arrow
    // keys or wheel, all reported as activated) and typing in the edit part. The index set
    // from code (IRQPanelEnter, IRQJumperClick) does not run it.
    connect(IRQBox, &QComboBox::activated, this,
            guarded(this, [this](int) { IRQBoxChange(IRQBox); }));
    connect(IRQBox->lineEdit(), &QLineEdit::textEdited, this,
            guarded(this, [this](const QString& text) {
                // Typed text selects the item it names (in either case) and nothing otherwise;
                // the text stays as typed.
                const int index = IRQBox->findText(text, Qt::MatchFixedString);
                if (index != IRQBox->currentIndex()) {
                    QLineEdit* edit = IRQBox->lineEdit();
                    const int cursor = edit->cursorPosition();
                    IRQBox->setCurrentIndex(index);
                    edit->setText(text);
                    edit->setCursorPosition(cursor);
                }
                IRQBoxChange(IRQBox);
            }));
    IRQPanel->OnEnter = [this](QObject* sender) { IRQPanelEnter(sender); };

    // Base address: five jumpers for A9 (left) to A5 under their labels, the edit box and the
    // feedback of the address the jumpers really give.
    BaseLabel9 = makeLabel(BasePanel, QStringLiteral("BaseLabel9"), QStringLiteral("A9"),
                           QRect(42, 16, 18, 18));
    BaseLabel8 = makeLabel(BasePanel, QStringLiteral("BaseLabel8"), QStringLiteral("A8"),
                           QRect(61, 16, 18, 18));
    BaseLabel7 = makeLabel(BasePanel, QStringLiteral("BaseLabel7"), QStringLiteral("A7"),
                           QRect(80, 16, 18, 18));
    BaseLabel6 = makeLabel(BasePanel, QStringLiteral("BaseLabel6"), QStringLiteral("A6"),
                           QRect(99, 16, 18, 18));
    BaseLabel5 = makeLabel(BasePanel, QStringLiteral("BaseLabel5"), QStringLiteral("A5"),
                           QRect(117, 16, 18, 18));
    BaseJumper9 = makeJumper(BasePanel, QStringLiteral("BaseJumper9"), 43, 40, false);
    BaseJumper8 = makeJumper(BasePanel, QStringLiteral("BaseJumper8"), 61, 40, false);
    BaseJumper7 = makeJumper(BasePanel, QStringLiteral("BaseJumper7"), 80, 40, true);
    BaseJumper6 = makeJumper(BasePanel, QStringLiteral("BaseJumper6"), 99, 40, true);
    BaseJumper5 = makeJumper(BasePanel, QStringLiteral("BaseJumper5"), 118, 40, true);
    for (TTwoJumper* jumper : {BaseJumper9, BaseJumper8, BaseJumper7, BaseJumper6, BaseJumper5})
        jumper->OnClick = [this](QObject* sender) { BaseJumperClick(sender); };

    BaseEdit = new QLineEdit(QStringLiteral("300"), BasePanel); // agrees with the jumpers above
    BaseEdit->setObjectName(QStringLiteral("BaseEdit"));
    BaseEdit->setGeometry(40, 88, 57, 21);
    BaseLabelFeedback = makeLabel(BasePanel, QStringLiteral("BaseLabelFeedback"), QString(),
                                  QRect(104, 88, 65, 17), Qt::AlignTop);

    // Every change of the text counts, typed, pasted or set from code.
    connect(BaseEdit, &QLineEdit::textChanged, this,
            guarded(this, [this](const QString&) { BaseEditChange(BaseEdit); }));
    new TKeyPressFilter(BaseEdit, [this](QChar& key) { BaseEditKeyPress(BaseEdit, key); });
}

namespace {

// The jumper of address bit n (5 to 9).
TTwoJumper* baseJumper(const TMainForm& form, int n)
{
    const std::array<TTwoJumper*, 5> jumpers{form.BaseJumper5, form.BaseJumper6, form.BaseJumper7,
                                             form.BaseJumper8, form.BaseJumper9};
    return jumpers[n - 5];
}

} // namespace

void TMainForm::BaseEditKeyPress(QObject*, QChar& Key)
{
    const char16_t c = Key.unicode();
    if (c == u'\b' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
        return;
    if (c >= u'a' && c <= u'f')
        Key = QChar(c - u'a' + u'A');
    else
        Key = QChar();
}

void TMainForm::BaseEditChange(QObject*)
{
    const std::optional<std::uint32_t> value = readHex32(BaseEdit->text());
    if (!value) {
        // Unreadable text is shown by the box alone: it takes its panel's colour.
        const auto* panel = qobject_cast<const TCustomPanel*>(BaseEdit->parentWidget());
        setEditColor(BaseEdit, panel ? panel->Color() : clBtnFace);
        return;
    }
    const std::uint32_t v = *value;
    const std::uint32_t s = v & kxenc8::SettableAddressBits;
    BaseLabelFeedback->setText(v != s ? QStringLiteral("Actual: ") + IntToHex(s, 1) : QString());
    for (int n = 5; n <= 9; ++n)
        baseJumper(*this, n)->SetClosed(((v >> n) & 1) == 0); // an installed jumper is a 0 bit
    setEditColor(BaseEdit, clWindow);
}

void TMainForm::BaseJumperClick(QObject*)
{
    std::uint32_t v = 0;
    for (int n = 5; n <= 9; ++n)
        if (!baseJumper(*this, n)->Closed())
            v += 1u << n;
    BaseEdit->setText(IntToHex(v, 1)); // runs BaseEditChange
}

void TMainForm::IRQPanelEnter(QObject*)
{
    // The popup focuses the panel when it first shows it: no level is chosen yet, and all
    // jumpers are open. A later entry (back from the popup's buttons or memo) keeps the
    // current choice, so the box and the jumpers always agree.
    if (m_irqPanelEntered)
        return;
    m_irqPanelEntered = true;
    IRQBox->setCurrentIndex(0);
}

void TMainForm::IRQBoxChange(QObject*)
{
    const int index = IRQBox->currentIndex(); // -1 (nothing) and 0 ("None") close no jumper
    for (int k = 1; k <= 10; ++k)
        IRQJumpers[k - 1]->SetClosed(k == index);
}

void TMainForm::IRQJumperClick(QObject* Sender)
{
    const auto* jumper = qobject_cast<const TTwoJumper*>(Sender);
    if (!jumper)
        return;
    IRQBox->setCurrentIndex(jumper->Closed() ? Tag(jumper) : 0);
    IRQBoxChange(Sender);
}
