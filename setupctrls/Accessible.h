#pragma once

class QWidget;

// What screen readers and other assistive tools learn about the library's painted controls.
// Qt describes its own widgets; the jumpers, highlights, board picture and option panels draw
// themselves and would otherwise be nameless fillers. Their interfaces:
//
// - TTwoJumper: a check box, checked while the jumper is installed (Closed). Named by its
//   accessibleName, else by the label printed over it in its panel ("A9 jumper"). Its toggle
//   action is a click, radio pass and OnClick included.
// - TBoardHighlight: a button named by its title without accelerator marks, described by the
//   lines its popup shows; its press action is a click (opens and pins the popup).
// - TBoardImage: a graphic, "Photograph of the card" unless given an accessibleName.
// - TRadioPanel: a grouping named by the popup that shows it, described by its lines.
//
// Installs the factory of these interfaces; each of the four controls calls it on
// construction, so it is in place before anyone asks. Later calls do nothing.
void installSetupCtrlsAccessibility();

// Tells assistive tools that the checked state of the control changed (a jumper put on or
// taken off), so a listener hears it without moving there.
void announceCheckedChange(QWidget* control);
