/*
 * Turns the program's argument list into a CliOptions value and supplies the help texts.
 * ParseCommandLine walks the arguments once, filling options as it goes and collecting positional
 * words; the first non-option word picks the command. It then checks each command's own words,
 * refuses options given with the wrong command, and settles the carrier, putting "-" into tcpHost
 * when the modules come from a hosts file, a report or a search. The help texts take model codes
 * and names from the model profiles, so they follow the profile table. IsJobCommand and asJob
 * decide when a command runs as a many-module job, and LanguageLocaleId maps --lang to a locale
 * id.
 */
#include "cli/CliOptions.h"

#include "cli/SweepCommand.h"

#include "device/ModelProfile.h"
#include "modbus/ModbusRtu.h"
#include "platform/Locale.h"
#include "device/IoRecord.h"

namespace kvtio::cli {

namespace {

// The help's words about the models, from their profiles.
QString codeRange() {
    // Joins the range of product type codes with "..", the form shown in --model's description.
    // Every help text that names the code range goes through here.
    return ModelCodeRange(QStringLiteral(".."));
}
// "15, 16 and 20"
QString joinedAnd(const QStringList& items) {
    // With fewer than two items there is nothing to join with " and ": an empty list gives an
    // empty string, and a single item is returned alone.
    if (items.size() < 2) return items.join(QString());
    // All items but the last are joined with ", ", then the last is added after " and ". For
    // {"15","16","20"} this gives "15, 16" + " and " + "20".
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}
// Returns the codes of the model profiles for which pred is true, as decimal text, in the order
// ModelCodesWhere yields them. The help texts use it to name models by code.
template <typename Pred>
QStringList codesWhere(Pred pred) {
    QStringList l;
    for (int code : ModelCodesWhere(pred)) l << QString::number(code);
    return l;
}
// Works like codesWhere but gives each matching code's product name. The help texts use it for
// lists such as the models that have a factory reset.
template <typename Pred>
QStringList namesWhere(Pred pred) {
    QStringList l;
    for (int code : ModelCodesWhere(pred)) l << ProductName(code);
    return l;
}
// The option's lines: "  --model M          product type: 11..20 or " and the
// names, wrapped at 96 columns under the description's column.
QString modelOptionLines() {
    // The first line is built here, then copied into line while out is emptied. From then on, out
    // collects only finished lines and line holds the one being filled.
    QString out = QStringLiteral("  --model M          product type: %1 or").arg(codeRange());
    QString line = out;
    out.clear();
    // Lists every profile's name, since the predicate accepts all profiles.
    const QStringList names = namesWhere([](const TModelProfile&) { return true; });
    for (int i = 0; i < names.size(); ++i) {
        // Each name but the last carries a trailing comma, so the wrapped list reads "A, B, C".
        const QString word = names[i] + (i + 1 < names.size() ? QStringLiteral(",") : QString());
        // A word is added after a space unless that would pass 96 columns. With line at 90
        // characters, a 5-character word gives 90 + 1 + 5 = 96 and stays on the line. A
        // 6-character word gives 97, so the line is flushed first.
        if (line.size() + 1 + word.size() > 96) {
            out += line + QLatin1Char('\n');
            // Continuation lines start with 21 blanks, the width of "  --model M          ", so
            // the names line up under the description column.
            line = QString(21, QLatin1Char(' ')) + word;
        } else {
            line += QLatin1Char(' ') + word;
        }
    }
    // Flushes the last, unfinished line. The result always ends in a newline, which UsageText
    // needs because its next help line follows %2 directly.
    return out + line + QLatin1Char('\n');
}

// Parses s as a base-10 integer after trimming blanks and accepts it only within lo..hi, both ends
// included. On failure *out is left untouched and false is returned. For example, "0x10" and "12a"
// fail, and " 42 " gives 42.
bool parseInt(const QString& s, long long lo, long long hi, long long* out) {
    bool ok = false;
    const long long v = s.trimmed().toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "90", "90s", "15m", "2h", "1d": milliseconds; nullopt for anything else.
std::optional<qint64> parseDuration(const QString& text) {
    // A bare number counts seconds, so the unit starts at 1000 ms. A trailing 's' keeps that unit
    // and is just dropped.
    QString t = text.trimmed().toLower();
    qint64 unit = 1000;
    if (t.endsWith(QLatin1Char('s'))) t.chop(1);
    else if (t.endsWith(QLatin1Char('m'))) unit = 60000, t.chop(1);
    else if (t.endsWith(QLatin1Char('h'))) unit = 3600000, t.chop(1);
    else if (t.endsWith(QLatin1Char('d'))) unit = 86400000, t.chop(1);
    // Only one suffix letter is removed, so "15ms" loses its 's', leaves "15m", and then fails to
    // convert to a number.
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // Refuses zero, negative and non-numeric values, and anything above 366 days in the chosen
    // unit. For hours the limit is 366 * 86400000 / 3600000 = 8784. Comparing n with the limit
    // divided by the unit keeps n * unit from overflowing.
    if (!ok || n <= 0 || n > 366LL * 86400000 / unit) return std::nullopt;
    // For example, "15m" gives 15 * 60000 = 900000 ms and "90" gives 90 * 1000 = 90000 ms.
    return n * unit;
}

// A negative number such as a threshold ("-20", "-.5") is a word, not an option.
bool looksNumeric(const QString& a) {
    // Needs at least two characters: "-" alone is not numeric, "-20" and "-.5" are, and "-v" is
    // not. The parser uses this to keep negative thresholds as positional words instead of
    // treating them as unknown options.
    return a.size() > 1 && a[0] == QLatin1Char('-') && (a[1].isDigit() || a[1] == QLatin1Char('.'));
}

// Maps a command word to its enum value by exact, case-sensitive comparison. Any other word,
// "Read" included, gives Command::None. The parser refuses None as an unknown command, and "help"
// followed by an unknown word ends up with the general usage text.
Command commandFromText(const QString& s) {
    if (s == QLatin1String("read")) return Command::Read;
    if (s == QLatin1String("io")) return Command::Io;
    if (s == QLatin1String("do")) return Command::Do;
    if (s == QLatin1String("scan")) return Command::Scan;
    if (s == QLatin1String("raw")) return Command::Raw;
    if (s == QLatin1String("help")) return Command::Help;
    if (s == QLatin1String("write")) return Command::Write;
    if (s == QLatin1String("restart")) return Command::Restart;
    if (s == QLatin1String("restore-defaults")) return Command::RestoreDefaults;
    if (s == QLatin1String("factory-reset")) return Command::FactoryReset;
    if (s == QLatin1String("sync-clock")) return Command::SyncClock;
    if (s == QLatin1String("report")) return Command::Report;
    if (s == QLatin1String("logic")) return Command::Logic;
    if (s == QLatin1String("fw-serial")) return Command::FwSerial;
    if (s == QLatin1String("fw-net")) return Command::FwNet;
    if (s == QLatin1String("search")) return Command::Search;
    if (s == QLatin1String("save")) return Command::Save;
    if (s == QLatin1String("diff")) return Command::Diff;
    if (s == QLatin1String("restore")) return Command::Restore;
    if (s == QLatin1String("inventory")) return Command::Inventory;
    if (s == QLatin1String("watch")) return Command::Watch;
    if (s == QLatin1String("record")) return Command::Record;
    if (s == QLatin1String("sweep")) return Command::Sweep;
    if (s == QLatin1String("set-address")) return Command::SetAddress;
    return Command::None;
}

}  // namespace

// Delegates to the profile table. The parser treats a result of 0 as "no such model" and fails
// --model.
int ModelFromText(const QString& text) {
    return ModelCodeFromText(text);
}

// Returns the product name the profile table gives for a code.
QString ModelName(int code) {
    return ProductName(code);
}

// Lists the commands that may run against several modules as a job. The parser allows --hosts,
// --jobs, --retries, --module-timeout-s, --report, --resume, --from-search, an --id list and
// repeated --tcp only with these commands.
bool IsJobCommand(Command c) {
    switch (c) {
        case Command::Read:
        case Command::Io:
        case Command::Do:
        case Command::Write:
        case Command::Restart:
        case Command::RestoreDefaults:
        case Command::SyncClock:
        case Command::Report:
        case Command::Logic:
        case Command::Save:
        case Command::Diff:
        case Command::Restore:
        case Command::Inventory:
        case Command::FwNet: return true;
        default: return false;
    }
}

// Decides whether the parsed options run as a many-module job rather than as a single session. A
// command that IsJobCommand rejects is never a job.
bool CliOptions::asJob() const {
    if (!IsJobCommand(command)) return false;
    // diff, restore and inventory always run as jobs, even when only one module is named.
    if (command == Command::Diff || command == Command::Restore || command == Command::Inventory) return true;
    // The parser refuses an --id list and any --tcp for fw-net, so fw-net becomes a job only
    // through a hosts file, a report file, a resume report or a search.
    if (command == Command::FwNet)
        return !hostsFile.isEmpty() || !resumeFile.isEmpty() || !reportFile.isEmpty() || fromSearch;
    // The other job commands become jobs with more than one id or --tcp target, or with any module
    // source. Giving --id 1,2 or two --tcp options is enough.
    return ids.size() > 1 || tcpTargets.size() > 1 || !hostsFile.isEmpty() || !reportFile.isEmpty() ||
           !resumeFile.isEmpty() || fromSearch;
}

// Builds the general help. One arg call fills %1 with the code range, %2 with the wrapped --model
// lines and %3 with the names of models whose profile has FactoryReset. Because all three are
// filled in one pass, a '%' inside those texts is not substituted again.
QString UsageText() {
    return QStringLiteral(
        "Usage: kvtio-cli [--serial PATH [--baud N] [--parity None|Odd|Even|Mark|Space]\n"
        "                 [--data-bits 5|6|7|8] [--stop-bits 1|1.5|2]]\n"
        "                 [--tcp HOST[:PORT]] [--model %1|NAME] [--sensors S1,S2,S3,S4]\n"
        "                 [--id N] [--delay-ms N] [--json] [-v] COMMAND [ARGS]\n"
        "\n"
        "Talks Modbus RTU to one IO module, over a serial port or as bare RTU frames over TCP.\n"
        "\n"
        "Carrier (exactly one):\n"
        "  --serial PATH      serial device (/dev/ttyUSB0, a pseudo terminal such as /dev/pts/3)\n"
        "  --baud N           baud rate (default 9600)\n"
        "  --parity P         None, Odd, Even, Mark or Space (default None)\n"
        "  --data-bits N      5, 6, 7 or 8 (default 8)\n"
        "  --stop-bits N      1, 1.5 or 2 (default 1)\n"
        "  --tcp HOST[:PORT]  module address and TCP port (default port 28899); repeated for\n"
        "                     several modules\n"
        "\n"
        "Many modules (every module command but factory-reset, scan and raw):\n"
        "  --hosts FILE       the modules, one a line:\n"
        "                     HOST[:PORT] [ID] [MODEL] [SENSORS] [MAC] (# starts a comment), or a\n"
        "                     serial device path in place of HOST[:PORT] (/dev/ttyUSB1 7 13)\n"
        "  --jobs N           modules on different links at once (default 8)\n"
        "  --retries N        further attempts at a module that did not answer or failed\n"
        "  --module-timeout-s N  time for one attempt at one module (default 120; 0: no limit)\n"
        "  --report FILE      the job report, as FILE (JSON) and FILE.csv\n"
        "  --resume REPORT    only the modules that did not end ok in REPORT\n"
        "  --from-search      the modules a network search finds (--word, --port, --wait-ms as\n"
        "                     for search), each at TCP port --tcp-port N (default 28899)\n"
        "\n"
        "Module:\n"
        "%2"
        "                     (needed by every command that talks to a module but scan and raw)\n"
        "  --sensors S,S,S,S  analog transducer per channel: A (current), V (voltage) or - (none);\n"
        "                     default V,V,V,V\n"
        "  --id N             Modbus device id 1..253 (default 1), or a list such as 1,2,5-9\n"
        "  --delay-ms N       pause after each decoded reply (default 10)\n"
        "  --interval-ms N    send-timer interval instead of the one paced by the baud rate\n"
        "                     (a request is given up after three intervals without a reply);\n"
        "                     watch and record: the poll interval (default 1000)\n"
        "  --wait-ms N        raw: how long to wait for the reply (default 2000)\n"
        "\n"
        "Output:\n"
        "  --json             machine-readable output (read, io, scan, report, logic, search)\n"
        "  --show-secrets     read: print password rows instead of \"********\"\n"
        "  --lang zh|en       language of captions, labels and warnings (default: the locale\n"
        "                     environment, LC_ALL, LC_MESSAGES or LANG); JSON keys stay the same\n"
        "  -v, --verbose      write the log (traffic and warnings) to standard error\n"
        "  --decode           with -v: each Modbus frame of the log also in words (\"read holding\n"
        "                     180 ×1 (output-hold)\", \"→ 2\", \"exception 02 illegal data address\")\n"
        "  --stats            at the end, the link's statistics on standard error: requests,\n"
        "                     answered, time-outs, CRC errors, exception replies by code, late\n"
        "                     replies dropped, reply time median/p95/max (JSON with --json)\n"
        "  -h, --help         this text; COMMAND --help explains a command\n"
        "  --version          the program's version\n"
        "\n"
        "Commands:\n"
        "  read               read every parameter, the header labels, the IO, report and logic blocks\n"
        "  io                 read the IO blocks once\n"
        "  do N on|off        switch output N\n"
        "  write ROW=V[,V...] ...  write grid rows (write --help lists the model's rows)\n"
        "  restart            restart the module\n"
        "  restore-defaults   restore the default settings\n"
        "  factory-reset      factory reset (%3)\n"
        "  sync-clock [--time \"YYYY-MM-DD hh:mm:ss\"]  set the module's clock (default: this computer's)\n"
        "  report [SETTING=VALUE ...]  print or write the active report settings\n"
        "  logic [N set ... | N clear] print or write the conditional logic instructions\n"
        "  scan               device-id scan on the serial port: one line \"ID NAME\" per device\n"
        "  raw HEX [--crc]    send raw bytes (CRC appended with --crc), print the reply in hexadecimal\n"
        "  save FILE          read every setting and save it as a configuration file\n"
        "                     (many modules: save DIR, one file a module)\n"
        "  inventory          read each module's name, versions, MAC, address and clock\n"
        "  watch [--count N] [--csv|--json]  poll the IO and print one line per poll\n"
        "  record FILE [--split hourly|daily|SIZE] [--duration T]  poll the IO into a CSV file\n"
        "  diff FILE [FILE2]  compare a configuration file with the module (or with FILE2)\n"
        "  restore FILE [--dry-run] [--with-identity]  write what differs from the file\n"
        "                     (--include-secrets for password rows)\n"
        "  sweep [--bauds LIST] [--parities LIST] [--ids RANGE]  find modules at every line setting\n"
        "  set-address NEW    give the answering module (--id OLD) the address NEW and confirm it\n"
        "  search [--word W] [--port P] [--wait-ms N]  find modules on every local network\n"
        "  fw-serial FILE     firmware upgrade over the serial port (--serial DEV, 115200 baud)\n"
        "  fw-net --mac MAC --ip IP --local-ip IP FILE  firmware upgrade over the network\n"
        "\n"
        "Exit status: 0 done (diff, restore: every module identical to the file; many modules:\n"
        "every module ok); 1 the module did not answer, answered with an error or the upgrade\n"
        "failed; 2 bad usage or a value refused before anything was sent; 130 or 143 after\n"
        "SIGINT or SIGTERM ended a job (watch and record: 0).\n")
        .arg(codeRange(), modelOptionLines(),
             namesWhere([](const TModelProfile& m) { return m.FactoryReset; }).join(QStringLiteral(", ")));
}

// Returns the help for one command. The reset, report and logic texts name their models from the
// profile table. Help, None and any command without its own case get the general usage text.
QString CommandHelp(Command c) {
    switch (c) {
        case Command::Read:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] read [--json]\n"
                "Reads all parameters as the read button does: one request per shown grid row and per\n"
                "other block of the model's register map. Prints every grid row (row name, caption,\n"
                "values of its editors), the header labels (device name, versions, MAC, clock), the IO\n"
                "states and the report and logic blocks.\n");
        case Command::Io:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] io [--json]\n"
                "Reads the IO blocks once (DI, DO, analog inputs) and prints their states and values.\n");
        case Command::Watch:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] watch [--interval-ms N] [--count N]\n"
                "                                                           [--csv|--json]\n"
                "Polls the IO blocks as the automatic refresh does, every --interval-ms (default 1000),\n"
                "and prints one line per poll: the time (ISO 8601 with milliseconds and offset), DI and\n"
                "DO states, the analog values with their units. --csv prints a header and rows as record\n"
                "writes them, --json one object a line. A poll that is not answered is a line saying so\n"
                "and the polls go on; a lost link is opened again after 1 s, 2 s, 4 s... (at most 30 s).\n"
                "Ends after --count polls or on SIGINT/SIGTERM, with the last line whole: exit 0.\n");
        case Command::Record:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] record FILE [--interval-ms N]\n"
                "                                  [--split hourly|daily|SIZE] [--duration T] [--count N]\n"
                "Polls the IO like watch and writes one CSV row per poll to FILE: the time, one column\n"
                "per input and output under its id (DI-1, DO-1, voltage1 in V, current1 in mA,\n"
                "temperature1 in degrees Celsius; DI and DO as 0/1), and a status (ok, timeout,\n"
                "exception, lost); values of a poll that was not answered are left empty. Each line is\n"
                "flushed as it is written. --split starts a new file every hour, every day or after SIZE\n"
                "(10M, 500k), named FILE-YYYYMMDD-hhmmss, each with the header. --duration T (90s, 15m,\n"
                "2h, 1d) ends the recording; so do --count polls and SIGINT/SIGTERM (exit 0).\n");
        case Command::Do:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--id N] do N on|off\n"
                "Switches output N (1..16, as far as the model has outputs) with a single coil write\n"
                "and waits for the module's echo.\n");
        case Command::Scan:
            return QStringLiteral(
                "kvtio-cli --serial PATH [--baud N ...] [--model M] scan [--json]\n"
                "Asks every device id from 1 to 253 for its name, one probe at a time without waiting,\n"
                "and prints one line \"ID NAME\" per answering device.\n");
        case Command::Raw:
            return QStringLiteral(
                "kvtio-cli [carrier] raw HEX [--crc]\n"
                "Sends the bytes given in hexadecimal (blanks allowed; a lone last digit gives a zero\n"
                "byte), with the Modbus CRC appended when --crc is given, and prints the reply frame in\n"
                "hexadecimal.\n");
        case Command::Write:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] write ROW=V[,V...] [ROW=V...]\n"
                "Writes grid rows as the grid's editors do, in the order given. ROW is the row's id\n"
                "(wan-ip); a row with several editors takes their values in order\n"
                "(rs485=9600,ODD,7,2); a value with a comma inside is quoted (\"a,b\").\n"
                "Every row is checked before anything is sent: one refused value sends nothing (exit 2,\n"
                "the warning on standard error). With --model M, write --help lists the model's rows.\n");
        case Command::Restart:
        case Command::RestoreDefaults:
        case Command::FactoryReset:
            // %1 lists the product names of profiles with FactoryReset, comma-separated, the same
            // list the general usage shows.
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--id N] restart | restore-defaults | factory-reset\n"
                "Restarts the module, restores its default settings, or (%1 only) resets it to the\n"
                "factory settings, with one write to its command register. Restore defaults and factory\n"
                "reset wipe the module's settings: there is no question first.\n")
                .arg(namesWhere([](const TModelProfile& m) { return m.FactoryReset; }).join(QStringLiteral(", ")));
        case Command::SyncClock:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--id N] sync-clock [--time \"YYYY-MM-DD hh:mm:ss\"]\n"
                "Sets the module's clock to this computer's time, or to the time given.\n");
        case Command::Report:
            // %1 and %2 are the codes of models whose report block has two or four channels, each
            // list joined by "/".
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] report [--json] [SETTING=VALUE ...]\n"
                "Without settings: reads and prints the active report settings, one per line, in\n"
                "degrees Celsius, volts or milliamperes. With settings, writes each as the window's\n"
                "control does:\n"
                "  do=on|off  di=on|off  temp=on|off  temp-type=change|range  temp-change=C\n"
                "  temp-range=in|out,LOW,HIGH\n"
                "  chN=on|off  chN-type=change|range  chN-change=X  chN-range=in|out,LOW,HIGH\n"
                "(channels 1-2 on %1, where ch1 switches both, 1-4 on %2; the unit follows\n"
                "--sensors). A value beyond the limits or a setting the model lacks sends nothing (exit 2).\n")
                .arg(codesWhere([](const TModelProfile& m) { return m.Report.Channels == 2; }).join(QLatin1Char('/')),
                     codesWhere([](const TModelProfile& m) { return m.Report.Channels == 4; }).join(QLatin1Char('/')));
        case Command::Logic:
            // %1 lists the codes of models without logic instructions, written as "A, B and C" by
            // joinedAnd.
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] logic [--json]\n"
                "kvtio-cli ... logic N set CONDITION INPUT OUTPUT [ACTION] [THRESHOLD] [--reserved R]\n"
                "kvtio-cli ... logic N clear\n"
                "Without arguments: reads and prints the eight instructions (\"1 on above voltage2 DO-2\n"
                "close 5.5 0\", \"2 off\"). N is 1 to 8. CONDITION: follow, follow-inverted, above, below,\n"
                "button; INPUT: DI-1..DI-8, button1..button8, temperature, voltage1..voltage4,\n"
                "current1..current4 (what the model offers); OUTPUT: DO-1..DO-8; ACTION: disconnect,\n"
                "close, reverse (needed unless the condition follows a DI); THRESHOLD in degrees\n"
                "Celsius, volts or milliamperes. clear writes the instruction's four zero registers.\n"
                "Models %1 have no instructions (exit 2).\n")
                .arg(joinedAnd(codesWhere([](const TModelProfile& m) { return !m.hasLogic(); })));
        case Command::Search:
            return QStringLiteral(
                "kvtio-cli search [--word W] [--port P] [--wait-ms N] [--json]\n"
                "Broadcasts the search word (default VAD-AR) to the port (default 48899) from every\n"
                "local IPv4 address and prints one line \"IP MAC NAME ID\" (tab-separated) per module\n"
                "that answers within the wait (default 500 ms), in the order the answers came. --json\n"
                "gives [{\"ip\",\"mac\",\"name\",\"id\",\"local_ip\"}]. The count goes to standard error;\n"
                "no answer is no error.\n");
        case Command::FwSerial:
            return QStringLiteral(
                "kvtio-cli --serial DEV [--baud N] fw-serial FILE [--no-prompt] [--wait-s N]\n"
                "Upgrades the firmware through the module's serial loader at 115200 baud (unless --baud\n"
                "is given): sends \"H\" every 3 s until the loader's menu appears (hold the reload key\n"
                "and power the module up again), answers the menu and the confirmation, then sends the\n"
                "file by XModem-CRC. --no-prompt sends no \"H\". Gives up when no loader answers within\n"
                "--wait-s seconds (default 120; 0 waits for ever). Progress goes to standard error.\n"
                "Exit 0 when the module acknowledged the end, 1 on failure, 2 for a missing or\n"
                "unreadable file.\n");
        case Command::Save:
            return QStringLiteral(
                "kvtio-cli [carrier] --model M [--sensors ...] [--id N] save FILE [--include-secrets]\n"
                "Reads every parameter as read does and writes a configuration file (JSON): the model\n"
                "and sensors, every writable grid row by name with its values as the grid shows them,\n"
                "the report settings and logic instructions in the words of report and logic, and the\n"
                "module's name, versions and MAC for information. Password rows only with\n"
                "--include-secrets. Nothing is saved when a request is not answered (exit 1).\n"
                "With many modules (--id LIST, repeated --tcp, --hosts FILE, --resume REPORT) FILE is a\n"
                "folder (made when missing) and each module's file is named by its MAC when the module\n"
                "tells it, else by its address and id (10.0.0.5_28899_id1.json, ttyUSB0_id3.json).\n");
        case Command::Diff:
            return QStringLiteral(
                "kvtio-cli [carrier] [--model M] [--id N|LIST] diff FILE [--with-identity] [--include-secrets]\n"
                "kvtio-cli diff FILE FILE2\n"
                "Compares a configuration file with the module (a read-all), or two files, row by row,\n"
                "by the register contents the values give. One result line per module (identical,\n"
                "differs, no-answer), then one indented line per difference: section (row, report,\n"
                "logic), key, the file's value, the module's. Identity rows (module address, IP\n"
                "addresses, device name and AP SSID, TCP port) only with --with-identity, password rows\n"
                "only with --include-secrets. Exit 0 when everything is identical, 1 otherwise.\n");
        case Command::Restore:
            return QStringLiteral(
                "kvtio-cli [carrier] [--model M] [--id N|LIST] restore FILE [--dry-run] [--with-identity]\n"
                "                                                          [--include-secrets]\n"
                "Writes a configuration file back. The whole file is checked against the model first\n"
                "(another model or sensors, an unknown row, a refused value: nothing is sent, exit 2,\n"
                "the reasons on standard error). Then each module is read, only the values that differ\n"
                "are written (one request per row or block; the module address last), and a second\n"
                "read lists what did not land. --dry-run lists the differences and writes nothing.\n"
                "Identity and password rows as for diff. Many modules: --id 1,2,5-9 (serial: each id\n"
                "in turn on one line), --tcp HOST[:PORT] repeated, or --hosts FILE (one HOST[:PORT] a\n"
                "line); one result line each: identical, restored, differs (dry run), not-landed,\n"
                "no-answer. A silent module does not stop the others. Modules on different links run at\n"
                "once (--jobs N, default 8); --retries N, --report FILE (JSON and FILE.csv) and --resume\n"
                "REPORT (only the modules that did not end ok), also for diff. The model and sensors come\n"
                "from the file unless given. Exit 0 only when every module ended identical to the file;\n"
                "130 or 143 after SIGINT or SIGTERM, with the report written.\n");
        case Command::FwNet:
            return QStringLiteral(
                "kvtio-cli fw-net --mac MAC --ip IP --local-ip IP [--no-check-mac] [--ports 9,67,69] FILE\n"
                "kvtio-cli fw-net --hosts FILE [--local-ip IP] [--retries N] [--report R] [--resume R] FIRMWARE\n"
                "Upgrades the firmware of the module at IP over the network: the trigger puts it into\n"
                "upgrade mode, its boot loader's BOOTP request is answered from this computer's address\n"
                "LOCAL-IP (only for MAC unless --no-check-mac), and it reads the file by TFTP. The ports\n"
                "are the trigger's, the BOOTP server's and the TFTP server's (9, 67 and 69 need root or\n"
                "cap_net_bind_service). The three steps and their countdowns go to standard error.\n"
                "Exit 0 when the transfer completed, 1 on any failure, 2 for an invalid MAC or address,\n"
                "a missing file or one of 4 bytes or less.\n"
                "With --hosts FILE (one IP MAC a line) every module is upgraded in turn, each from this\n"
                "computer's address on its network unless --local-ip is given; one result line each.\n");
        case Command::Inventory:
            return QStringLiteral(
                "kvtio-cli [carrier|--hosts FILE|--resume REPORT] [--model M] [--id N|LIST] inventory [--json]\n"
                "                                                          [--report FILE]\n"
                "Reads each module's identity: device name, software and hardware versions, MAC,\n"
                "module address and clock. One line per module (target, result, name, model, versions,\n"
                "MAC, address, clock), or with --json an array of objects; --report writes the job\n"
                "report (JSON and CSV) with the same fields, a site's record in one command. The model\n"
                "comes from --model or from each hosts line.\n");
        case Command::Sweep:
        // sweep and set-address get their texts from SweepCommandHelp, next to their own code.
        case Command::SetAddress: return SweepCommandHelp(c);
        default:
            return UsageText();
    }
}

