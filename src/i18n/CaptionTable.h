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

// The assignments for every model, those only for the models whose report
// settings go per analog channel (they override or add to the report texts and
// name the registration-packet row their way), and the block applied last.
std::span<const TCaptionAssignment> CaptionTableCommon();
std::span<const TCaptionAssignment> CaptionTableChannelReport();
std::span<const TCaptionAssignment> CaptionTableTail();

// Which blocks a model's window takes (its profile says, device/ModelProfile.h).
enum class TCaptionSet {
    Standard,       // the common block and the last one
    ChannelReport,  // the block of the report settings per channel in between
};

// Everything TranslationChanged sets, in order: the common block, the block of
// the report settings per channel for ChannelReport, the last block. A control
// named twice receives the later text.
QList<TCaptionAssignment> CaptionAssignments(TCaptionSet set);

struct TCaption {
    QString Control;
    int Editor = -1;
    QString Text;
    bool operator==(const TCaption&) const = default;
};

// The captions the window ends up with under the current language: one entry
// per (control, editor), holding the last text assigned, in the order of first
// assignment.
QList<TCaption> CurrentCaptions(TCaptionSet set);

}  // namespace kvtio
