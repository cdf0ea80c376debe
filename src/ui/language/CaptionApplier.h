#pragma once
// Sets the captions that follow the language onto a tree of widgets, by the
// controls' object names: what a window does in its TranslationChanged.
//
// How a name is matched, for a caption of the control itself (editor -1):
//   - a category of a ParamGrid in the tree: its category caption;
//   - every object of the tree with that object name (the root included):
//       QAction: its text; QMenu: its title;
//       a widget with a writable "caption" property (the instruments and the
//         output switch): that property;
//       QToolButton showing an action: the action's text;
//       QAbstractButton (buttons, check boxes, radio buttons): its text;
//       QLabel: its text; QGroupBox: its title;
//       a page of a QTabWidget: its tab text;
//       a widget with a label named NAME + "_Caption" in the tree (a bar's
//         combo box or edit with its caption beside it): that label's text;
//       QLineEdit (or an editable combo box) without such a label: its
//         placeholder text;
//       a window, a tool bar or a dock widget: its window title.
// For an editor caption (editor 0..3): the editor caption of that row in
// every ParamGrid of the tree that has the row.
// Names that nothing in the tree carries are skipped silently: each window
// (and each model) carries only part of the table.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "i18n/CaptionTable.h"

class QObject;
class QWidget;

namespace kvtio {

// Applies captions in order (a control named twice ends with the later
// text). Returns how many (control, editor) pairs found a place.
int ApplyCaptions(QObject* root, const QList<TCaption>& captions);
// The captions of ModelCaptions(productType) under the current language,
// with the hourglass cursor shown meanwhile.
int ApplyCaptions(QObject* root, int productType);

// Labels that show a caption and a value ("Dev Name:ABC", "MCU软件版本:V1.2.3"):
// the values after the caption's colon, by label name (labels showing no
// value are left out), taken before the captions change and put back behind
// the new captions after, so that a language switch keeps what was read.
QHash<QString, QString> LabelValues(QObject* root, const QStringList& names);
void RestoreLabelValues(QObject* root, const QHash<QString, QString>& values);

// Tells the window's other open windows (dialogs, upgrade windows) that the
// language changed: each gets a LanguageChange event.
void NotifyLanguageChange(QWidget* window);

// Debug help for tests: how many (control, editor) pairs of the table for a
// product type have a place in the tree, and which do not.
struct TCaptionCoverage {
    int Total = 0;
    int Found = 0;
    QStringList Missing;  // "name" or "name[editor]"
};
TCaptionCoverage CaptionCoverage(QObject* root, int productType);

// Every text of the tree that a user reads as a caption, keyed by a path of
// object names and the property ("FrmMain/cxGroupBox3:title",
// "cxVerticalGridParams:row cxMultiEditorRowtcpcIP[0]"). Two trees built
// alike and shown in the same language give equal maps.
QMap<QString, QString> CollectCaptions(QObject* root);

}  // namespace kvtio
