// The real program: a demo run against the simulator ended by SIGTERM, and two
// running copies of which only the first writes the window layout.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>
#include <memory>

#include "settings/IniFile.h"

namespace {

// A copy of kvtio under a name of its own (so that other tests running kvtio
// at the same time are not counted) with the simulator beside it.
class ProgramCopy {
public:
    explicit ProgramCopy(const QString& name) {
        if (!dir_.isValid()) return;
        exe_ = QDir(dir_.path()).filePath(name);
        const QString bin = QStringLiteral(KVTIO_BIN_DIR);
        if (!QFile::copy(bin + QStringLiteral("/kvtio"), exe_)) return;
        QFile::setPermissions(exe_, QFile::permissions(exe_) | QFileDevice::ExeOwner);
        if (!QFile::link(bin + QStringLiteral("/kvtio-sim"), path(QStringLiteral("kvtio-sim")))) return;
        ok_ = true;
    }
    bool ok() const { return ok_; }
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // Starts a demo run and waits for its ready line.
    std::unique_ptr<QProcess> startDemo(const QStringList& extra, QString* line) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("KVTIO_CONFIG_DIR"));
        p->setProcessEnvironment(env);
        p->start(exe_, QStringList{QStringLiteral("--demo")} + extra);
        if (!p->waitForStarted(10000)) return nullptr;
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!out.contains('\n')) {
            if (deadline.hasExpired() || p->state() != QProcess::Running) return nullptr;
            p->waitForReadyRead(200);
            out += p->readAllStandardOutput();
        }
        if (line) *line = QString::fromUtf8(out).trimmed();
        return p;
    }

private:
    QTemporaryDir dir_;
    QString exe_;
    bool ok_ = false;
};

bool terminate(QProcess& p, int* exitCode) {
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(15000)) return false;
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}

}  // namespace

TEST(Program, SigtermEndsTheDemoWithStatusZeroAndSavedSettings) {
    ProgramCopy copy(QStringLiteral("kvtio-sigterm-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(copy.ok());
    {
        // The user's own choice, which a demo must leave alone.
        kvtio::TIniFile ini(copy.path(QStringLiteral("Cfg.ini")));
        ini.WriteInteger(QStringLiteral("Select"), QStringLiteral("SelectType"), 11);
        ini.WriteInteger(QStringLiteral("Device"), QStringLiteral("DevId"), 5);
        ini.WriteInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 28899);
        ASSERT_TRUE(ini.UpdateFile());
    }
    QString line;
    auto p = copy.startDemo({QStringLiteral("--model"), QStringLiteral("13"), QStringLiteral("--sensors"),
                             QStringLiteral("A,A,-,-")},
                            &line);
    ASSERT_TRUE(p) << "the demo did not come up";
    EXPECT_TRUE(line.startsWith(QStringLiteral("kvtio demo: BETAT-NET on /dev/pts/"))) << line.toStdString();
    const QString pty = line.section(QLatin1Char(' '), 5, 5).remove(QLatin1Char(','));

    int code = -2;
    ASSERT_TRUE(terminate(*p, &code));
    EXPECT_EQ(code, 0);
    const kvtio::TIniFile ini(copy.path(QStringLiteral("Cfg.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Select"), QStringLiteral("SelectType"), -1), 11);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Device"), QStringLiteral("DevId"), -1), 5);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), -1), 28899);
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("System")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("FwUp")));
    // The simulator ended with the window: its pseudo terminal is gone.
    QDeadlineTimer deadline(5000);
    while (QFile::exists(pty) && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_FALSE(QFile::exists(pty)) << pty.toStdString();
}

TEST(Program, OnlyTheFirstOfTwoCopiesWritesLayoutAndLanguageFile) {
    ProgramCopy copy(QStringLiteral("kvtio-copies-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(copy.ok());
    auto first = copy.startDemo({QStringLiteral("--model"), QStringLiteral("11")}, nullptr);
    ASSERT_TRUE(first);
    auto second = copy.startDemo({QStringLiteral("--model"), QStringLiteral("11")}, nullptr);
    ASSERT_TRUE(second) << "a second copy must start normally";

    const QString layout = copy.path(QStringLiteral("KvtIO"));
    const QString cfg = copy.path(QStringLiteral("Cfg.ini"));
    const QString language = copy.path(QStringLiteral("Language.ini"));
    // Created at the first start from the shipped translation; what counts is
    // who writes it at exit.
    ASSERT_TRUE(QFile::exists(language));
    QFile::remove(language);
    int code = -2;
    ASSERT_TRUE(terminate(*first, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFile::exists(layout)) << "the first copy ran alone when it started";
    EXPECT_TRUE(QFile::exists(language)) << "the first copy ran alone when it started";
    EXPECT_TRUE(QFile::exists(cfg));
    QFile::remove(layout);
    QFile::remove(cfg);
    QFile::remove(language);

    ASSERT_TRUE(terminate(*second, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(QFile::exists(layout)) << "the second copy counted two and must not write the layout";
    EXPECT_FALSE(QFile::exists(language)) << "the second copy counted two and must not write Language.ini";
    EXPECT_TRUE(QFile::exists(cfg)) << "every copy writes Cfg.ini";
}

// Help and version on a machine without any display: no platform plugin is
// loaded, the text goes to standard output and the status is 0.
TEST(Program, HelpAndVersionNeedNoDisplay) {
    struct TCase {
        const char* arg;
        const char* expect;
    };
    const TCase cases[] = {{"--help", "Usage: kvtio"}, {"-h", "--sensors"}, {"--version", "kvtio "}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.arg);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(v));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KVTIO_BIN_DIR) + QStringLiteral("/kvtio"), {QString::fromLatin1(c.arg)});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QLatin1String(c.expect)));
    }
}
