#pragma once
// The one place that knows rich text: a small reader of the RTF subset the help
// text uses, writing straight into a QTextDocument through a QTextCursor.

#include <QByteArray>
#include <QString>

class QTextDocument;

// Fills doc with the rich text (our subset of RTF; 8-bit text, code page 1252).
// Replaces whatever doc held. Never throws on malformed input and always
// terminates: what cannot be understood is skipped, what can is rendered.
void LoadRichText(QTextDocument& doc, const QByteArray& rtf);

// Plain text (a company or card name) as rich-text bytes: code page 1252, with "\", "{" and
// "}" escaped so that the text cannot change the markup around it. Characters the code page
// lacks become "?".
QByteArray RichTextName(const QString& name);
