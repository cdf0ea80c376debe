#include "ui/grid/GridWrites.h"

#include <QComboBox>
#include <QStringList>

#include "config/SessionWrites.h"
#include "i18n/MessageTable.h"
#include "device/DeviceSession.h"
#include "ui/grid/ParamGrid.h"

namespace kvtio {

namespace {

QString editorKey(const QString& row, int editor) {
    return row + QLatin1Char('#') + QString::number(editor);
}

}  // namespace

TGridWrites::TGridWrites(ParamGrid* grid, TDeviceSession* session)
    : QObject(grid), grid_(grid), session_(session) {
    setObjectName(QStringLiteral("GridWrites"));
    connect(grid, &ParamGrid::editCommitted, this,
            [this](const QString& row, int editor, const QString&) { commit(row, editor); });
}

TEditorValues TGridWrites::editorValues(const ParamGrid& grid, const QString& row) {
    TEditorValues v;
    const int n = std::min(grid.editorCount(row), int(v.size()));
    for (int i = 0; i < n; ++i) {
        const auto* combo = qobject_cast<const QComboBox*>(grid.editor(row, i));
        if (combo && combo->currentIndex() < 0 && combo->currentText().isEmpty()) continue;
        v[i] = grid.value(row, i);
    }
    return v;
}

void TGridWrites::commit(const QString& row, int editor) {
    if (!grid_ || !session_) return;
    const quint64 generation = ++next_;
    generation_[editorKey(row, editor)] = generation;
    // The link first (in network mode this may connect), then the value.
    QPointer<TGridWrites> self(this);
    session_->whenWritable([self, row, editor, generation] {
        if (self) self->send(row, editor, generation);
    });
}

void TGridWrites::send(const QString& row, int editor, quint64 generation) {
    if (!grid_ || !session_) return;
    TEncoded why;
    TModbusRequest* r = WriteGridRow(*session_, row, editorValues(*grid_, row), editor, &why);
    if (r) {
        const QStringList sent = grid_->values(row);
        connect(r, &TModbusRequest::finished, this, [this, r, row, editor, generation, sent] {
            // An exception answer empties the row's first editor; the user
            // sees the value that did not land instead, marked.
            if (r->outcome() == TRequestOutcome::Exception && grid_ &&
                generation_.value(editorKey(row, editor)) == generation)
                for (int i = 0; i < sent.size(); ++i)
                    if (grid_->value(row, i).isEmpty() && !sent[i].isEmpty())
                        grid_->setValue(row, i, sent[i]);
            ended(row, editor, generation, r->outcome(), false);
        });
        return;
    }
    // Refused by validation (its warning is in the log) or by the link (its
    // own warning): either way the value did not land. A row the grid never
    // writes and an empty choice leave the editor alone.
    if (why.Status == TEncodeStatus::Refused || why.Status == TEncodeStatus::Ready)
        ended(row, editor, generation, TRequestOutcome::Cancelled, why.Status == TEncodeStatus::Refused,
              LocalMessage(why.Warning));
}

void TGridWrites::ended(const QString& row, int editor, quint64 generation, TRequestOutcome outcome,
                        bool refused, const QString& reason) {
    if (grid_ && generation_.value(editorKey(row, editor)) == generation)
        grid_->setFailed(row, editor, outcome != TRequestOutcome::Answered, reason);
    emit writeEnded(row, editor, outcome, refused);
}

TGridWrites* InstallGridWrites(ParamGrid* grid, TDeviceSession* session) {
    if (!grid || !session) return nullptr;
    if (auto* existing = grid->findChild<TGridWrites*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new TGridWrites(grid, session);
}

}  // namespace kvtio
