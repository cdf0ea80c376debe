#pragma once
// One module's work, shared by kvtio-cli and the window's Modules page:
// opening a session onto a job target, reading the module's identity,
// setting its clock and reading it back, restarting it, comparing its
// configuration with a file and restoring a file. Each is a task (util/Task.h)
// over a session; TModuleOpTask wraps them for the job runner.
//
//   TDeviceSession s;
//   if (const QString why = co_await OpenModuleSession(s, target, link); !why.isEmpty()) ...
//   const TModuleIdentity id = co_await ReadModuleIdentity(s, target.DeviceId);
//
//   runner.start(targets, [&](int, const TJobTarget& t) {
//       return std::make_unique<TModuleOpTask>(t, TModuleOpOptions{TModuleOp::Identity, link});
//   });

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "config/ConfigRestore.h"
#include "device/DeviceSession.h"
#include "jobs/JobRunner.h"
#include "jobs/JobTargets.h"
#include "transport/SerialSettings.h"
#include "util/Task.h"

namespace kvtio {

class MemoryLogPane;

// How a module is reached besides what its target names.
struct TModuleLinkOptions {
    // The serial line's settings (a target on a serial line).
    quint32 Baud = 9600;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
    int DefaultModel = 0;          // the model when the target names none (0: the first model)
    QString DefaultSensors;        // "V,V,-,-" when the target names none (empty: every channel a voltmeter)
    int DelaySendMs = 10;          // pause after each reply
    int RequestTimeoutMs = 0;      // a request is given up after this long (0: the master's own)
    int ConnectWaitMs = 5000;      // a TCP connection must be up within this long
    int Language = 0;              // the locale id the session's texts follow
};

// Sets the session up for target (model, transducers, pacing) without
// touching a link; the reason when it cannot (an unknown model).
QString PrepareModuleSession(TDeviceSession& session, const TJobTarget& target, const TModuleLinkOptions& options);
// Prepares the session and opens its link: the serial line with the given
// settings, or the TCP connection to host:port. Empty when the link is up,
// else why not ("cannot connect to 10.0.0.5:28899: no answer").
// Ends once every request has ended (answered, refused, timed out, lost);
// the number answered.
TTask<int> AwaitRequests(QList<TModbusRequest*> requests);

TTask<QString> OpenModuleSession(TDeviceSession& session, TJobTarget target, TModuleLinkOptions options);

// What a module tells of itself.
struct TModuleIdentity {
    QString Name;          // device name
    QString Firmware;      // software version
    QString Hardware;      // hardware version
    QString Mac;           // as the module tells it
    QString Clock;         // "2019-12-04 09:56:45 3"
    int ModuleAddress = -1;  // the module address row, -1 when not read
    int Requested = 0;     // read requests queued
    int Answered = 0;      // of them answered
    bool complete() const { return Requested > 0 && Answered == Requested; }
};
// Reads the header blocks (name, versions, MAC, clock) and the module
// address row of the module at devId; the session's link must be up.
TTask<TModuleIdentity> ReadModuleIdentity(TDeviceSession& session, int devId);

// A clock read back after setting it.
struct TClockCheck {
    bool HasClock = false;  // the model has a clock block
    bool Queued = false;    // the read went out
    QString Reads;          // what the module's clock reads ("" when nothing came)
    qint64 DriftS = -1;     // seconds between the clock and the time set plus the time since; -1 unread
    bool ok(int toleranceS = 3) const { return DriftS >= 0 && DriftS <= toleranceS; }
};
// Reads the clock of the module at devId and compares it with set (the time
// written) moved on by what since measured from the write.
TTask<TClockCheck> CheckModuleClock(TDeviceSession& session, int devId, QDateTime set, QElapsedTimer since);

enum class TModuleOp { Identity, SetClock, Restart, Diff, Restore };
// "identity", "set-clock", "restart", "diff", "restore".
QString ModuleOpWord(TModuleOp op);

struct TModuleOpOptions {
    TModuleOpOptions() = default;
    TModuleOpOptions(TModuleOp op, TModuleLinkOptions link) : Op(op), Link(std::move(link)) {}

    TModuleOp Op = TModuleOp::Identity;
    TModuleLinkOptions Link;
    std::optional<TConfigFile> File;  // Diff and Restore
    TRestoreOptions Restore;          // Restore (and what Diff compares)
    QDateTime ClockTime;              // SetClock: the time to set; invalid: the computer's at sending
};

// One module's operation as a job runner's task. The result names the
// outcome (ok, failed, unreachable, refused, skipped) with its reason and
// what was read of the module on the way.
class TModuleOpTask : public TJobTask {
    Q_OBJECT
public:
    TModuleOpTask(TJobTarget target, TModuleOpOptions options, QObject* parent = nullptr);
    ~TModuleOpTask() override;

    void start() override;
    // The request under way ends first (answered or timed out); then the
    // module is left where it is and the task ends skipped.
    void cancel() override;

    // Diff and Restore: the file against the module before anything was
    // written; Restore: what did not land.
    const QList<TConfigDifference>& differences() const { return differences_; }
    const QList<TConfigDifference>& remaining() const { return remaining_; }
    const TJobResult& result() const { return result_; }
    TDeviceSession& session() { return *session_; }

private:
    TTask<> run();
    TTask<> identity();
    TTask<> setClock();
    TTask<> restart();
    TTask<> diff();
    TTask<> restore();
    void note(TJobOutcome outcome, const QString& reason);
    // Refused when the module answered with exceptions, else unreachable
    // when it answered nothing, else failed.
    void noteNotAnswered(const QString& what);
    void noteIdentity(const QJsonObject& identity);
    // Ends once the request has ended; true when it was answered.
    TTask<bool> awaitRequest(TModbusRequest* r);

    TJobTarget target_;
    TModuleOpOptions options_;
    std::unique_ptr<MemoryLogPane> pane_;
    std::unique_ptr<TDeviceSession> session_;
    QHash<TRequestOutcome, int> outcomes_;
    int ended_ = 0;
    TJobResult result_;
    QList<TConfigDifference> differences_;
    QList<TConfigDifference> remaining_;
    TTask<> task_;
    bool cancelling_ = false;
    bool cancelledEarly_ = false;
    bool done_ = false;
};

}  // namespace kvtio
