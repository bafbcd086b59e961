#pragma once

class QLabel;
class TForm1;

// What a screen reader says for CounterDemo's window. The labels over the controls are laid
// out by place, not tied to them, so each control is named here from the text a sighted user
// reads beside it, with its channel ("Channel 3 Multiplier"). The dials, painted by the window,
// get an interface of their own: a dial named "Channel N position" whose value is the count,
// with "full scale" while the face is red. Called once by the window after it is built.
void nameDemoControls(TForm1& form);

// The flags label reads its text; empty, it says the flags have not been read yet. Call
// whenever the label's text is set.
void nameFlagLabel(QLabel* label);
