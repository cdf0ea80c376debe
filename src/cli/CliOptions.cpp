#include "cli/CliOptions.h"

#include "modbus/ModbusRtu.h"

namespace kvtio::cli {

namespace {

struct ModelEntry {
    int code;
    const char* name;
    const char* altName;
};
constexpr ModelEntry kModels[] = {
    {11, "ALPHA-NET", nullptr},   {12, "ALPHA-CELL", nullptr}, {13, "BETAT-NET", "BETA-NET"},
    {14, "BETAT-CELL", "BETA-CELL"}, {15, "GAMMA-NET", nullptr}, {16, "GAMMA-CELL", nullptr},
    {17, "DELTA-CELL", nullptr},  {18, "DELTA-RF", nullptr},   {19, "DELTA-RF-C", nullptr},
    {20, "EPSILON", nullptr},
};

bool parseInt(const QString& s, long long lo, long long hi, long long* out) {
    bool ok = false;
    const long long v = s.trimmed().toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

Command commandFromText(const QString& s) {
    if (s == QLatin1String("read")) return Command::Read;
    if (s == QLatin1String("io")) return Command::Io;
    if (s == QLatin1String("do")) return Command::Do;
    if (s == QLatin1String("scan")) return Command::Scan;
    if (s == QLatin1String("raw")) return Command::Raw;
    if (s == QLatin1String("help")) return Command::Help;
    return Command::None;
}

}  // namespace

int ModelFromText(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok) return (n >= 11 && n <= 20) ? n : 0;
    for (const ModelEntry& m : kModels) {
        if (t.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0) return m.code;
        if (m.altName && t.compare(QLatin1String(m.altName), Qt::CaseInsensitive) == 0) return m.code;
    }
    return 0;
}

QString ModelName(int code) {
    for (const ModelEntry& m : kModels)
        if (m.code == code) return QLatin1String(m.name);
    return QString();
}

QString UsageText() {
    return QStringLiteral(
        "Usage: kvtio-cli [--serial PATH [--baud N] [--parity None|Odd|Even|Mark|Space]\n"
        "                 [--data-bits 5|6|7|8] [--stop-bits 1|1.5|2]]\n"
        "                 [--tcp HOST[:PORT]] [--model 11..20|NAME] [--sensors S1,S2,S3,S4]\n"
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
        "  --tcp HOST[:PORT]  module address and TCP port (default port 28899)\n"
        "\n"
        "Module:\n"
        "  --model M          product type: 11..20 or ALPHA-NET, ALPHA-CELL, BETAT-NET, BETAT-CELL,\n"
        "                     GAMMA-NET, GAMMA-CELL, DELTA-CELL, DELTA-RF, DELTA-RF-C, EPSILON\n"
        "                     (needed by read, io and do; scan uses it to pick the name address)\n"
        "  --sensors S,S,S,S  analog transducer per channel: A (current), V (voltage) or - (none);\n"
        "                     default V,V,V,V\n"
        "  --id N             Modbus device id 1..253 (default 1)\n"
        "  --delay-ms N       pause after each decoded reply (default 10)\n"
        "  --interval-ms N    send-timer interval instead of the one paced by the baud rate\n"
        "                     (a request is given up after three intervals without a reply)\n"
        "  --wait-ms N        raw: how long to wait for the reply (default 2000)\n"
        "\n"
        "Output:\n"
        "  --json             machine-readable output (read, io, scan)\n"
        "  -v, --verbose      write the log (traffic and warnings) to standard error\n"
        "  -h, --help         this text; COMMAND --help explains a command\n"
        "\n"
        "Commands:\n"
        "  read               read every parameter, the header labels, the IO, report and logic blocks\n"
        "  io                 read the IO blocks once\n"
        "  do N on|off        switch output N\n"
        "  scan               device-id scan on the serial port: one line \"ID NAME\" per device\n"
        "  raw HEX [--crc]    send raw bytes (CRC appended with --crc), print the reply in hexadecimal\n"
        "\n"
        "Exit status: 0 done; 1 the module did not answer or answered with an error; 2 bad usage.\n");
}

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
        default:
            return UsageText();
    }
}

