#pragma once
// The flag images of the language menu, drawn by the program itself: one per
// locale id the program meets (1028, 1031, 1033, 1036, 1049, 2052, 2070,
// 3082) and a neutral flag (a globe on grey) for any other.
//
// Flags are painted, never scaled from a bitmap: an icon renders each size it
// is asked for at the device pixel ratio of the screen, stripe edges on whole
// device pixels, so they stay crisp at 1x, 2x and fractional ratios. Every
// flag is drawn at 3:2, centred in a square icon, with a faint outline so that
// white fields show on light and dark menus alike.

#include <QIcon>
#include <QList>
#include <QString>

class QPainter;
class QRect;

namespace kvtio {

// The locale ids that have a flag of their own, in ascending order.
QList<int> FlagLocaleIds();
bool HasFlag(int localeId);

// The locale id of a flag image name: "_" followed by a decimal id ("_2052");
// false for anything else ("2052", "_", "_20x", "_-1").
bool LocaleIdFromFlagName(const QString& flagName, int* localeId);

// Paints the flag of localeId (the neutral flag when it has none) filling the
// rectangle, which the caller gives in the painter's coordinates; edges are
// laid on whole device pixels of the painter's device.
void PaintFlag(QPainter& painter, const QRect& rect, int localeId);

// A scalable icon of the flag of localeId; the neutral flag when the id has
// none. The icon's disabled form is grey.
QIcon FlagIcon(int localeId);
// By image name ("_1031"); the neutral flag for a name without a flag.
QIcon FlagIcon(const QString& flagName);
QIcon NeutralFlagIcon();

}  // namespace kvtio
