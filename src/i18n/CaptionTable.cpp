/*
 * Serves the caption tables compiled in from CaptionTable.inc and merges them, in the order they
 * are applied, into one caption per control and editor.
 */
#include "i18n/CaptionTable.h"

#include <QHash>
#include <QPair>

#include "i18n/ResStrings.h"

namespace kvtio {

namespace {
#include "i18n/CaptionTable.inc"
}  // namespace

std::span<const TCaptionAssignment> CaptionTableCommon() { return kCaptionsCommon; }
std::span<const TCaptionAssignment> CaptionTableChannelReport() { return kCaptionsChannelReport; }
std::span<const TCaptionAssignment> CaptionTableTail() { return kCaptionsTail; }

QList<TCaptionAssignment> CaptionAssignments(TCaptionSet set) {
    QList<TCaptionAssignment> list;
    for (const TCaptionAssignment& a : CaptionTableCommon()) list.append(a);
    if (set == TCaptionSet::ChannelReport)
        for (const TCaptionAssignment& a : CaptionTableChannelReport()) list.append(a);
    for (const TCaptionAssignment& a : CaptionTableTail()) list.append(a);
    return list;
}

QList<TCaption> CurrentCaptions(TCaptionSet set) {
    QList<TCaption> captions;
    QHash<QPair<QString, int>, qsizetype> where;
    for (const TCaptionAssignment& a : CaptionAssignments(set)) {
        const QString control = QString::fromLatin1(a.Control);
        const QString text = GetResString(a.ResName);
        const auto key = qMakePair(control, a.Editor);
        const auto it = where.constFind(key);
        if (it != where.constEnd()) {
            // A later assignment of the same (control, editor) replaces the text but keeps the
            // first position: the common block and the tail naming one control give one entry, in
            // the common block's place, with the tail's text.
            captions[*it].Text = text;
        } else {
            where.insert(key, captions.size());
            captions.append(TCaption{control, a.Editor, text});
        }
    }
    return captions;
}

}  // namespace kvtio
