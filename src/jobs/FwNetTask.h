#pragma once
// One module's network firmware upgrade as a job runner's task, shared by
// kvtio-cli fw-net and the window's Modules page: the checks (a MAC, this
// computer's address on the module's network, a firmware file of more than
// four bytes), an upgrade server on this computer's ports, and the upgrade
// procedure. Each step's caption, with its countdown, goes out as the task's
// progress; the result is ok, failed (the step that failed, or why the server
// could not start) or refused (what was wrong with the inputs).
//
//   TFwNetOptions o;
//   o.File = "fw.bin"; o.Mac = "00:11:22:33:44:55"; o.DevIp = "10.0.0.5";
//   auto task = std::make_unique<TFwNetTask>(o);   // o.LocalIp empty: found
//   connect(task.get(), &TJobTask::finished, ...);
//   task->start();
//
// An upgrade under way is never broken off (the module would be left without
// firmware): cancel() before the server started ends the task skipped, later
// it only notes that the upgrade ends by itself.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "jobs/JobRunner.h"
#include "log/MemoryLogPane.h"
#include "upgrade/FwUpInterfaces.h"

namespace kvtio {

class TFwUpSvr;
class TFwUpProcedure;

struct TFwNetOptions {
    QString File;
    QString Mac;          // blanks, colons and lower-case digits are fine
    QString DevIp;
    QString LocalIp;      // empty: this computer's address on the module's network
    bool NoCheckMac = false;
    TFwUpPorts Ports;     // the trigger, BOOTP and TFTP ports
    FILE* EchoLog = nullptr;  // the server's log lines also go here as they come
};

// This computer's address on the network of ip (the interface whose network
// holds it); empty when none does.
QString LocalAddressFor(const QString& ip);
// Why a firmware file cannot be served (missing, or four bytes or less: the
// loader takes the file after its four-byte tag); empty when it can.
QString FwNetFileRefusal(const QString& file);
// Why localIp cannot be the server's address; empty when it is one of this
// computer's addresses.
QString FwNetLocalRefusal(const QString& localIp);
// The reason of a server that could not start (without its cause).
QString FwNetServerFailedText();
// The reason of inputs the procedure refuses.
QString FwNetRefusedText();

class TFwNetTask : public TJobTask {
    Q_OBJECT
public:
    enum class TEnd { Running, Refused, ServerFailed, Failed, Ok, Skipped };

    explicit TFwNetTask(TFwNetOptions options, QObject* parent = nullptr);
    ~TFwNetTask() override;

    // Why the upgrade cannot begin (in the order the task checks); empty when
    // it can. Fills in the local address when it was left empty.
    QString refusal();

    void start() override;
    void cancel() override;

    const TJobResult& result() const { return result_; }
    TEnd end() const { return end_; }
    // The server's log: what it sent and received, its warnings.
    const MemoryLogPane& log() const { return pane_; }
    // The warnings of a server that could not start (the ports it could not
    // bind and why).
    QString serverFailure() const { return serverFailure_; }
    const TFwNetOptions& options() const { return options_; }

signals:
    // A step's caption changed (its countdown, its result); error ends the upgrade.
    void stepChanged(int step, const QString& caption, bool error);
    // Once a second while a step waits.
    void countdown(int step, const QString& caption, int secondsLeft);

private:
    void finish(TEnd end, const QString& reason);

    TFwNetOptions options_;
    MemoryLogPane pane_;
    std::shared_ptr<TFwUpSvr> server_;
    std::unique_ptr<TFwUpProcedure> procedure_;
    TJobResult result_;
    TEnd end_ = TEnd::Running;
    QString serverFailure_;
    QString failedStep_;
    bool started_ = false;
    bool starting_ = false;
    bool cancelled_ = false;
};

}  // namespace kvtio
