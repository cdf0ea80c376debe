#pragma once
// Runs the module simulator kvtio-sim for a test.
//
//   kvtio::test::SimProcess sim;
//   ASSERT_TRUE(sim.start({"--model", "11", "--pty", "--tcp", "127.0.0.1:0", "--frozen"})) << sim.error();
//   open sim.ptyPath() or connect to 127.0.0.1:sim.tcpPort() ...
//   QJsonObject regs = sim.dump();   // the register store, e.g. regs["holding"]["177"]
//
// start() returns once the simulator printed "ready", i.e. every link listens.
// The destructor stops it. Its stderr (the trace with --trace) goes to a
// temporary file, so a chatty simulator never blocks on a full pipe.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <memory>

namespace kvtio::test {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Path of the kvtio-sim program of this build.
    static QString program();

    // Runs the simulator through a launcher, e.g. {"ip", "netns", "exec", "ns1"}
    // (the launcher must exec the program so that signals reach it). Set before start().
    void setLauncher(const QStringList& prefix) { m_launcher = prefix; }

    // Starts kvtio-sim with args and waits up to timeoutMs for its "ready" line.
    // False when it exits first, misses the deadline or could not be started;
    // error() then says why (with the simulator's stderr).
    bool start(const QStringList& args, int timeoutMs = 10000);
    // SIGTERM, then SIGKILL after timeoutMs. Safe to call twice.
    void stop(int timeoutMs = 3000);
    bool isRunning() const;
    qint64 pid() const;

    // Filled from the simulator's start-up lines.
    QString ptyPath() const { return m_ptyPath; }  // with --pty: the device to open
    QString tcpHost() const { return m_tcpHost; }  // with --tcp
    quint16 tcpPort() const { return m_tcpPort; }  // the bound port (also when 0 was asked)
    QString udpHost() const { return m_udpHost; }  // with --udp-search
    quint16 udpPort() const { return m_udpPort; }
    QJsonObject startDump() const { return m_startDump; }  // with --dump-on-start

    // Asks the running simulator for its register store (SIGUSR1) and returns the
    // parsed JSON: model, modelName, id, name, mac, sensors, frozen, clock (ISO,
    // models with a clock), and the tables holding, input, coils, discrete as
    // {"<decimal address>": value}. Empty object on failure.
    QJsonObject dump(int timeoutMs = 5000);

    // Convenience reads of a dump: value at address, or -1 when absent.
    static int holding(const QJsonObject& dump, int addr);
    static int coil(const QJsonObject& dump, int addr);

    QString stderrText() const;
    QString error() const { return m_error; }

private:
    bool readLine(QByteArray& line, int timeoutMs);

    std::unique_ptr<QProcess> m_proc;
    std::unique_ptr<QTemporaryFile> m_err;
    QByteArray m_buf;
    QString m_ptyPath, m_tcpHost, m_udpHost;
    quint16 m_tcpPort = 0, m_udpPort = 0;
    QJsonObject m_startDump;
    QString m_error;
    QStringList m_launcher;
};

}  // namespace kvtio::test
