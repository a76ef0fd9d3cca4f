#pragma once

#include <QFont>
#include <QList>
#include <QStringList>
#include <functional>

class QWidget;

// The window's fonts and the test that every caption fits its place. The window is laid
// out in fixed places for "MS Sans Serif" at 11 pixels; where that font is missing, the
// closest sans-serif font that keeps every caption in its place is chosen instead.
namespace brevast::ui {

// The general fonts to try, best first: "MS Sans Serif" where installed, then the
// system's sans-serif font, then narrower faces and smaller sizes of them.
QList<QFont> generalFontCandidates();
// The fixed-pitch fonts to try, best first: "Lucida Console" where installed, else the
// system's fixed font, at 12 pixels and then smaller.
QList<QFont> fixedFontCandidates();

// Labels that size themselves to their text (all but those marked fixedSize) take the size
// of their text.
void sizeLabelsToText(QWidget& root);

// Whether the control's caption fits its place: a label that does not run into the next
// control of its row or out of its parent, a wrapped label whose text has the room it needs,
// a button, check box or group box whose caption is no wider than the control, a list
// entry no wider than its drop-down list, a fixed-pitch field that shows its whole line.
bool fitsItsPlace(const QWidget& widget);

// No control under `root` has a caption out of place (see fitsItsPlace); told at the first
// that has.
bool allCaptionsFit(const QWidget& root);

// The names of the controls under `root` whose caption does not fit its place: a label
// running into the next control of its row or out of its parent, a wrapped label whose
// text needs more room than it has, a button, check box or group box whose caption is
// wider than the control, a list entry wider than its drop-down list.
QStringList captionsOutOfPlace(const QWidget& root);

} // namespace brevast::ui
