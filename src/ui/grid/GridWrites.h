#pragma once
// Writes from the parameter grid: an editor committed by the user (Enter, or
// leaving a changed editor) becomes the row's write through the session. A
// write the module acknowledged leaves the editor as it is; one that was
// refused by validation, answered with an exception, timed out or lost its
// link marks the editor (red) until the next value read from the module.
//
// One call installs it on the main window's grid:
//
//   InstallGridWrites(cxVerticalGridParams, session);

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "config/ParamWrite.h"
#include "modbus/ModbusMaster.h"

namespace kvtio {

class ParamGrid;
class TDeviceSession;

class TGridWrites : public QObject {
    Q_OBJECT
public:
    // Both outlive this object (it is a child of the grid).
    TGridWrites(ParamGrid* grid, TDeviceSession* session);

    // The editor values of a row as the write takes them: a combo box with
    // nothing chosen holds no value; a line edit's text (empty too) is one.
    static TEditorValues editorValues(const ParamGrid& grid, const QString& row);

    // The committed edit of one editor (the grid's editCommitted).
    void commit(const QString& row, int editor);

signals:
    // A committed edit has ended: Answered (it landed), or why it did not
    // (Exception, TimedOut, Cancelled, LinkLost); a value refused before
    // sending ends at once with refused set.
    void writeEnded(const QString& row, int editor, kvtio::TRequestOutcome outcome, bool refused);

private:
    void send(const QString& row, int editor, quint64 generation);
    void ended(const QString& row, int editor, quint64 generation, TRequestOutcome outcome, bool refused,
               const QString& reason = QString());

    QPointer<ParamGrid> grid_;
    QPointer<TDeviceSession> session_;
    // The newest commit of each editor: an older write that ends late never
    // marks an editor the user has committed again since.
    QHash<QString, quint64> generation_;
    quint64 next_ = 0;
};

TGridWrites* InstallGridWrites(ParamGrid* grid, TDeviceSession* session);

}  // namespace kvtio
