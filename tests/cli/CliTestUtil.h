/*
 * Runs the kvtio-cli binary from the build's bin directory as a child process and keeps its exit
 * code, stdout and stderr (read as UTF-8) in a CliRun. RunCliProgram gives the program ten seconds
 * to start, then the given timeout to finish, and kills it if it overruns. CliRun::json parses
 * stdout as one JSON object, and RowValues pulls one row's value strings out of that object's rows
 * array.
 */
#pragma once
// Running kvtio-cli as a program in tests.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtio::test {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    // For failure messages.
    std::string describe() const {
        return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3").arg(exitCode).arg(out, err).toStdString();
    }
};

inline QString CliProgram() { return QStringLiteral(KVTIO_BIN_DIR "/kvtio-cli"); }

inline CliRun RunCliProgram(const QStringList& args, int timeoutMs = 60000,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    CliRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(CliProgram());
    p.setArguments(args);
    p.start();
    // A start failure returns at once with finished false, exitCode -1 and only the reason in err.
    if (!p.waitForStarted(10000)) {
        r.err = QStringLiteral("kvtio-cli did not start: ") + p.errorString();
        return r;
    }
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(3000);
    }
    // A crash or a kill leaves -1, so it can't pass for a clean exit 0.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The editors' values of one grid row in "kvtio-cli read --json" output.
inline QStringList RowValues(const QJsonObject& read, const QString& row) {
    for (const auto& v : read.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("row")).toString() == row) {
            QStringList values;
            for (const auto& e : o.value(QStringLiteral("values")).toArray()) values << e.toString();
            return values;
        }
    }
    return {};
}

}  // namespace kvtio::test
