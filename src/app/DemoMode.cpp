/*
 * Parses the demo-mode arguments and runs the kvtio-sim simulator as a child process for a demo
 * run. TDemoSimulator::start launches it with a pty and TCP port 0, then reads its stdout line by
 * line. The first line is taken as the pty path, a tcp HOST:PORT line gives the address, and ready
 * ends the wait. stop terminates the process, or kills it if it does not end, and runs from start
 * and the destructor too. TStoredDeviceChoice copies the stored model, transducers, device id and
 * TCP port back into a session context.
 */
#include "app/DemoMode.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include "device/ModelProfile.h"
#include "platform/Platform.h"
#include "platform/ChildProcess.h"

namespace kvtio {

int ParseModelArgument(const QString& text) {
    return ModelCodeFromText(text);
}

bool ParseSensorLetters(const QString& text, std::array<bool, 4>& eletric, std::array<bool, 4>& voltage) {
    const QStringList parts = text.split(QLatin1Char(','));
    // Exactly four comma-separated fields are required, so A,V and A,V,-,V,A both fail.
    if (parts.size() != 4) return false;
    std::array<bool, 4> e{}, v{};
    for (int k = 0; k < 4; ++k) {
        // Letters are trimmed and upper-cased, so " a, v ,-,V" parses as channel 1 current, 2
        // voltage, 3 none and 4 voltage.
        const QString p = parts[k].trimmed().toUpper();
        if (p == QLatin1String("A")) e[k] = true;
        else if (p == QLatin1String("V")) v[k] = true;
        else if (p != QLatin1String("-")) return false;
    }
    // The outputs are written only after all four fields parsed, so a failed parse leaves them as
    // they were.
    eletric = e;
    voltage = v;
    return true;
}

QString SensorLetters(const std::array<bool, 4>& eletric, const std::array<bool, 4>& voltage) {
    QStringList parts;
    for (int k = 0; k < 4; ++k)
        parts << (eletric[k] ? QStringLiteral("A") : voltage[k] ? QStringLiteral("V") : QStringLiteral("-"));
    return parts.join(QLatin1Char(','));
}

bool ParseDemoOptions(const QStringList& args, TDemoOptions& out, QString* error) {
    TDemoOptions o;
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Records that a demo-only option was seen, so it can be rejected below when --demo is absent.
    bool demoOnly = false;  // --model / --sensors given
    // Arguments that do not start with a dash are skipped without error.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--demo")) {
            o.Enabled = true;
        } else if (a == QLatin1String("--select")) {
            o.Select = true;
            demoOnly = true;
        } else if (a == QLatin1String("--model") || a.startsWith(QLatin1String("--model="))) {
            QString v;
            // section takes everything after the first equals sign, so --model=13 gives 13.
            // Without an equals sign, the next argument is consumed as the value.
            if (a.contains(QLatin1Char('='))) v = a.section(QLatin1Char('='), 1);
            else if (i + 1 < args.size()) v = args[++i];
            else return fail(QStringLiteral("--model needs a model code (%1) or name").arg(ModelCodeRange(QStringLiteral(".."))));
            o.Model = ParseModelArgument(v);
            // ParseModelArgument returns 0 for any text it does not recognise.
            if (o.Model == 0) return fail(QStringLiteral("unknown model: %1").arg(v));
            demoOnly = true;
        } else if (a == QLatin1String("--sensors") || a.startsWith(QLatin1String("--sensors="))) {
            QString v;
            if (a.contains(QLatin1Char('='))) v = a.section(QLatin1Char('='), 1);
            else if (i + 1 < args.size()) v = args[++i];
            else return fail(QStringLiteral("--sensors needs four of A, V or - (A,V,-,V)"));
            std::array<bool, 4> e{}, vv{};
            if (!ParseSensorLetters(v, e, vv))
                return fail(QStringLiteral("--sensors takes four of A, V or - separated by commas (A,V,-,V)"));
            // Stored upper-cased with spaces removed, so "a, v,-,v" becomes A,V,-,V.
            o.Sensors = v.toUpper().remove(QLatin1Char(' '));
            demoOnly = true;
        } else if (a.startsWith(QLatin1Char('-'))) {
            // Qt's own options (-platform, -style ...) are taken by QApplication first.
            return fail(QStringLiteral("unknown option: %1").arg(a));
        }
    }
    // --select, --model and --sensors are accepted only together with --demo, wherever --demo
    // appears among the arguments.
    if (demoOnly && !o.Enabled) return fail(QStringLiteral("--model, --sensors and --select belong to --demo"));
    // out is assigned only on success, so a failed parse leaves the caller's options untouched.
    out = o;
    return true;
}