ParseResult ParseCommandLine(const QStringList& args) {
    CliOptions o;
    ParseResult r;
    auto fail = [&r](const QString& msg) {
        r.options.reset();
        r.error = msg;
        return r;
    };
    int i = 0;
    auto needValue = [&](const QString&, QString* out) -> bool {
        if (i + 1 >= args.size()) return false;
        *out = args[++i];
        return true;
    };
    bool helpAsked = false;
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
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--serial needs a device path"));
            o.serialPath = v;
        } else if (a == QLatin1String("--baud")) {
            if (!needValue(a, &v) || !parseInt(v, 300, 4000000, &n))
                return fail(QStringLiteral("--baud needs a baud rate from 300 to 4000000"));
            o.baud = quint32(n);
        } else if (a == QLatin1String("--parity")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--parity needs None, Odd, Even, Mark or Space"));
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
            if (!needValue(a, &v) || (v != QLatin1String("1") && v != QLatin1String("1.5") && v != QLatin1String("2")))
                return fail(QStringLiteral("--stop-bits needs 1, 1.5 or 2"));
            o.stopBits = v;
        } else if (a == QLatin1String("--tcp")) {
            if (!needValue(a, &v) || v.isEmpty()) return fail(QStringLiteral("--tcp needs HOST[:PORT]"));
            // HOST, HOST:PORT, [IPv6]:PORT, [IPv6], or a bare IPv6 literal
            // (more than one colon: no port).
            QString portText;
            if (v.startsWith(QLatin1Char('['))) {
                const int close = int(v.indexOf(QLatin1Char(']')));
                if (close < 0) return fail(QStringLiteral("--tcp: a bracketed address needs its ]"));
                o.tcpHost = v.mid(1, close - 1);
                const QString rest = v.mid(close + 1);
                if (!rest.isEmpty()) {
                    if (!rest.startsWith(QLatin1Char(':'))) return fail(QStringLiteral("--tcp needs HOST[:PORT]"));
                    portText = rest.mid(1);
                    if (portText.isEmpty()) return fail(QStringLiteral("--tcp: the port must be a number from 1 to 65535"));
                }
            } else if (v.count(QLatin1Char(':')) == 1) {
                const int colon = int(v.indexOf(QLatin1Char(':')));
                o.tcpHost = v.left(colon);
                portText = v.mid(colon + 1);
                if (portText.isEmpty()) return fail(QStringLiteral("--tcp: the port must be a number from 1 to 65535"));
            } else {
                o.tcpHost = v;
            }
            if (!portText.isEmpty()) {
                if (!parseInt(portText, 1, 65535, &n))
                    return fail(QStringLiteral("--tcp: the port must be a number from 1 to 65535"));
                o.tcpPort = quint16(n);
            }
            if (o.tcpHost.isEmpty()) return fail(QStringLiteral("--tcp needs a host"));
        } else if (a == QLatin1String("--model")) {
            if (!needValue(a, &v) || (o.model = ModelFromText(v)) == 0)
                return fail(QStringLiteral("--model needs a product type code 11..20 or a model name"));
        } else if (a == QLatin1String("--sensors")) {
            if (!needValue(a, &v)) return fail(QStringLiteral("--sensors needs four of A, V or -"));
            const QStringList parts = v.split(QLatin1Char(','));
            if (parts.size() < 1 || parts.size() > 4)
                return fail(QStringLiteral("--sensors needs one to four of A, V or -, separated by commas"));
            for (int k = 0; k < 4; ++k) o.sensors[k] = '-';
            for (int k = 0; k < int(parts.size()); ++k) {
                const QString p = parts[k].trimmed().toUpper();
                if (p != QLatin1String("A") && p != QLatin1String("V") && p != QLatin1String("-"))
                    return fail(QStringLiteral("--sensors: '%1' is not A, V or -").arg(parts[k]));
                o.sensors[k] = p.at(0).toLatin1();
            }
            o.sensorsGiven = true;
        } else if (a == QLatin1String("--id")) {
            if (!needValue(a, &v) || !parseInt(v, 1, 253, &n)) return fail(QStringLiteral("--id needs a device id from 1 to 253"));
            o.id = int(n);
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
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            if (positional.isEmpty()) {
                o.command = commandFromText(a);
                if (o.command == Command::None) return fail(QStringLiteral("unknown command '%1'").arg(a));
            }
            positional << a;
        }
    }

    if (helpAsked || o.command == Command::Help) {
        // "kvtio-cli read --help" and "kvtio-cli help read" both explain read.
        if (o.command == Command::Help && positional.size() >= 2) o.helpFor = commandFromText(positional[1]);
        else if (o.command != Command::Help) o.helpFor = o.command;
        o.command = Command::Help;
        r.options = o;
        return r;
    }
    if (o.command == Command::None) return fail(QStringLiteral("no command given"));

    const QStringList cmdArgs = positional.mid(1);
    switch (o.command) {
        case Command::Read:
        case Command::Io:
        case Command::Scan:
            if (!cmdArgs.isEmpty()) return fail(QStringLiteral("unexpected argument '%1'").arg(cmdArgs.first()));
            break;
        case Command::Do: {
            long long n = 0;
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
            QString hex = cmdArgs.join(QString());
            hex.remove(QLatin1Char(' '));
            const std::optional<QByteArray> bytes = ParseRawHex(hex);
            if (hex.isEmpty() || !bytes) return fail(QStringLiteral("raw: '%1' is not hexadecimal").arg(cmdArgs.join(' ')));
            o.rawHex = hex;
            break;
        }
        default:
            break;
    }

    const bool serial = !o.serialPath.isEmpty();
    const bool tcp = !o.tcpHost.isEmpty();
    if (serial == tcp) return fail(QStringLiteral("give exactly one carrier: --serial PATH or --tcp HOST[:PORT]"));
    if ((o.command == Command::Read || o.command == Command::Io || o.command == Command::Do) && o.model == 0)
        return fail(QStringLiteral("this command needs --model"));
    if (o.command == Command::Scan && !serial) return fail(QStringLiteral("scan works on the serial port only (--serial)"));
    if (o.rawCrc && o.command != Command::Raw) return fail(QStringLiteral("--crc goes with the raw command"));
    r.options = o;
    return r;
}

}  // namespace kvtio::cli
