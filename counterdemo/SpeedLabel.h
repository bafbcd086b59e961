#pragma once

#include <QLabel>

// A channel's speed label. It takes the width of its text as an auto-size label does, but it
// only ever grows and keeps a fixed size in between: a label whose size may change asks its
// parent for a new layout with every new text, and the speeds change ten times a second.
class SpeedLabel : public QLabel
{
    Q_OBJECT
public:
    // Starts width pixels wide, or as wide as its text when that is wider.
    SpeedLabel(const QString& text, int width, QWidget* parent);

    // Shows a speed as FloatToStr writes it (digits, the decimal separator, an exponent, INF
    // or NAN). Unchanged text does nothing. A text wider than the label widens it (repaints,
    // raises the label over the controls it now reaches into, and widens the window when the
    // label would pass its right edge); a narrower one leaves the width as it is.
    void showSpeed(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Widens the label when its text is wider than it.
    void growToText();
    void growTo(int width);
    // The widest character a speed text can hold, in the label's font.
    int m_widestChar = 0;
};