TDemoSimulator::TDemoSimulator(QObject* parent) : QObject(parent) {}

TDemoSimulator::~TDemoSimulator() { stop(); }

QString TDemoSimulator::simulatorPath() {
    return QFileInfo(CurrentExecutablePath()).absolutePath() + QStringLiteral("/kvtio-sim");
}

bool TDemoSimulator::start(int model, const QString& sensorLetters, int timeoutMs) {
    // Calling start again first ends any simulator started earlier.
    stop();
    error_.clear();
    const QString program = simulatorPath();
    if (!QFileInfo(program).isExecutable()) {
        error_ = QStringLiteral("the simulator %1 is missing").arg(program);
        return false;
    }
    proc_ = std::make_unique<QProcess>();
    proc_->setProgram(program);
    QStringList args{QStringLiteral("--model"), QString::number(model), QStringLiteral("--pty"),
                     QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")};
    if (!sensorLetters.isEmpty()) args << QStringLiteral("--sensors") << sensorLetters;
    proc_->setArguments(args);
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    // Only stdout is read; stderr goes to the null device so it cannot fill a pipe.
    proc_->setStandardErrorFile(QProcess::nullDevice());
    // The simulator must not outlive the program, even when the program is killed.
    EndChildWithParent(*proc_);
    proc_->start();
    if (!proc_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("the simulator did not start: %1").arg(proc_->errorString());
        proc_.reset();
        return false;
    }
    QByteArray buf;
    // A single deadline bounds the wait for all lines together; it starts after the separate
    // waitForStarted wait.
    const QDeadlineTimer deadline(timeoutMs);
    bool first = true;
    for (;;) {
        while (!buf.contains('\n')) {
            if (deadline.hasExpired() || proc_->state() != QProcess::Running) {
                error_ = QStringLiteral("the simulator did not get ready");
                stop();
                return false;
            }
            // Waits at most the time left, but at least 1 ms; the loop then checks the deadline
            // and the process state again.
            proc_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            buf += proc_->readAllStandardOutput();
        }
        const int nl = int(buf.indexOf('\n'));
        const QString line = QString::fromUtf8(buf.left(nl)).trimmed();
        buf.remove(0, nl + 1);
        if (first) {
            // The first line is taken as the pty path, whatever it says.
            ptyPath_ = line;
            first = false;
        } else if (line.startsWith(QLatin1String("tcp "))) {
            const QString hostPort = line.mid(4);
            const int colon = int(hostPort.lastIndexOf(QLatin1Char(':')));
            tcpHost_ = hostPort.left(colon);
            tcpPort_ = quint16(hostPort.mid(colon + 1).toUInt());
        } else if (line == QLatin1String("ready")) {
            break;
        }
    }
    // Later output (none is expected) must not fill the pipe.
    QProcess* p = proc_.get();
    // Later stdout is read and discarded as it arrives.
    connect(p, &QProcess::readyReadStandardOutput, this, [p] { p->readAllStandardOutput(); });
    // Reaching ready is not enough: start succeeds only when a pty path was read and the TCP port
    // is nonzero.
    return !ptyPath_.isEmpty() && tcpPort_ != 0;
}

void TDemoSimulator::stop() {
    if (!proc_) return;
    // terminate is tried first; if the process has not ended after 3000 ms it is killed, with
    // another 3000 ms wait.
    if (proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(3000)) {
            proc_->kill();
            proc_->waitForFinished(3000);
        }
    }
    proc_.reset();
}

bool TDemoSimulator::running() const { return proc_ && proc_->state() == QProcess::Running; }

// Returns 0 when no simulator process exists.
qint64 TDemoSimulator::pid() const { return proc_ ? proc_->processId() : 0; }

}  // namespace kvtio

namespace kvtio {

void TStoredDeviceChoice::restoreInto(TSessionContext& ctx) const {
    // Only these five device-choice fields are copied; the other fields of ctx keep their current
    // values.
    ctx.ProductType = Stored.ProductType;
    ctx.IsEletric = Stored.IsEletric;
    ctx.IsVoltage = Stored.IsVoltage;
    ctx.DevId = Stored.DevId;
    ctx.NetPort = Stored.NetPort;
}

}  // namespace kvtio
