#pragma once
// Command line of kvtio-cli: global options, the command and its arguments.

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <optional>

#include "jobs/JobTargets.h"

namespace kvtio::cli {

enum class Command {
    None, Read, Io, Do, Scan, Raw, Help,
    Write, Restart, RestoreDefaults, FactoryReset, SyncClock, Report, Logic, FwSerial, FwNet, Search,
    Save, Diff, Restore, Inventory, Sweep, SetAddress, Watch, Record
};

// Commands that can work on many modules as a job (--id list, repeated --tcp,
// --hosts, --report, --resume).
bool IsJobCommand(Command c);

struct CliOptions {
    // carrier
    QString serialPath;
    quint32 baud = 9600;
    QString parity = QStringLiteral("None");
    int dataBits = 8;
    QString stopBits = QStringLiteral("1");
    QString tcpHost;
    quint16 tcpPort = 28899;
    // module
    int model = 0;              // a model's code, 0 when not given
    bool sensorsGiven = false;
    char sensors[4] = {'V', 'V', 'V', 'V'};
    int id = -1;                // -1 when not given
    int delayMs = -1;           // -1: the engine's default
    int intervalMs = 0;         // 0: the send timer paces as the window does
    int replyWaitMs = 2000;     // raw: how long to wait for the reply
    bool waitMsGiven = false;   // --wait-ms was given (search waits 500 ms otherwise)
    // output
    bool json = false;
    bool verbose = false;
    bool decode = false;        // --decode: with -v, each frame in words
    bool stats = false;         // --stats: the link's statistics at the end
    bool showSecrets = false;   // read: password rows in the clear
    QString lang;               // "zh", "en", or empty for the locale environment
    // command
    Command command = Command::None;
    Command helpFor = Command::None;  // help on one command
    int doChannel = 0;
    bool doOn = false;
    QString rawHex;
    bool rawCrc = false;
    // write, report, logic: the command's own words (ROW=V..., SETTING=VALUE..., N set ...)
    QStringList args;
    QStringList sweepArgs;      // sweep: --bauds, --parities, --ids with their values
    // watch, record
    qint64 count = 0;           // --count N polls; 0: until stopped
    bool csv = false;           // watch --csv
    QString split;              // record --split hourly|daily|SIZE
    qint64 durationMs = 0;      // record --duration T; 0: until stopped
    // sync-clock
    QString clockText;          // --time "YYYY-MM-DD hh:mm:ss", empty: the PC's clock
    // fw-serial, fw-net
    QString file;
    bool noPrompt = false;
    int waitS = 120;
    bool baudGiven = false;
    QString mac, ip, localIp;
    bool noCheckMac = false;
    quint16 ports[3] = {9, 67, 69};  // trigger, BOOTP server, TFTP
    // save, diff, restore
    QString file2;              // diff of two files: the second
    QList<int> ids;             // --id 1,2,5-9: every id in turn
    QList<QPair<QString, quint16>> tcpTargets;  // every --tcp in order
    QString hostsFile;          // --hosts FILE: one HOST[:PORT] [ID] [MODEL] [SENSORS] [MAC] a line
    int jobs = 8;               // --jobs N: modules on different links at once
    int retries = 0;            // --retries N: further attempts at a module that did not answer or failed
    int moduleTimeoutS = 120;   // --module-timeout-s N: one attempt at one module (0: no limit)
    QString reportFile;         // --report FILE: the job report as FILE (JSON) and its .csv beside it
    bool fromSearch = false;    // --from-search: the modules a network search finds
    QString resumeFile;         // --resume REPORT: only the modules that did not end ok there
    bool dryRun = false;
    bool withIdentity = false;
    bool includeSecrets = false;
    bool modelFromFile = false; // no --model: the file's model and sensors
    // Whether the command runs as a job over a list of modules: always for
    // diff, restore and inventory, else with a list, --hosts, --report or --resume.
    bool asJob() const;
    // search
    QString searchWord = QStringLiteral("VAD-AR");
    quint16 searchPort = 48899;
};

struct ParseResult {
    std::optional<CliOptions> options;
    QString error;  // usage error text when options is empty
};

ParseResult ParseCommandLine(const QStringList& args);  // args without the program name
QString UsageText();
// The locale id --lang stands for (2052 for zh, 1033 for en), or the locale
// environment's when lang is empty.
int LanguageLocaleId(const QString& lang);
QString CommandHelp(Command c);
// A model's code from its code or its name (BETA-NET too), as the model profiles
// know them; 0 when unknown.
int ModelFromText(const QString& text);
QString ModelName(int code);
// The --tcp and --id texts are read as the job targets read them.
using kvtio::ParseHostPort;
using kvtio::ParseIdList;

}  // namespace kvtio::cli
