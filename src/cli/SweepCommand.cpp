/*
 * Implements the sweep and set-address commands over the device engine. The sweep reads its own
 * name/value options, runs a TSweep task and reports findings as they arrive (plain text) or as
 * one JSON array at the end, with progress on a terminal and warnings on standard error. While it
 * runs, a TStopSignals object turns SIGINT or SIGTERM into a stop of the sweep, and the signal
 * decides the exit status. Set-address opens a session on serial or TCP, addresses the old id,
 * runs SetModuleAddress and prints its outcome.
 */
#include "cli/SweepCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <unistd.h>

#include "cli/CliRunner.h"
#include "cli/StopSignals.h"
#include "device/DeviceSession.h"
#include "device/ModelProfile.h"
#include "device/RegisterMap.h"
#include "jobs/JobTargets.h"
#include "jobs/Sweep.h"
#include "log/MemoryLogPane.h"

namespace kvtio::cli {

namespace {

int usage(QTextStream& err, const QString& message) {
    err << "kvtio-cli: " << message << Qt::endl;
    return ExitUsage;
}

QString settingText(const TLineSetting& s) {
    return QStringLiteral("%1 %2").arg(s.Baud).arg(ParityWord(s.Parity));
}

// The sweep's own options; an empty text when they are fine, else the usage error.
QString readSweepArgs(const CliOptions& o, TSweepOptions& so) {
    // Options come as name/value pairs; a name with no value after it is never read. Any name
    // other than --bauds and --parities is read as --ids.
    for (int i = 0; i + 1 < o.sweepArgs.size(); i += 2) {
        const QString& name = o.sweepArgs[i];
        const QString& value = o.sweepArgs[i + 1];
        if (name == QLatin1String("--bauds")) {
            const auto bauds = ParseBaudList(value);
            if (!bauds) return QStringLiteral("--bauds needs baud rates from 300 to 4000000 such as 9600,19200");
            so.Bauds = *bauds;
        } else if (name == QLatin1String("--parities")) {
            const auto parities = ParseParityList(value);
            if (!parities) return QStringLiteral("--parities needs a list of none, even, odd (mark, space)");
            so.Parities = *parities;
        } else {
            const auto ids = ParseIdList(value);
            if (!ids) return QStringLiteral("--ids needs device ids from 1 to 253 such as 1,2,5-9");
            so.Ids = *ids;
        }
    }
    // Positional arguments are refused only after the sweep options have been read, so a bad
    // option value is reported first.
    if (!o.args.isEmpty()) return QStringLiteral("unexpected argument '%1'").arg(o.args.first());
    if (o.serialPath.isEmpty()) return QStringLiteral("sweep works on the serial port only (--serial)");
    return QString();
}

TTask<int> sweep(const CliOptions& o, QTextStream& out, QTextStream& err) {
    TSweepOptions so;
    // A usage error returns before any port is opened or any signal handler is installed.
    if (const QString why = readSweepArgs(o, so); !why.isEmpty()) co_return usage(err, why);
    so.Port = o.serialPath;
    so.ProductType = o.model;
    if (o.waitMsGiven) so.WaitMs = o.replyWaitMs;

    // The pane is declared before the sweep so it is destroyed after it; without --verbose it is
    // created but never attached.
    MemoryLogPane pane(o.verbose ? stderr : nullptr);
    TSweep sweep(so);
    if (o.verbose) sweep.setLogPane(&pane);

    // A terminal sees one line that follows the sweep; anything else sees
    // only the results.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    bool progressShown = false;
    // Carriage return plus the ANSI erase-to-end-of-line sequence wipes the progress line, so a
    // found line or a final message starts on a clean line instead of after the progress text.
    auto clearProgress = [&] {
        if (!progressShown) return;
        err << "\r\033[K";
        err.flush();
        progressShown = false;
    };
    int settingIndex = 0, settingCount = 0;
    // The index from settingStarted is shown one-based in the progress line below.
    QObject::connect(&sweep, &TSweep::settingStarted, [&](const TLineSetting&, int index, int count) {
        settingIndex = index;
        settingCount = count;
    });
    if (terminal)
        QObject::connect(&sweep, &TSweep::probed, [&](const TLineSetting& s, int id, TProbeResult) {
            err << "\r\033[K" << "sweep " << settingText(s) << "  id " << id << "  (setting " << settingIndex + 1
                << '/' << settingCount << ')';
            err.flush();
            progressShown = true;
        });
    // Modules are shown as they are found (the JSON array comes at the end).
    auto lineOf = [](const TSweepFinding& f) {
        QString line = QStringLiteral("%1 %2").arg(settingText(f.Setting)).arg(f.Id);
        if (f.Duplicate) return line + QStringLiteral(" (possible duplicate address: garbled replies only)");
        if (!f.Name.isEmpty()) return line + QLatin1Char(' ') + f.Name;
        if (f.ExceptionCode) return line + QStringLiteral(" (answered with exception %1)").arg(f.ExceptionCode);
        return line;
    };
    // In JSON mode nothing is printed per finding; the whole array comes after the sweep ends.
    if (!o.json)
        QObject::connect(&sweep, &TSweep::found, [&](const TSweepFinding& f) {
            clearProgress();
            out << lineOf(f) << '\n';
            out.flush();
        });

    // Lives until the coroutine returns, so the signals are caught for the sweep and for the
    // printing of its report; afterwards they get their old actions back.
    TStopSignals stop;
    QObject::connect(&stop, &TStopSignals::stopRequested, &sweep, [&sweep] { sweep.stop(); });
    TTask<TSweepReport> run = sweep.run();
    // The connections above refer to locals of this coroutine, which stay alive while it is
    // suspended here.
    const TSweepReport report = co_await std::move(run);
    clearProgress();

    if (o.json) {
        QJsonArray list;
        for (const TSweepFinding& f : report.Found) {
            QJsonObject j;
            j[QStringLiteral("baud")] = qint64(f.Setting.Baud);
            j[QStringLiteral("parity")] = ParityWord(f.Setting.Parity);
            j[QStringLiteral("id")] = f.Id;
            j[QStringLiteral("name")] = f.Name;
            j[QStringLiteral("duplicate")] = f.Duplicate;
            j[QStringLiteral("exception")] = f.ExceptionCode;
            list.append(j);
        }
        out << QJsonDocument(list).toJson(QJsonDocument::Indented);
        out.flush();
    }
    // These messages go to standard error in both modes, so the JSON on standard output stays one
    // parseable document.
    for (const QString& w : report.Warnings) err << "kvtio-cli: " << w << Qt::endl;
    if (!report.Refused.isEmpty())
        err << "kvtio-cli: the port did not take " << report.Refused.join(QStringLiteral(", "))
            << "; the settings with it were probed without" << Qt::endl;
    for (const TLineSetting& s : report.GarbledLines)
        err << "kvtio-cli: " << settingText(s)
            << ": garbled replies at every id asked (a wrong line setting or a noisy line), no duplicates flagged"
            << Qt::endl;
    if (o.verbose)
        err << "kvtio-cli: " << report.Probes << " probe(s) at " << report.Probed.size() << " line setting(s)"
            << (report.Covered ? ", every id asked was found" : "") << Qt::endl;
    // 130 and 143 follow the shell convention of 128 plus the signal number (2 for SIGINT, 15 for
    // SIGTERM). A stopped sweep with no recorded signal falls through to the found/not-found
    // exits.
    if (report.Stopped) {
        err << "kvtio-cli: sweep stopped" << Qt::endl;
        if (stop.received() == SIGINT) co_return 130;
        if (stop.received() == SIGTERM) co_return 143;
    }
    if (report.Found.isEmpty()) {
        err << "kvtio-cli: no module answered" << Qt::endl;
        co_return ExitDevice;
    }
    co_return ExitOk;
}

TTask<int> setAddress(const CliOptions& o, QTextStream& out, QTextStream& err) {
    bool ok = false;
    // Exactly one argument is needed; toInt sets ok to false for anything that is not a whole
    // number, which leads to the usage error.
    const int newId = o.args.size() == 1 ? o.args.first().toInt(&ok) : 0;
    // Checked before the line is touched.
    if (o.args.size() != 1 || !ok || !IsAssignableAddress(newId))
        co_return usage(err, QStringLiteral("set-address needs the new address, a number from 1 to 253"));
    // An id of 0 or less means none was given; the module is then addressed at 1.
    const int oldId = o.id > 0 ? o.id : 1;

    MemoryLogPane pane(o.verbose ? stderr : nullptr);
    TDeviceSession session(&pane);
    TSessionContext& ctx = session.context();
    // Model 0 means none was given; the first known profile is used.
    ctx.ProductType = o.model ? o.model : ModelProfiles().front()->ProductType;
    if (!session.setupModel(ctx.ProductType, TSensorFlags())) {
        err << "kvtio-cli: unknown model " << ctx.ProductType << Qt::endl;
        co_return ExitDevice;
    }
    // The interval-based timeout is set first, so --wait-ms overrides it; for example --interval
    // 200 gives 600 ms unless a wait is also given.
    if (o.intervalMs > 0) session.master()->setTimeoutMs(3 * o.intervalMs);
    if (o.waitMsGiven) session.master()->setTimeoutMs(o.replyWaitMs);
    if (!o.serialPath.isEmpty()) {
        session.useSerial();
        // The enum helpers are fed names built from the numbers: 8 data bits become "_8", and 1.5
        // stop bits become "_1.5" and then "_1_5".
        if (!session.link()->openSerial(o.serialPath, o.baud, ParityFromStr(o.parity),
                                        ByteSizeFromStr(QStringLiteral("_%1").arg(o.dataBits)),
                                        StopBitsFromStr(QStringLiteral("_%1").arg(o.stopBits).replace(QLatin1Char('.'), QLatin1Char('_'))))) {
            err << "kvtio-cli: cannot open the serial port " << o.serialPath << ": "
                << session.link()->serialLink()->lastError() << Qt::endl;
            co_return ExitDevice;
        }
    } else {
        session.useNetwork();
        session.link()->addNetworkDevice(o.tcpHost, oldId);
        session.link()->setConnectWaitMs(5000);
        // The awaiter is set up before connectTcp starts the attempt, so connectFinished cannot
        // arrive before anything listens.
        auto over = Signal(session.link(), &TSessionLink::connectFinished);
        // When connectTcp returns false there is nothing to wait for; tcpActive alone decides
        // whether the link is up.
        if (session.link()->connectTcp(o.tcpHost, o.tcpPort)) co_await over;
        if (!session.link()->tcpActive()) {
            err << "kvtio-cli: cannot connect to " << o.tcpHost << ':' << o.tcpPort << Qt::endl;
            co_return ExitDevice;
        }
    }
    // Requests go to the old id; SetModuleAddress then moves the module to newId.
    session.link()->setCurDevId(oldId);

    TTask<TSetAddressResult> task = SetModuleAddress(session, newId);
    const TSetAddressResult r = co_await std::move(task);
    // The text line is built in both modes; in JSON mode only the status word and reason are
    // printed.
    QString text = QStringLiteral("%1 → %2 ").arg(r.OldId).arg(r.NewId);
    switch (r.Status) {
        case TSetAddressStatus::Confirmed: text += QStringLiteral("confirmed"); break;
        case TSetAddressStatus::Refused:
            text += QStringLiteral("refused: the module answered with exception %1").arg(r.ExceptionCode);
            break;
        case TSetAddressStatus::NoAnswer:
            text += QStringLiteral("not done: no module answered at %1").arg(r.OldId);
            break;
        case TSetAddressStatus::NotConfirmed:
            text += QStringLiteral("not confirmed: the write was echoed, but %1").arg(r.Why);
            break;
    }
    if (o.json) {
        QJsonObject j;
        j[QStringLiteral("old")] = r.OldId;
        j[QStringLiteral("new")] = r.NewId;
        j[QStringLiteral("status")] = SetAddressStatusWord(r.Status);
        if (!r.Why.isEmpty()) j[QStringLiteral("why")] = r.Why;
        out << QJsonDocument(j).toJson(QJsonDocument::Indented);
    } else {
        out << text << '\n';
    }
    out.flush();
    // Refused, NoAnswer and NotConfirmed all end with the device exit status.
    co_return r.Status == TSetAddressStatus::Confirmed ? ExitOk : ExitDevice;
}

}  // namespace

// Any command other than set-address runs the sweep.
TTask<int> RunSweepCommand(const CliOptions& options, QTextStream& out, QTextStream& err) {
    if (options.command == Command::SetAddress) co_return co_await setAddress(options, out, err);
    co_return co_await sweep(options, out, err);
}

QString SweepCommandHelp(Command c) {
    if (c == Command::SetAddress)
        return QStringLiteral(
            "kvtio-cli [carrier] [--model M] [--id OLD] set-address NEW [--wait-ms N] [--json]\n"
            "Gives the module that answers at OLD (default 1) the Modbus address NEW (1..253) by\n"
            "writing its module-address row, then reads that row at NEW: the module echoes the\n"
            "write with its old address and answers at the new one from the next request on.\n"
            "Prints \"OLD → NEW confirmed\", or why not. A NEW outside 1..253 is refused before\n"
            "the line is touched. --wait-ms: each request's wait for its reply (default: paced\n"
            "by the line). Exit 0 only when confirmed.\n");
    return QStringLiteral(
        "kvtio-cli --serial PATH [--model M] sweep [--bauds LIST] [--parities LIST] [--ids RANGE]\n"
        "                        [--wait-ms N] [--json]\n"
        "Finds modules whose line settings or address were forgotten: at each line setting\n"
        "(baud x parity, 8 data bits, 1 stop bit) every id of RANGE is asked for its name with\n"
        "the device-id scan's probe. Defaults: --bauds 9600,19200,38400,57600,115200,4800,2400,1200\n"
        "--parities none,even,odd --ids 1-253. A module answering with an exception counts as\n"
        "found. An id whose replies come back garbled on three probes is flagged as a possible\n"
        "duplicate address (two modules answering at once), unless replies are garbled at every\n"
        "id of that setting: that is a wrong setting or a noisy line, and is said so instead.\n"
        "Prints one line per module, \"BAUD PARITY ID NAME\"; --json an array of objects (baud,\n"
        "parity, id, name, duplicate, exception). The sweep ends once every id of --ids is found.\n"
        "A probe waits --wait-ms (default: from the baud rate). On a terminal one line on\n"
        "standard error follows the sweep. SIGINT or SIGTERM stop it: what was found is printed,\n"
        "exit 130 or 143. Exit 0 when a module was found, 1 when nothing answered.\n");
}

}  // namespace kvtio::cli
