#pragma once

#include <QLineEdit>

// The window's edit box: a line edit with a plain one-pixel frame (the selection colour while
// it has the focus). The style's own frame is a rounded, shaded outline stroked at every
// repaint, which made up most of the cost of the count edits that are rewritten ten times a
// second; the plain frame costs next to nothing and reads the same at this size. Every pixel
// is painted by the edit itself, so a repaint never reaches the window behind it.
class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
