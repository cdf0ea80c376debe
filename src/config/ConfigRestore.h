#pragma once
// Saving, comparing and restoring a module's configuration over its session.
//
//   TConfigRead now = co_await ReadConfiguration(session, false);   // a read-all
//   if (now.Answered) SaveConfigFile(path, now.Config, &why);
//
//   TRestoreResult r = co_await RestoreConfiguration(session, file, {});
//   // r.Status: Identical, Restored, NotLanded, Refused, NoAnswer ...
//
// Each is a task that ends once the module has answered (or its requests
// have timed out); the event loop runs meanwhile. The session must outlive
// the task (its death cancels a task that waits on it); its link must be up.
// Writes go through the same path as the grid's (SessionWrites): one function
// code 16 request per row or block, validated by the codecs first.

#include <QList>
#include <QString>
#include <QStringList>

#include "config/ConfigFile.h"
#include "device/DeviceSession.h"
#include "util/Task.h"

namespace kvtio {

struct TConfigRead {
    TConfigFile Config;
    bool Answered = false;  // every request of the read-all was answered
    int Failed = 0;         // requests not answered (time-outs, errors, lost link)
};
// A read-all of the session's module and its configuration. Password rows are
// taken only with includeSecrets.
TTask<TConfigRead> ReadConfiguration(TDeviceSession& session, bool includeSecrets);

struct TRestoreOptions {
    bool DryRun = false;        // compare and list, write nothing
    bool WithIdentity = false;  // write the identity rows too
    bool WithSecrets = false;   // write the password rows the file holds
};

enum class TRestoreStatus {
    Identical,   // the module held the file's values already
    Restored,    // written, and the read-back shows every value
    WouldWrite,  // dry run: these differences would be written
    NotLanded,   // written, but the read-back still differs
    Refused,     // the file does not fit the module: nothing was written
    NoAnswer     // the module did not answer the read-all
};
QString RestoreStatusWord(TRestoreStatus s);

struct TRestoreResult {
    TRestoreStatus Status = TRestoreStatus::Refused;
    QStringList Reasons;                     // Refused: why
    QList<TConfigDifference> Differences;    // file against the module before writing
    QList<TConfigDifference> Remaining;      // after the read-back: what did not land
    int Written = 0;                         // write requests answered
    int WriteFailures = 0;                   // write requests not answered
};

// The comparison options of a restore: a file against a module, identity and
// password rows as the options say.
TCompareOptions RestoreCompareOptions(const TRestoreOptions& options);

// Validates the file against the session's model, reads the module, writes
// only what differs (identity rows last, so that a new module address applies
// from the read-back on), reads everything again and lists what did not land.
TTask<TRestoreResult> RestoreConfiguration(TDeviceSession& session, TConfigFile file, TRestoreOptions options);

}  // namespace kvtio
