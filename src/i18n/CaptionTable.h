#pragma once
// The captions of the main window that follow the language: which control (by
// its object name) receives the text of which resource string after every
// translation pass. Kept as data so that the window applies it by name.

#include <QList>
#include <QString>
#include <span>

namespace kvtio {

struct TCaptionAssignment {
    const char* Control;  // object name of the control
    int Editor;           // editor index of a multi-editor grid row; -1: the control's own caption
    const char* ResName;  // resource string
};

// The assignments for every model, those only for product types 17 and 19
// (they override or add to the report texts), and the block applied last.
std::span<const TCaptionAssignment> CaptionTableCommon();
std::span<const TCaptionAssignment> CaptionTableType17And19();
std::span<const TCaptionAssignment> CaptionTableTail();

// Everything TranslationChanged sets for a product type, in order: the common
// block, the block of types 17 and 19 when productType is one of them, the last
// block. A control named twice receives the later text.
QList<TCaptionAssignment> CaptionAssignments(int productType);

struct TCaption {
    QString Control;
    int Editor = -1;
    QString Text;
    bool operator==(const TCaption&) const = default;
};

// The captions the window ends up with for a product type under the current
// language: one entry per (control, editor), holding the last text assigned,
// in the order of first assignment.
QList<TCaption> CurrentCaptions(int productType);

}  // namespace kvtio
