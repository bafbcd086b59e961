#include "SetupCtrlsPlugin.h"

#include <QTimer>

#include "BoardHighlight.h"
#include "BoardImage.h"
#include "HighlightQuestions.h"
#include "PluginIcons.h"
#include "RadioPanel.h"
#include "TwoJumper.h"
#include "WidgetPlugin.h"

namespace {

QWidget* makeBoardImage(QWidget* parent, bool designing)
{
    auto* image = new TBoardImage(parent);
    image->SetDesigning(designing);
    return image;
}

QWidget* makeHighlight(QWidget* parent, bool designing)
{
    auto* highlight = new TBoardHighlight(parent);
    highlight->SetDesigning(designing);
    if (designing) {
        // Designer builds a saved form synchronously, setting each property as it goes; the
        // panel assignments met there are loading, not the designer's own changes, so they ask
        // nothing. The designer's own changes come later, from the event loop.
        highlight->SetLoading(true);
        QTimer::singleShot(0, highlight, [highlight] { highlight->SetLoading(false); });
        new THighlightQuestions(highlight);
    }
    return highlight;
}

QWidget* makeRadioPanel(QWidget* parent, bool designing)
{
    auto* panel = new TRadioPanel(parent);
    // At run time a panel waits hidden for its popup; on the designer's form it must be seen
    // to be laid out.
    if (designing)
        panel->setVisible(true);
    return panel;
}

QWidget* makeJumper(QWidget* parent, bool)
{
    return new TTwoJumper(parent);
}

} // namespace

TSetupCtrlsPlugin::TSetupCtrlsPlugin(QObject* parent) : QObject(parent)
{
    const TWidgetDescription descriptions[] = {
        {QStringLiteral("TBoardImage"), QStringLiteral("BoardImage"),
         QStringLiteral("Card photograph"),
         QStringLiteral("The photograph of the card. Place the highlights on it; at run time it "
                        "centres itself in its window."),
         QSize(105, 105), true, boardImageIcon, makeBoardImage},
        {QStringLiteral("TBoardHighlight"), QStringLiteral("BoardHighlight"),
         QStringLiteral("Highlight over an area of the card"),
         QStringLiteral("A ring over one area of the card photograph. Place it on a board image; "
                        "pointing at it at run time opens a popup with its radio panel. "
                        "Highlights with equal Title and HighlightType are linked."),
         QSize(65, 65), false, highlightIcon, makeHighlight},
        {QStringLiteral("TRadioPanel"), QStringLiteral("RadioPanel"),
         QStringLiteral("Option panel shown in a highlight's popup"),
         QStringLiteral("The jumpers, labels and boxes of one area of the card. Hidden at run "
                        "time until a highlight's popup shows it; with RadioEnabled its jumpers "
                        "act as radio buttons."),
         QSize(194, 100), true, radioPanelIcon, makeRadioPanel},
        {QStringLiteral("TTwoJumper"), QStringLiteral("TwoJumper"),
         QStringLiteral("Two-pin jumper"),
         QStringLiteral("A two-pin jumper of the card, open or closed (installed). A click "
                        "toggles it at run time."),
         QSize(34, 18), false, jumperIcon, makeJumper},
    };
    for (const TWidgetDescription& d : descriptions)
        m_widgets.append(new TWidgetPlugin(d, this));
}
