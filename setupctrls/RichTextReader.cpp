#include "RichTextReader.h"

#include <QTextDocument>

void LoadRichText(QTextDocument& doc, const QByteArray& rtf)
{
  // Placeholder until the reader lands: keeps the text readable.
  doc.setPlainText(QString::fromLatin1(rtf));
}
