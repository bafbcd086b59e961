// What a screen reader says for the window's controls: the names a sighted user reads off the
// labels and the picture. The painted controls (jumpers, highlights, picture, panels) describe
// themselves through the library; this file gives the names only the window knows.

#include "BoardImage.h"
#include "MainForm.h"
#include "RadioPanel.h"
#include "TwoJumper.h"

void TMainForm::nameControls()
{
    BoardImage1->setAccessibleName(QStringLiteral("Photograph of the KX-ENC8 card"));
    BoardImage1->setAccessibleDescription(
        QStringLiteral("Its coloured rings are buttons that open how to set each area of the card; "
                       "the Settings and Options menus open the same."));

    BaseEdit->setAccessibleName(QStringLiteral("Base address (hex)"));
    BaseEdit->setAccessibleDescription(
        QStringLiteral("The base address jumpers below follow what is typed here"));

    IRQBox->setAccessibleName(QStringLiteral("Interrupt level"));
    IRQBox->lineEdit()->setAccessibleName(IRQBox->accessibleName());
    // On Linux a screen reader names a combo box by the text it shows ("None") and learns
    // what it chooses only from a label whose buddy it is. The panel shows no such label (its
    // look is the description's), so an unseen one carries the name.
    auto* irqBoxLabel = new QLabel(IRQBox->accessibleName(), IRQPanel);
    irqBoxLabel->setObjectName(QStringLiteral("IRQBoxLabel"));
    irqBoxLabel->hide();
    irqBoxLabel->setBuddy(IRQBox);
    IRQBox->setAccessibleDescription(
        QStringLiteral("The interrupt level jumpers follow the level chosen here"));
    // The labels over these jumpers print the bare level number; "5 jumper" alone says little.
    for (std::size_t i = 0; i < IRQ.size(); ++i)
        IRQ[i]->setAccessibleName(QStringLiteral("IRQ%1 jumper").arg(IRQLabels[i]->text()));
}
