/*
 * Launches the simulator as a child process, reads its stdout line by line and sends its stderr to
 * a temporary file, turning the start-up lines into the pty path, the TCP and UDP endpoints and an
 * optional JSON dump. start() clears all parsed state and then pulls lines through readLine(),
 * which keeps partial output in m_buf between calls, so a later dump() still sees whatever was
 * left over. dump() signals the child and reads until a JSON line arrives. stop() sends SIGTERM,
 * then SIGKILL, and drops the process; the destructor calls it. holding() and coil() only read a
 * dump object and never touch the process.
 */
#include "SimProcess.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <algorithm>

namespace kvtio::test {

SimProcess::~SimProcess() {
    stop();
}

QString SimProcess::program() {
    return QStringLiteral(KVTIO_BIN_DIR "/kvtio-sim");
}

// Hands out an already buffered line first, without its newline. Once the process has ended it
// drains stdout one last time and returns buffered lines until none is left, then false. While the
// process runs it waits in slices of at most 200 ms. A timeoutMs of -1 makes a deadline that never
// expires, and remainingTime() then stays -1, so the wait has no bound.
bool SimProcess::readLine(QByteArray& line, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int nl = m_buf.indexOf('\n');
        if (nl >= 0) {
            line = m_buf.left(nl);
            m_buf.remove(0, nl + 1);
            return true;
        }
        // With no process or an ended one, leftovers are read once; the continue lets the top of
        // the loop return a line that arrived with them.
        if (!m_proc || m_proc->state() == QProcess::NotRunning) {
            if (m_proc) m_buf.append(m_proc->readAllStandardOutput());
            if (m_buf.indexOf('\n') >= 0) continue;
            return false;
        }
        const qint64 left = deadline.remainingTime();
        // remainingTime() is 0 only once the deadline has passed, so a timeout of 0 returns at
        // once unless a line was already buffered.
        if (left == 0) return false;
        if (m_proc->waitForReadyRead(int(std::min<qint64>(left, 200)))) {
            m_buf.append(m_proc->readAllStandardOutput());
        } else if (m_proc->state() == QProcess::NotRunning) {
            m_buf.append(m_proc->readAllStandardOutput());
        }
    }
}

bool SimProcess::start(const QStringList& args, int timeoutMs) {
    // Stopping first means a second start() replaces the earlier child, and every parsed field is
    // reset so nothing from an earlier run survives.
    stop();
    m_buf.clear();
    m_ptyPath.clear();
    m_tcpHost.clear();
    m_udpHost.clear();
    m_tcpPort = m_udpPort = 0;
    m_startDump = {};
    m_error.clear();

    // A new stderr file per start; replacing m_err destroys the previous QTemporaryFile, which by
    // default removes its file.
    m_err = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kvtio-sim-XXXXXX.err"));
    if (!m_err->open()) {
        m_error = QStringLiteral("cannot create a file for the simulator's stderr");
        return false;
    }
    m_proc = std::make_unique<QProcess>();
    m_proc->setStandardErrorFile(m_err->fileName());
    // With a launcher, its first entry is the program to run and the rest of the prefix comes
    // before the simulator path and args, e.g. {"ip","netns","exec","ns1"} runs ip netns exec ns1
    // <sim> args.
    if (m_launcher.isEmpty())
        m_proc->start(program(), args);
    else
        m_proc->start(m_launcher.first(), m_launcher.mid(1) + QStringList{program()} + args);
    if (!m_proc->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program(), m_proc->errorString());
        m_proc.reset();
        return false;
    }
    // The deadline starts again after waitForStarted, so start() can take up to about twice
    // timeoutMs in all.
    QDeadlineTimer deadline(timeoutMs);
    // With --pty the first line is taken as the device path whatever it says; without it, the
    // first line is parsed like every other one.
    const bool wantsPty = args.contains(QStringLiteral("--pty"));
    bool first = true;
    for (;;) {
        QByteArray raw;
        if (!readLine(raw, int(deadline.remainingTime()))) {
            m_error = QStringLiteral("kvtio-sim did not get ready (%1): %2")
                          .arg(m_proc->state() == QProcess::NotRunning ? QStringLiteral("it exited")
                                                                       : QStringLiteral("time-out"),
                               stderrText());
            stop();
            return false;
        }
        const QString line = QString::fromUtf8(raw).trimmed();
        if (first && wantsPty) {
            m_ptyPath = line;
            first = false;
            continue;
        }
        first = false;
        if (line == QLatin1String("ready")) return true;
        if (line.startsWith(QLatin1String("tcp ")) || line.startsWith(QLatin1String("udp "))) {
            const QString endpoint = line.mid(4);
            const int colon = endpoint.lastIndexOf(QLatin1Char(':'));
            const QString host = endpoint.left(colon);
            const quint16 port = quint16(endpoint.mid(colon + 1).toUInt());
            if (line.startsWith(QLatin1String("tcp"))) {
                m_tcpHost = host;
                m_tcpPort = port;
            } else {
                m_udpHost = host;
                m_udpPort = port;
            }
        } else if (line.startsWith(QLatin1Char('{'))) {
            m_startDump = QJsonDocument::fromJson(raw).object();
        }
    }
}

// The timeout applies to each wait separately, so stop() can take up to twice timeoutMs; m_err is
// kept, so stderrText() still works afterwards.
void SimProcess::stop(int timeoutMs) {
    if (!m_proc) return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->terminate();
        if (!m_proc->waitForFinished(timeoutMs)) {
            m_proc->kill();
            m_proc->waitForFinished(timeoutMs);
        }
    }
    m_proc.reset();
}

bool SimProcess::isRunning() const {
    return m_proc && m_proc->state() == QProcess::Running;
}

qint64 SimProcess::pid() const {
    return m_proc ? m_proc->processId() : 0;
}

// SIGUSR1 goes with kill(2) to the direct child's pid, which is the launcher when one is set.
// Lines before the JSON line are discarded, and the result is empty if none comes before the
// deadline or the exit.
QJsonObject SimProcess::dump(int timeoutMs) {
    if (!isRunning()) return {};
    ::kill(pid_t(m_proc->processId()), SIGUSR1);
    QDeadlineTimer deadline(timeoutMs);
    QByteArray line;
    while (readLine(line, int(deadline.remainingTime()))) {
        if (line.startsWith('{')) return QJsonDocument::fromJson(line).object();
    }
    return {};
}

// Keys are decimal address strings, e.g. addr 177 reads dump["holding"]["177"]; a missing table or
// address gives -1, and a non-numeric value gives 0 from toInt().
int SimProcess::holding(const QJsonObject& dump, int addr) {
    const QJsonValue v = dump.value(QStringLiteral("holding")).toObject().value(QString::number(addr));
    return v.isUndefined() ? -1 : v.toInt();
}

int SimProcess::coil(const QJsonObject& dump, int addr) {
    const QJsonValue v = dump.value(QStringLiteral("coils")).toObject().value(QString::number(addr));
    return v.isUndefined() ? -1 : v.toInt();
}

// Opens the file again by name, so the read starts at its beginning; returns empty before the
// first start().
QString SimProcess::stderrText() const {
    if (!m_err) return {};
    QFile f(m_err->fileName());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace kvtio::test
