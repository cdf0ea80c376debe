// kvtio-cli: the device engine without windows, for scripts and batches.

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "Version.h"

// The exit status comes from the command task; usage and option errors return 2 before any task
// starts.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvtio-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // --version anywhere among the arguments is answered before they are parsed, so it works next
    // to otherwise invalid options.
    if (args.contains(QLatin1String("--version"))) {
        out << "kvtio-cli " KVTIO_VERSION_TEXT << Qt::endl;
        return kvtio::cli::ExitOk;
    }
    const kvtio::cli::ParseResult parsed = kvtio::cli::ParseCommandLine(args);
    if (!parsed.options) {
        err << "kvtio-cli: " << parsed.error << "\n"
            << "Try 'kvtio-cli --help'." << Qt::endl;
        return kvtio::cli::ExitUsage;
    }
    if (parsed.options->command == kvtio::cli::Command::Help) {
        const kvtio::cli::CliOptions& o = *parsed.options;
        kvtio::cli::UseLanguage(o.lang);
        out << kvtio::cli::CommandHelp(o.helpFor);
        if (o.helpFor == kvtio::cli::Command::Write) {
            // The four sensor letters are joined with commas, the form WriteHelp takes.
            if (o.model)
                out << '\n'
                    << kvtio::cli::WriteHelp(o.model, QStringLiteral("%1,%2,%3,%4")
                                                          .arg(QChar(o.sensors[0]), QChar(o.sensors[1]),
                                                               QChar(o.sensors[2]), QChar(o.sensors[3])));
            else
                out << "\nGive --model M to list the model's writable rows.\n";
        }
        out.flush();
        return kvtio::cli::ExitOk;
    }
    // The command runs as a task on the application's event loop, which
    // stops when the task ends (at once when it never had to wait).
    kvtio::TTask<int> command = kvtio::cli::RunCli(*parsed.options, out, err);
    // start runs the task up to its first wait; the callback stops the event loop when it ends.
    command.start([] { QCoreApplication::exit(); });
    // A task that finished without waiting never enters the loop.
    if (command.isRunning()) app.exec();
    // A task that did not finish when the loop ended yields the device exit status.
    return command.isFinished() ? command.result() : kvtio::cli::ExitDevice;
}
