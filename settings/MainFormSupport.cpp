#include "MainForm.h"

#include <QPointer>

#include "Application.h"
#include "SetupSupporter.h"

void TMainForm::createSupporter()
{
    SetSup = new TSetupSupporter(this);
    SetSup->setObjectName(QStringLiteral("SetSup"));
    SetSup->SetCompanyName(QStringLiteral("Tavix"));
    SetSup->SetCardNameA(QStringLiteral("KX-ENC8"));
    SetSup->SetCallHow(
        QStringLiteral("weekdays between 8:00 AM and 5:00 PM Pacific time at (555) 010-4400"));
    SetSup->ReadChangeButtons(true);
}

void TMainForm::FormCreate(QObject*)
{
    if (!Application())
        return;
    // The supporter builds its label and windows at the first idle moment, once the window
    // is up; the handler unhooks itself.
    const QPointer<TSetupSupporter> supporter(SetSup);
    Application()->SetOnIdle([supporter](QObject* sender, bool& done) {
        if (supporter)
            supporter->FirstIdle(sender, done);
    });
}

// Both windows exist once the supporter has built them; a command before that does nothing.
void TMainForm::Howtousethisprogram1Click(QObject*)
{
    if (SetSup && SetSup->HelpForm())
        SetSup->HelpForm()->Show();
}

void TMainForm::TechnicalSupport1Click(QObject*)
{
    if (SetSup && SetSup->TechForm())
        SetSup->TechForm()->Show();
}