// Parses the whole argument list into a ParseResult: on success options is set, on failure options
// is empty and error holds the message. args must start with options or the command word, since a
// first word that is not a command is refused. Options may come before or after the command. Each
// value is checked as it is read, and the first failure ends parsing, even when --help follows
// later.
ParseResult ParseCommandLine(const QStringList& args) {
    CliOptions o;
    ParseResult r;
    // Clears the options and records the message, then returns a copy of r. This lets every error
    // path be a single return fail(...).
    auto fail = [&r](const QString& msg) {
        r.options.reset();
        r.error = msg;
        return r;
    };
    int i = 0;
    // Takes the next argument as the option's value and moves i past it, so the loop's ++i
    // continues with the word after the value. Returns false when the option is the last argument.
    // The value is taken whatever it is, even when it starts with '-'.
    auto needValue = [&](const QString&, QString* out) -> bool {
        if (i + 1 >= args.size()) return false;
        *out = args[++i];
        return true;
    };
    // Help is only noted here, not returned at once, so that a command word coming after -h is
    // still read and can pick the topic.
    bool helpAsked = false;
    // Holds the command word followed by its arguments, in the order given; the first entry is
    // always the command.
    QStringList positional;
    for (; i < args.size(); ++i) {
        const QString a = args[i];
        QString v;
        long long n = 0;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            helpAsked = true;
        } else if (a == QLatin1String("-v") || a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--crc")) {
            o.rawCrc = true;
        } else if (a == QLatin1String("--serial")) {
            // Refuses an empty path, such as one given as an empty quoted argument.
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--serial needs a device path"));
            o.serialPath = v;
        } else if (a == QLatin1String("--baud")) {
            if (!needValue(a, &v) || !parseInt(v, 300, 4000000, &n))
                return fail(QStringLiteral("--baud needs a baud rate from 300 to 4000000"));
            // baudGiven lets fw-serial tell a chosen rate from the default, which fw-serial
            // replaces with 115200.
            o.baud = quint32(n);
            o.baudGiven = true;
        } else if (a == QLatin1String("--parity")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--parity needs None, Odd, Even, Mark or Space"));
            // Matching ignores case but stores the canonical spelling, so "odd" is stored as
            // "Odd".
            static const QStringList names = {"None", "Odd", "Even", "Mark", "Space"};
            bool found = false;
            for (const QString& p : names)
                if (p.compare(v, Qt::CaseInsensitive) == 0) {
                    o.parity = p;
                    found = true;
                }
            if (!found) return fail(QStringLiteral("--parity needs None, Odd, Even, Mark or Space"));
        } else if (a == QLatin1String("--data-bits")) {
            if (!needValue(a, &v) || !parseInt(v, 5, 8, &n)) return fail(QStringLiteral("--data-bits needs 5, 6, 7 or 8"));
            o.dataBits = int(n);
        } else if (a == QLatin1String("--stop-bits")) {
            // Compared as text, so "1.0" and "1.50" are refused.
            if (!needValue(a, &v) || (v != QLatin1String("1") && v != QLatin1String("1.5") && v != QLatin1String("2")))
                return fail(QStringLiteral("--stop-bits needs 1, 1.5 or 2"));
            o.stopBits = v;
        } else if (a == QLatin1String("--tcp")) {
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--tcp needs HOST[:PORT]"));
            QString host, why;
            // The current o.tcpPort, as left by an earlier --tcp or --tcp-port, is handed to
            // ParseHostPort as the port's starting value.
            quint16 port = o.tcpPort;
            if (!ParseHostPort(v, &host, &port, &why)) return fail(QStringLiteral("--tcp") + why);
            // Repeated --tcp names several modules (save, diff, restore).
            if (o.tcpHost.isEmpty()) {
                o.tcpHost = host;
                o.tcpPort = port;
            }
            // Every --tcp, the first one included, is kept in tcpTargets. Only the first sets
            // tcpHost and tcpPort, which the carrier checks below test.
            o.tcpTargets.append({host, port});
        } else if (a == QLatin1String("--model")) {
            // The assignment runs only when a value follows. A name or code the profile table does
            // not know gives 0 and fails.
            if (!needValue(a, &v) || (o.model = ModelFromText(v)) == 0)
                return fail(QStringLiteral("--model needs a product type code %1 or a model name").arg(codeRange()));
        } else if (a == QLatin1String("--sensors")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--sensors needs four of A, V or -"));
            const QStringList parts = v.split(QLatin1Char(','));
            // A split always gives at least one part, so one to four parts pass and five fail.
            if (parts.size() < 1 || parts.size() > 4)
                return fail(QStringLiteral("--sensors needs one to four of A, V or -, separated by commas"));
            // Channels not given are reset to '-': "A,V" gives A, V, -, -. A repeated --sensors
            // replaces the whole set rather than adding to it.
            for (int k = 0; k < 4; ++k) o.sensors[k] = '-';
            for (int k = 0; k < int(parts.size()); ++k) {
                // Each part is trimmed and upper-cased, so " a" is accepted as 'A'.
                const QString p = parts[k].trimmed().toUpper();
                if (p != QLatin1String("A") && p != QLatin1String("V") && p != QLatin1String("-"))
                    return fail(QStringLiteral("--sensors: '%1' is not A, V or -").arg(parts[k]));
                o.sensors[k] = p.at(0).toLatin1();
            }
            o.sensorsGiven = true;
        } else if (a == QLatin1String("--id")) {
            // ParseIdList is called only when a value follows. A missing value and a refused list
            // both lead to the same error.
            const std::optional<QList<int>> ids = needValue(a, &v) ? ParseIdList(v) : std::nullopt;
            if (!ids) return fail(QStringLiteral("--id needs a device id from 1 to 253 (or a list such as 1,2,5-9)"));
            o.ids = *ids;
            // id takes the list's first entry, used when a single module is addressed. A later
            // --id replaces both ids and id.
            o.id = o.ids.first();
        } else if (a == QLatin1String("--hosts")) {
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--hosts needs a file of HOST[:PORT] lines"));
            o.hostsFile = v;
        } else if (a == QLatin1String("--jobs")) {
            if (!needValue(a, &v) || !parseInt(v, 1, 256, &n)) return fail(QStringLiteral("--jobs needs a number from 1 to 256"));
            o.jobs = int(n);
        } else if (a == QLatin1String("--retries")) {
            if (!needValue(a, &v) || !parseInt(v, 0, 10, &n)) return fail(QStringLiteral("--retries needs a number from 0 to 10"));
            o.retries = int(n);
        } else if (a == QLatin1String("--module-timeout-s")) {
            // Accepts 0, which the usage text gives as no time limit for a module.
            if (!needValue(a, &v) || !parseInt(v, 0, 86400, &n))
                return fail(QStringLiteral("--module-timeout-s needs a number of seconds from 0 to 86400"));
            o.moduleTimeoutS = int(n);
        } else if (a == QLatin1String("--report")) {
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--report needs a file name"));
            o.reportFile = v;
        } else if (a == QLatin1String("--resume")) {
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--resume needs a job report"));
            o.resumeFile = v;
        } else if (a == QLatin1String("--dry-run")) {
            o.dryRun = true;
        } else if (a == QLatin1String("--with-identity")) {
            o.withIdentity = true;
        } else if (a == QLatin1String("--include-secrets")) {
            o.includeSecrets = true;
        } else if (a == QLatin1String("--delay-ms")) {
            if (!needValue(a, &v) || !parseInt(v, 0, 32767, &n))
                return fail(QStringLiteral("--delay-ms needs a number of milliseconds from 0 to 32767"));
            o.delayMs = int(n);
        } else if (a == QLatin1String("--interval-ms")) {
            if (!needValue(a, &v) || !parseInt(v, 1, 60000, &n))
                return fail(QStringLiteral("--interval-ms needs a number of milliseconds from 1 to 60000"));
            o.intervalMs = int(n);
        } else if (a == QLatin1String("--wait-ms")) {
            if (!needValue(a, &v) || !parseInt(v, 1, 600000, &n))
                return fail(QStringLiteral("--wait-ms needs a number of milliseconds from 1 to 600000"));
            o.replyWaitMs = int(n);
            // waitMsGiven lets search and --from-search apply their own 500 ms wait only when
            // --wait-ms was not given.
            o.waitMsGiven = true;
        } else if (a == QLatin1String("--show-secrets")) {
            o.showSecrets = true;
        } else if (a == QLatin1String("--lang")) {
            if (!needValue(a, &v) || (v != QLatin1String("zh") && v != QLatin1String("en")))
                return fail(QStringLiteral("--lang needs zh or en"));
            o.lang = v;
        } else if (a == QLatin1String("--count")) {
            // Stores only values of 1 or more. The check after the loop treats a count above zero
            // as "--count was given".
            if (!needValue(a, &v) || !parseInt(v, 1, 1000000000, &n)) return fail(QStringLiteral("--count needs a number from 1"));
            o.count = n;
        } else if (a == QLatin1String("--tcp-port")) {
            if (!needValue(a, &v) || !parseInt(v, 1, 65535, &n)) return fail(QStringLiteral("--tcp-port needs a port from 1 to 65535"));
            // Sets o.tcpPort, which a later --tcp takes as its starting port and which the usage
            // text names as the port for --from-search modules.
            o.tcpPort = quint16(n);
        } else if (a == QLatin1String("--from-search")) {
            o.fromSearch = true;
        } else if (a == QLatin1String("--decode")) {
            o.decode = true;
        } else if (a == QLatin1String("--stats")) {
            o.stats = true;
        } else if (a == QLatin1String("--csv")) {
            o.csv = true;
        } else if (a == QLatin1String("--split")) {
            // TRecordSplit::parse checks the value, but the text itself is what is stored, for the
            // record command.
            if (!needValue(a, &v) || !TRecordSplit::parse(v))
                return fail(QStringLiteral("--split needs hourly, daily or a size such as 10M"));
            o.split = v;
        } else if (a == QLatin1String("--duration")) {
            // A missing value and a value parseDuration refuses both end in the same error.
            const std::optional<qint64> t = needValue(a, &v) ? parseDuration(v) : std::nullopt;
            if (!t) return fail(QStringLiteral("--duration needs a time such as 90, 90s, 15m, 2h or 1d"));
            o.durationMs = *t;
        } else if (a == QLatin1String("--time")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--time needs \"YYYY-MM-DD hh:mm:ss\""));
            // Stored as text. The check after the loop allows it only with sync-clock.
            o.clockText = v;
        } else if (a == QLatin1String("--no-prompt")) {
            o.noPrompt = true;
        } else if (a == QLatin1String("--wait-s")) {
            if (!needValue(a, &v) || !parseInt(v, 0, 86400, &n))
                return fail(QStringLiteral("--wait-s needs a number of seconds from 0 to 86400"));
            o.waitS = int(n);
        } else if (a == QLatin1String("--mac")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--mac needs the module's MAC address"));
            // The MAC is stored as given; nothing in this parser checks its form, and the same
            // holds for --ip and --local-ip.
            o.mac = v;
        } else if (a == QLatin1String("--ip")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--ip needs the module's IPv4 address"));
            o.ip = v;
        } else if (a == QLatin1String("--local-ip")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--local-ip needs this computer's IPv4 address"));
            o.localIp = v;
        } else if (a == QLatin1String("--no-check-mac")) {
            o.noCheckMac = true;
        } else if (a == QLatin1String("--ports")) {
            // A missing value gives an empty list, which fails the count of three just as "9,67"
            // does.
            const QStringList parts = needValue(a, &v) ? v.split(QLatin1Char(',')) : QStringList();
            if (parts.size() != 3) return fail(QStringLiteral("--ports needs three ports: trigger,BOOTP,TFTP"));
            // Each of the three must be a port from 1 to 65535, in the order trigger, BOOTP, TFTP;
            // "9,67,69" fills ports[0], ports[1] and ports[2].
            for (int k = 0; k < 3; ++k) {
                if (!parseInt(parts[k], 1, 65535, &n)) return fail(QStringLiteral("--ports: '%1' is not a port").arg(parts[k]));
                o.ports[k] = quint16(n);
            }
        } else if (a == QLatin1String("--word")) {
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--word needs the search word"));
            o.searchWord = v;
        } else if (a == QLatin1String("--port")) {
            if (!needValue(a, &v) || !parseInt(v, 1, 65535, &n)) return fail(QStringLiteral("--port needs a port from 1 to 65535"));
            o.searchPort = quint16(n);
        } else if (a == QLatin1String("--bauds") || a == QLatin1String("--parities") || a == QLatin1String("--ids")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("%1 needs a list").arg(a));
            // Each flag and its list are kept as a pair, unparsed, for the sweep command. The
            // check after the loop refuses them with any other command.
            o.sweepArgs << a << v;
        } else if (a == QLatin1String("--reserved") && o.command == Command::Logic) {
            // The logic command's own option: kept with its words.
            if (!needValue(a, &v)) return fail(QStringLiteral("--reserved needs a value"));
            // This branch is reached only after "logic" has been read as the command. Before that,
            // --reserved falls through to the unknown-option branch.
            positional << a << v;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !looksNumeric(a)) {
            // A lone "-" and negative numbers such as "-20" skip this branch and become positional
            // words.
            return fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            // The first positional word must name a command. Later words are the command's
            // arguments, kept exactly as typed.
            if (positional.isEmpty()) {
                o.command = commandFromText(a);
                if (o.command == Command::None) return fail(QStringLiteral("unknown command '%1'").arg(a));
            }
            positional << a;
        }
    }

    // Help is handled before the command's arguments and the other checks. So "do --help" works
    // without an output number, and --help with no command word is accepted too.
    if (helpAsked || o.command == Command::Help) {
        // "kvtio-cli read --help" and "kvtio-cli help read" both explain read.
        if (o.command == Command::Help && positional.size() >= 2) o.helpFor = commandFromText(positional[1]);
        else if (o.command != Command::Help) o.helpFor = o.command;
        // "help foo" sets helpFor to None, which CommandHelp answers with the general usage text.
        o.command = Command::Help;
        r.options = o;
        return r;
    }
    if (o.command == Command::None) return fail(QStringLiteral("no command given"));

    // Drops the command word, so cmdArgs holds only its arguments.
    const QStringList cmdArgs = positional.mid(1);
    switch (o.command) {
        case Command::Record:
            // record takes exactly one file name; none, or two, fail.
            if (cmdArgs.size() != 1) return fail(QStringLiteral("record needs one file name"));
            o.file = cmdArgs[0];
            break;
        case Command::Read:
        case Command::Io:
        case Command::Scan:
        case Command::Watch:
            if (!cmdArgs.isEmpty()) return fail(QStringLiteral("unexpected argument '%1'").arg(cmdArgs.first()));
            break;
        case Command::Do: {
            long long n = 0;
            // The output number must be 1..16 here, whatever the model. The state is
            // case-insensitive and also accepts 1 or 0, so "do 3 ON" switches output 3 on.
            if (cmdArgs.size() != 2 || !parseInt(cmdArgs[0], 1, 16, &n))
                return fail(QStringLiteral("do needs an output number 1..16 and on or off"));
            o.doChannel = int(n);
            const QString s = cmdArgs[1].toLower();
            if (s == QLatin1String("on") || s == QLatin1String("1"))
                o.doOn = true;
            else if (s == QLatin1String("off") || s == QLatin1String("0"))
                o.doOn = false;
            else
                return fail(QStringLiteral("do needs on or off, not '%1'").arg(cmdArgs[1]));
            break;
        }
        case Command::Raw: {
            if (cmdArgs.isEmpty()) return fail(QStringLiteral("raw needs the bytes in hexadecimal"));
            // Words are joined and blanks removed, so "01 03" and the two words "01" "03" both
            // give "0103". Input of only blanks leaves an empty string, which is refused.
            QString hex = cmdArgs.join(QString());
            hex.remove(QLatin1Char(' '));
            const std::optional<QByteArray> bytes = ParseRawHex(hex);
            if (hex.isEmpty() || !bytes) return fail(QStringLiteral("raw: '%1' is not hexadecimal").arg(cmdArgs.join(' ')));
            // Stores the cleaned hex text, not the parsed bytes.
            o.rawHex = hex;
            break;
        }
        case Command::Write:
            if (cmdArgs.isEmpty()) return fail(QStringLiteral("write needs ROW=V[,V...]"));
            o.args = cmdArgs;
            break;
        // These commands take their words unchecked here; each command parses its own words.
        case Command::Report:
        case Command::Logic:
        case Command::Sweep:
        case Command::SetAddress:
            o.args = cmdArgs;
            break;
        case Command::Restart:
        case Command::RestoreDefaults:
        case Command::FactoryReset:
        case Command::SyncClock:
        case Command::Search:
        case Command::Inventory:
            if (!cmdArgs.isEmpty()) return fail(QStringLiteral("unexpected argument '%1'").arg(cmdArgs.first()));
            break;
        case Command::FwSerial:
        case Command::FwNet:
            // positional[0] is the command word as typed, so the message names fw-serial or
            // fw-net.
            if (cmdArgs.size() != 1) return fail(QStringLiteral("%1 needs one firmware file").arg(positional[0]));
            o.file = cmdArgs[0];
            break;
        case Command::Save:
        case Command::Restore:
            if (cmdArgs.size() != 1) return fail(QStringLiteral("%1 needs one configuration file").arg(positional[0]));
            o.file = cmdArgs[0];
            break;
        case Command::Diff:
            if (cmdArgs.isEmpty() || cmdArgs.size() > 2)
                return fail(QStringLiteral("diff needs a configuration file and, for two files, a second one"));
            o.file = cmdArgs[0];
            // value(1) gives an empty string when only one file is given. An empty file2 means the
            // file is compared with the module.
            o.file2 = cmdArgs.value(1);
            break;
        default:
            break;
    }
    // From here on, options that belong to one command are refused with the others.
    if (!o.sweepArgs.isEmpty() && o.command != Command::Sweep) return fail(QStringLiteral("--bauds, --parities and --ids go with the sweep command"));
    if (!o.clockText.isEmpty() && o.command != Command::SyncClock)
        return fail(QStringLiteral("--time goes with the sync-clock command"));
    // polling marks watch and record, the only commands that take --count.
    const bool polling = o.command == Command::Watch || o.command == Command::Record;
    if (o.decode && !o.verbose) return fail(QStringLiteral("--decode goes with -v"));
    // --stats needs a Modbus link, so it is refused for search, the two firmware commands, sweep,
    // and diff of two files.
    if (o.stats && (o.command == Command::Search || o.command == Command::FwSerial || o.command == Command::FwNet ||
                    o.command == Command::Sweep || (o.command == Command::Diff && !o.file2.isEmpty())))
        return fail(QStringLiteral("--stats goes with the commands that talk Modbus to a module"));
    // This relies on count staying at zero unless --count gave a value of 1 or more.
    if (o.count > 0 && !polling) return fail(QStringLiteral("--count goes with the watch and record commands"));
    if (o.csv && o.command != Command::Watch) return fail(QStringLiteral("--csv goes with the watch command"));
    // Output is either CSV or JSON, never both.
    if (o.csv && o.json) return fail(QStringLiteral("give --csv or --json, not both"));
    if ((!o.split.isEmpty() || o.durationMs > 0) && o.command != Command::Record)
        return fail(QStringLiteral("--split and --duration go with the record command"));
    // configCmd marks save, diff and restore, the commands that work with configuration files.
    // Password rows (--include-secrets) are allowed only with these.
    const bool configCmd = o.command == Command::Save || o.command == Command::Diff || o.command == Command::Restore;
    // A dry run only makes sense for restore, which would otherwise write.
    if (o.dryRun && o.command != Command::Restore) return fail(QStringLiteral("--dry-run goes with the restore command"));
    if (o.withIdentity && o.command != Command::Restore && o.command != Command::Diff)
        return fail(QStringLiteral("--with-identity goes with the restore and diff commands"));
    if (o.includeSecrets && !configCmd)
        return fail(QStringLiteral("--include-secrets goes with the save, diff and restore commands"));
    const bool jobCmd = IsJobCommand(o.command);
    // The parsed values of --jobs, --retries and --module-timeout-s cannot show whether those
    // options were given, so args is searched for the option words themselves. The other three are
    // known from their non-empty texts.
    for (const auto& [given, name] : {std::pair{!o.hostsFile.isEmpty(), "--hosts"},
                                      std::pair{args.contains(QLatin1String("--jobs")), "--jobs"},
                                      std::pair{args.contains(QLatin1String("--retries")), "--retries"},
                                      std::pair{args.contains(QLatin1String("--module-timeout-s")), "--module-timeout-s"},
                                      std::pair{!o.reportFile.isEmpty(), "--report"},
                                      std::pair{!o.resumeFile.isEmpty(), "--resume"}})
        if (given && !jobCmd)
            return fail(QStringLiteral("%1 goes with the module commands (not factory-reset, scan or raw)").arg(QLatin1String(name)));
    // A search supplies the module list, so it may not be combined with any other source of
    // modules.
    if (o.fromSearch) {
        if (!jobCmd) return fail(QStringLiteral("--from-search goes with the module commands (not factory-reset, scan or raw)"));
        if (!o.serialPath.isEmpty() || !o.tcpTargets.isEmpty() || !o.hostsFile.isEmpty() || !o.resumeFile.isEmpty())
            return fail(QStringLiteral("--from-search takes its modules from the search: give no --serial, --tcp, --hosts or --resume"));
        // Unless --wait-ms was given, the search's wait is 500 ms.
        if (!o.waitMsGiven) o.replyWaitMs = 500;
        o.tcpHost = QStringLiteral("-");  // filled from the search when the command runs
    }
    // A report names its own modules, so a hosts file or an --id list cannot be added. A single
    // --id is still allowed.
    if (!o.resumeFile.isEmpty() && (!o.hostsFile.isEmpty() || o.ids.size() > 1))
        return fail(QStringLiteral("--resume takes its modules from the report: give no --hosts or --id list"));
    if ((o.ids.size() > 1 || o.tcpTargets.size() > 1) && !jobCmd)
        return fail(QStringLiteral("several modules (--id list, repeated --tcp) go with the module commands (not factory-reset, scan or raw)"));
    // Two files runs before the --resume and --hosts placeholders are set, but after
    // --from-search's. So diff of two files with --from-search fails as having a carrier.
    if (o.command == Command::Diff && !o.file2.isEmpty()) {
        // Two files: no module is involved.
        if (!o.serialPath.isEmpty() || !o.tcpHost.isEmpty() || !o.hostsFile.isEmpty())
            return fail(QStringLiteral("diff of two files takes no carrier"));
        // Returns early: the carrier and model checks below do not apply to two files.
        r.options = o;
        return r;
    }
    if (!o.resumeFile.isEmpty()) {
        // The report names each module's link.
        if (!o.serialPath.isEmpty() || !o.tcpHost.isEmpty()) return fail(QStringLiteral("--resume takes its modules from the report: give no --serial or --tcp"));
        // The placeholder "-" makes the carrier check below count the report as a TCP carrier.
        o.tcpHost = QStringLiteral("-");
    }
    if (!o.hostsFile.isEmpty()) {
        // Per the usage text, lines of a hosts file may name serial devices; only the --serial
        // option itself is refused here.
        if (!o.serialPath.isEmpty()) return fail(QStringLiteral("--hosts is for modules on the network, not with --serial"));
        if (o.tcpHost.isEmpty()) o.tcpHost = QStringLiteral("-");  // filled from the file when the command runs
    }
    // The model and the sensors of diff and restore may come from the file.
    if (configCmd && o.command != Command::Save && o.model == 0) o.modelFromFile = true;

    // Commands that open no Modbus session.
    if (o.command == Command::Search) {
        // search opens no Modbus session and needs no carrier, so --serial and --tcp are refused.
        if (!o.serialPath.isEmpty() || !o.tcpHost.isEmpty())
            return fail(QStringLiteral("search takes no carrier; it broadcasts from every local address"));
        // Unless --wait-ms was given, search waits 500 ms for answers, the same default as
        // --from-search.
        if (!o.waitMsGiven) o.replyWaitMs = 500;
        r.options = o;
        return r;
    }
    if (o.command == Command::FwSerial) {
        // fw-serial needs --serial, because the loader is reached over the serial port.
        if (o.serialPath.isEmpty()) return fail(QStringLiteral("fw-serial needs --serial PATH"));
        // Uses 115200 baud unless --baud was given; baudGiven exists for this.
        if (!o.baudGiven) o.baud = 115200;
        r.options = o;
        return r;
    }
    if (o.command == Command::FwNet) {
        // Tests tcpTargets rather than tcpHost, because tcpHost may hold the "-" placeholder set
        // by --hosts, --resume or --from-search.
        if (!o.serialPath.isEmpty() || !o.tcpTargets.isEmpty()) return fail(QStringLiteral("fw-net takes no carrier"));
        if (o.ids.size() > 1) return fail(QStringLiteral("fw-net takes no --id list; give the modules by --hosts FILE"));
        // With a module source, each module's IP and MAC come from that source, so --mac and --ip
        // are refused and --local-ip stays optional. Without a source, fw-net needs all three
        // addresses.
        if (!o.hostsFile.isEmpty() || !o.resumeFile.isEmpty() || o.fromSearch) {
            // Each module's address and MAC come from its line or the search.
            if (!o.mac.isEmpty() || !o.ip.isEmpty())
                return fail(QStringLiteral("fw-net with --hosts or --resume takes each module's IP and MAC from there"));
        } else if (o.mac.isEmpty() || o.ip.isEmpty() || o.localIp.isEmpty()) {
            return fail(QStringLiteral("fw-net needs --mac MAC --ip IP --local-ip IP (or --hosts FILE)"));
        }
        r.options = o;
        return r;
    }

    const bool serial = !o.serialPath.isEmpty();
    const bool tcp = !o.tcpHost.isEmpty();
    // Exactly one carrier is allowed: both or neither fail. A "-" placeholder in tcpHost counts as
    // TCP.
    if (serial == tcp) return fail(QStringLiteral("give exactly one carrier: --serial PATH or --tcp HOST[:PORT]"));
    // A hosts file or a report may name each module's model.
    const bool modelPerModule = !o.hostsFile.isEmpty() || !o.resumeFile.isEmpty();
    // scan, raw, sweep and set-address work without a model. Any other command needs --model,
    // unless diff or restore take the model from the file or a hosts file or report names one for
    // each module.
    if (o.command != Command::Scan && o.command != Command::Raw && o.command != Command::Sweep &&
        o.command != Command::SetAddress && o.model == 0 && !o.modelFromFile && !modelPerModule)
        return fail(QStringLiteral("this command needs --model"));
    // scan needs --serial; a TCP carrier is refused.
    if (o.command == Command::Scan && !serial) return fail(QStringLiteral("scan works on the serial port only (--serial)"));
    // This check runs only for commands that get past the early returns above.
    if (o.rawCrc && o.command != Command::Raw) return fail(QStringLiteral("--crc goes with the raw command"));
    r.options = o;
    return r;
}

// Maps --lang to a fixed locale id for "zh" and for "en". Anything else, an empty string included,
// falls back to SystemDefaultLocaleId.
int LanguageLocaleId(const QString& lang) {
    if (lang == QLatin1String("zh")) return 2052;
    if (lang == QLatin1String("en")) return 1033;
    return SystemDefaultLocaleId();
}

}  // namespace kvtio::cli
