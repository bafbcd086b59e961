#pragma once

// The texts of the setup supporter's windows. Inside SetupCtrls only (not installed).

#include <QByteArray>
#include <QString>

// The help text of the supporter's help window: rich text (8-bit, code page 1252) assembled
// from fixed pieces, the company and card names, and the two optional paragraphs.
QByteArray HelpText(const QString& companyName, const QString& cardName, bool bSeries,
                    bool multiPort, bool cardList);

// The title of the main window's header label: the card with its series and " Settings
// Program" when cards were found (or no card list is kept), else "No <card>[ Series Card] Found".
QString TitleCaption(const QString& cardName, bool bSeries, bool cardsFound);

// The support text: how to reach the maker, two paragraphs separated by an empty line
// (CR LF line breaks). callHow is inserted unchanged after "You can call us ".
QString SupportText(const QString& companyName, const QString& callHow);
