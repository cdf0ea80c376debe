/*
 * Parses the simulator's command line into SimOptions and builds the help text. parseSimOptions
 * walks the arguments once. Each option takes its value either inline as --opt=value or from the
 * next argument, and the netboot options are first handed to parseNetBootOption. Checks that span
 * several options run after the loop, so their order does not matter. The first error stops
 * parsing, and its message goes through the error pointer. A repeated option overwrites the
 * earlier value, except --fault-exception, which adds an address each time.
 */
#include "SimOptions.h"

#include <QRegularExpression>
#include <iterator>

namespace kvtio::sim {

namespace {

// Trims the text, reads hex after a 0x or 0X prefix and decimal otherwise, with both bounds
// inclusive. For example " 0x1F " gives 31. On failure out keeps its old value.
bool parseInt(const QString& s, long long lo, long long hi, long long& out) {
    bool ok = false;
    const QString t = s.trimmed();
    // A bare "0x" leaves an empty string, which fails to convert.
    const long long v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                               : t.toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Splits at the last colon. Without a colon the whole text is the port and host keeps its default.
// For example "localhost:0" gives the IPv4 loopback address and port 0.
bool parseEndpoint(const QString& s, QHostAddress& host, quint16& port) {
    QString portText = s;
    const int colon = s.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString h = s.left(colon);
        portText = s.mid(colon + 1);
        QHostAddress a;
        if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            a = QHostAddress(QHostAddress::LocalHost);
        else if (!a.setAddress(h) || a.protocol() != QAbstractSocket::IPv4Protocol)
            return false;
        host = a;
    }
    long long p = 0;
    // Port 0 passes, which lets the caller ask for any free port.
    if (!parseInt(portText, 0, 65535, p)) return false;
    port = quint16(p);
    return true;
}

// The models' codes and names from the table the program shares.
QString codeRange() {
    int lo = 0, hi = 0;
    for (const TModelName& m : ModelNameTable) {
        // lo equal to 0 means not yet set, so the first code always seeds the minimum.
        if (lo == 0 || m.Code < lo) lo = m.Code;
        if (m.Code > hi) hi = m.Code;
    }
    return QStringLiteral("%1..%2").arg(lo).arg(hi);
}
// "  --model MODEL          11 ALPHA-NET, 12 ALPHA-CELL, ..." four to a line.
QString modelHelpLines() {
    QStringList lines;
    QStringList line;
    const qsizetype count = qsizetype(std::size(ModelNameTable));
    for (qsizetype i = 0; i < count; ++i) {
        const TModelName& m = ModelNameTable[i];
        // Each entry is "code name" with a trailing comma. The last entry instead ends with the
        // note that the option is required.
        line << QStringLiteral("%1 %2").arg(m.Code).arg(QLatin1String(m.Name)) +
                    (i + 1 < count ? QStringLiteral(",") : QStringLiteral(" (code or name; required)"));
        // Flushes after four entries or at the last one, so the final line may hold fewer.
        if (line.size() == 4 || i + 1 == count) {
            // The first line carries the option label padded to 25 columns. Later lines are
            // indented by 25 spaces so the entries line up under it.
            lines << QString(lines.isEmpty() ? QStringLiteral("  --model MODEL          ") : QString(25, QLatin1Char(' '))) +
                         line.join(QLatin1Char(' '));
            line.clear();
        }
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

ParseResult parseSimOptions(const QStringList& args, SimOptions& out, QString* error) {
    auto fail = [&](const QString& msg) {
        // error may be null, and then only the result reports the failure.
        if (error) *error = msg;
        return ParseResult::Error;
    };
    bool haveModel = false;
    for (int i = 0; i < args.size(); ++i) {
        QString opt = args[i];
        QString inlineValue;
        bool hasInline = false;
        // Only options starting with two dashes split at "=". For example "--id=5" gives the
        // option "--id" and the inline value "5".
        if (opt.startsWith(QLatin1String("--"))) {
            const int eq = opt.indexOf(QLatin1Char('='));
            if (eq > 0) {
                inlineValue = opt.mid(eq + 1);
                opt = opt.left(eq);
                hasInline = true;
            }
        }
        // Mandatory value.
        auto value = [&](QString& v) {
            if (hasInline) {
                v = inlineValue;
                return true;
            }
            // Takes the next argument whatever it looks like, so "--name -x" sets the name to
            // "-x". i moves past it only when it is taken.
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        // Value that may be left out (then the default stays).
        auto optionalValue = [&](QString& v) {
            if (hasInline) {
                v = inlineValue;
                return true;
            }
            // The next argument is taken only if it does not start with "-". For example, "--tcp
            // --pty" keeps the default endpoint and still reads --pty as an option.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))) {
                v = args[++i];
                return true;
            }
            return false;
        };
        auto intValue = [&](long long lo, long long hi, long long& v) {
            QString s;
            return value(s) && parseInt(s, lo, hi, v);
        };
        long long n = 0;
        QString s;

        // Help returns at once, even if later arguments are invalid.
        if (opt == QLatin1String("--help") || opt == QLatin1String("-h")) return ParseResult::Help;
        QString netbootError;
        // A negative result is treated as an error, a positive one as an option already handled.
        // Zero falls through to the checks below.
        const int netboot = parseNetBootOption(opt, value, out.netboot, &netbootError);
        if (netboot < 0) return fail(netbootError);
        if (netboot > 0) {
            // One output file for whichever loader runs, serial or network.
            if (opt == QLatin1String("--firmware-out")) out.loader.firmwareOut = out.netboot.firmwareOut;
            continue;
        }
        if (opt == QLatin1String("--model")) {
            if (!value(s)) return fail(QStringLiteral("--model needs a model code or name"));
            const TModelName* m = findModel(s);
            if (!m) return fail(QStringLiteral("unknown model: %1").arg(s));
            out.profile.model = m->Code;
            haveModel = true;
        } else if (opt == QLatin1String("--sensors")) {
            // A missing value and an unreadable list give the same message.
            if (!value(s) || !parseSensors(s, out.profile.sensors))
                return fail(
                    QStringLiteral("--sensors takes four of A, V or - separated by commas (A,V,-,V)"));
        } else if (opt == QLatin1String("--id")) {
            if (!intValue(1, 253, n)) return fail(QStringLiteral("--id takes 1 to 253"));
            out.profile.id = uint8_t(n);
        } else if (opt == QLatin1String("--name")) {
            if (!value(s)) return fail(QStringLiteral("--name needs a text"));
            out.profile.name = s;
        } else if (opt == QLatin1String("--mac")) {
            if (!value(s)) return fail(QStringLiteral("--mac needs 12 hexadecimal digits"));
            QString digits = s;
            // Strips colons, hyphens and dots. For example "00:11:22:33:44:55" becomes 12 digits,
            // which turn into 6 bytes.
            digits.remove(QRegularExpression(QStringLiteral("[:\\-.]")));
            if (!QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{12}$")).match(digits).hasMatch())
                return fail(QStringLiteral("--mac needs 12 hexadecimal digits"));
            out.profile.mac = QByteArray::fromHex(digits.toLatin1());
        } else if (opt == QLatin1String("--pty")) {
            out.pty = true;
        } else if (opt == QLatin1String("--serial")) {
            if (!value(s) || s.isEmpty()) return fail(QStringLiteral("--serial needs a device path"));
            out.serialPath = s;
        } else if (opt == QLatin1String("--baud")) {
            if (!intValue(1, 4000000, n)) return fail(QStringLiteral("--baud takes a line speed in bit/s"));
            out.baud = int(n);
        } else if (opt == QLatin1String("--line")) {
            // A missing value leaves an empty list, and that fails. For example "9600,even" gives
            // 9600 and 'E'.
            const QStringList parts = value(s) ? s.split(QLatin1Char(',')) : QStringList();
            long long b = 0;
            if (parts.isEmpty() || parts.size() > 2 || !parseInt(parts[0], 1, 4000000, b))
                return fail(QStringLiteral("--line takes BAUD[,none|even|odd]"));
            out.lineBaud = int(b);
            // The parity resets to none when left out, even after an earlier --line.
            out.lineParity = 'N';
            if (parts.size() == 2) {
                // Accepts the whole word or its first letter, in any case, with spaces trimmed.
                const QString p = parts[1].trimmed().toLower();
                if (p == QLatin1String("none") || p == QLatin1String("n")) out.lineParity = 'N';
                else if (p == QLatin1String("even") || p == QLatin1String("e")) out.lineParity = 'E';
                else if (p == QLatin1String("odd") || p == QLatin1String("o")) out.lineParity = 'O';
                else return fail(QStringLiteral("--line takes BAUD[,none|even|odd]"));
            }
        } else if (opt == QLatin1String("--tcp")) {
            // The link is on even when no endpoint follows, and then the default endpoint stays.
            out.tcp = true;
            if (optionalValue(s) && !parseEndpoint(s, out.tcpHost, out.tcpPort))
                return fail(QStringLiteral("--tcp takes [HOST:]PORT with an IPv4 host"));
        } else if (opt == QLatin1String("--udp-search")) {
            out.udp = true;
            if (optionalValue(s) && !parseEndpoint(s, out.udpHost, out.udpPort))
                return fail(QStringLiteral("--udp-search takes [ADDR:]PORT with an IPv4 address"));
        } else if (opt == QLatin1String("--search-word")) {
            if (!value(s) || s.isEmpty()) return fail(QStringLiteral("--search-word needs a word"));
            out.searchWord = s;
        } else if (opt == QLatin1String("--ip")) {
            QHostAddress a;
            if (!value(s) || !a.setAddress(s) || a.protocol() != QAbstractSocket::IPv4Protocol)
                return fail(QStringLiteral("--ip needs an IPv4 address"));
            out.ip = a.toString();
        } else if (opt == QLatin1String("--turnaround-ms")) {
            if (!intValue(0, 60000, n)) return fail(QStringLiteral("--turnaround-ms takes 0 to 60000"));
            out.turnaroundMs = int(n);
        } else if (opt == QLatin1String("--fault-noreply") || opt == QLatin1String("--fault-badcrc") ||
                   opt == QLatin1String("--fault-split") || opt == QLatin1String("--fault-join") ||
                   opt == QLatin1String("--fault-slow") || opt == QLatin1String("--fault-drop") ||
                   opt == QLatin1String("--fault-hold")) {
            if (!intValue(0, 1000000, n))
                return fail(QStringLiteral("%1 takes a period N (every Nth request)").arg(opt));
            FaultSettings& f = out.faults;
            // Picks the field by suffix. None of the suffixes overlaps, so --fault-drop can be the
            // fallback.
            int* target = opt.endsWith(QLatin1String("noreply"))  ? &f.noReply
                          : opt.endsWith(QLatin1String("badcrc")) ? &f.badCrc
                          : opt.endsWith(QLatin1String("split"))  ? &f.split
                          : opt.endsWith(QLatin1String("join"))   ? &f.join
                          : opt.endsWith(QLatin1String("slow"))   ? &f.slow
                          : opt.endsWith(QLatin1String("hold"))   ? &f.hold
                                                                  : &f.drop;
            *target = int(n);
        } else if (opt == QLatin1String("--slow-ms")) {
            if (!intValue(0, 600000, n)) return fail(QStringLiteral("--slow-ms takes 0 to 600000"));
            out.faults.slowMs = int(n);
        } else if (opt == QLatin1String("--hold-ms")) {
            if (!intValue(0, 600000, n)) return fail(QStringLiteral("--hold-ms takes 0 to 600000"));
            out.faults.holdMs = int(n);
        } else if (opt == QLatin1String("--split-gap-ms")) {
            if (!intValue(0, 600000, n)) return fail(QStringLiteral("--split-gap-ms takes 0 to 600000"));
            out.faults.splitGapMs = int(n);
        } else if (opt == QLatin1String("--fault-exception")) {
            if (!intValue(0, 65535, n))
                return fail(QStringLiteral("--fault-exception takes an address 0 to 65535"));
            // Each use adds one more address.
            out.faults.exceptionAddrs.insert(uint16_t(n));
        } else if (opt == QLatin1String("--seed")) {
            // Covers the full 32-bit range, so the cast cannot lose bits.
            if (!intValue(0, 0xFFFFFFFFll, n)) return fail(QStringLiteral("--seed takes 0 to 4294967295"));
            out.faults.seed = uint32_t(n);
        } else if (opt == QLatin1String("--loader")) {
            out.loader.enabled = true;
        } else if (opt == QLatin1String("--fault-nak") || opt == QLatin1String("--fault-silent")) {
            if (!intValue(0, 1000000, n)) return fail(QStringLiteral("%1 takes a period N (every Nth block)").arg(opt));
            (opt.endsWith(QLatin1String("nak")) ? out.loader.faultNak : out.loader.faultSilent) = int(n);
        } else if (opt == QLatin1String("--frozen")) {
            out.frozen = true;
        } else if (opt == QLatin1String("--trace")) {
            out.trace = true;
        } else if (opt == QLatin1String("--dump-on-start")) {
            out.dumpOnStart = true;
        } else {
            // Reports the argument as given, with any inline value included.
            return fail(QStringLiteral("unknown option: %1").arg(args[i]));
        }
    }
    // The loader needs a serial line, a pty or a device.
    if (out.loader.enabled && !out.pty && out.serialPath.isEmpty())
        return fail(QStringLiteral("--loader plays on a serial line: give --pty or --serial"));
    // The model may be left out only when netboot or the loader runs instead.
    if (!haveModel && !out.netboot.enabled && !out.loader.enabled)
        return fail(QStringLiteral("--model is required (%1 or a model name)").arg(codeRange()));
    if (!out.pty && out.serialPath.isEmpty() && !out.tcp && !out.udp && !out.netboot.enabled)
        return fail(QStringLiteral("no link: give --pty, --serial, --tcp, --udp-search or --netboot"));
    // The profile's port follows the parsed or default TCP port only when --tcp was given.
    if (out.tcp) out.profile.tcpPort = out.tcpPort;
    return ParseResult::Run;
}

QString simHelpText() {
    // The two-argument arg fills %1 with the netboot text and %2 with the model lines in one pass.
    // Percent signs inside those texts are therefore not taken as markers, even though %2 comes
    // first in the text.
    return QStringLiteral(R"(Usage: kvtio-sim --model MODEL [options]

A simulated IO module: a Modbus RTU slave with the register map of one of the
ten models, on a pseudo terminal, a serial device and/or RTU frames over TCP,
plus the UDP search responder.

Module:
%2
  --sensors S1,S2,S3,S4  transducer per analog channel: A current, V voltage,
                         - none (default V,V,V,V). Blocks of absent transducers
                         are not in the map. 13/14 and EPSILON use channels 1-2.
  --id N                 device id 1..253 (default 1)
  --name TEXT            device name (default IO-MODULE)
  --mac HEX              MAC address, 12 hex digits (default 001122334455)
  --frozen               analog values, inputs and the clock stand still
                         (clock 2019-12-04 09:56:45, voltages 2500 5000 7500 1234 mV,
                         currents 4000 8000 12000 20000 uA, temperature 12550,
                         DI pattern 10100101 from DI-1 up)

Links (any combination):
  --pty                  create a pseudo terminal; its path is the FIRST stdout line
  --serial PATH          use an existing serial device
  --baud N               pace the serial line at N bit/s (10 bits per byte: each
                         request's own wire time passes before the turnaround,
                         the reply goes out at that speed) and cut
                         serial requests by a 3.5 character gap (default: no
                         pacing, gap computed for 9600)
  --line BAUD[,PARITY]   sit on this line setting (parity none, even or odd; 8
                         data bits, 1 stop bit): the serial line answers only
                         while the far end's port is set the same way. On a
                         pseudo terminal the simulator reads the speed and
                         parity the far end set from the terminal's settings
                         before each request; at any other setting it stays
                         silent, as a module does whose UART sees framing and
                         parity errors (the request never passes its CRC
                         check). Linux pseudo terminals keep the speed but
                         drop the parity bit: where the environment names a
                         folder in KVTIO_LINE_NOTES, the parity is taken from
                         the note "ptsN" there (written by the test line tap
                         when the far end sets the port), otherwise only the
                         speed is compared. On --serial the device itself is
                         set to BAUD and PARITY.
  --tcp [HOST:]PORT      RTU frames over TCP, one client after another
                         (default 127.0.0.1:28899; port 0 picks a free port)
  --udp-search [ADDR:]PORT
                         answer the search word (default 0.0.0.0:48899) with
                         "IP,MAC,NAME,ID" sent back to the sender
  --search-word W        search word (default VAD-AR)
  --ip A.B.C.D           IP to report in search replies (default: the address
                         the search arrived on)

Stdout: the pty path (with --pty), then "tcp HOST:PORT" and "udp ADDR:PORT"
for the bound links, then "ready" once every link listens. SIGUSR1 prints the
register store as one line of JSON; SIGTERM/SIGINT end the simulator.

Behaviour:
  Answers every block of the model's map; requests touching any other address
  get exception 02, unknown function codes 01, bad counts or values 03.
  Other device ids get silence; id 0 is a broadcast: writes are carried out,
  nothing is answered. Writes are echoed (function codes 5, 6, 15, 16).
  Writing the module address register (177, EPSILON 25001; 1..253) changes the
  id the simulator answers to from the next request on: the echo still carries
  the old id. Command register (179, EPSILON 25068), function 6 or 16:
  0x0001 restart (the clock restarts from its power-on time, outputs are
  cleared unless the output hold register 182/25003 is 1 or 2), 0x0002 restore
  defaults (every register back to its start value, the id too), 0x5555
  factory reset (defaults, then restart); other values give exception 03.
  The clock (106, 4 registers, BCD YY MM DD hh mm ss 00 W) runs from what is
  written (weekday recomputed from the date); invalid dates give exception 03.
  The TCP port register (4214, EPSILON 20070) holds the --tcp port.

Timing and faults:
  --turnaround-ms N      delay before each reply (default 5)
  --fault-noreply N      no reply to every Nth request (carried out all the same)
  --fault-badcrc N       every Nth reply with a wrong CRC
  --fault-split N        every Nth reply written in two pieces ...
  --split-gap-ms M       ... M ms apart (default 30)
  --fault-join N         every Nth reply held back and written together with the
                         next reply, in one write
  --fault-slow N         every Nth reply delayed by ...
  --slow-ms M            ... M ms instead of the turnaround (default 1000)
  --fault-drop N         every Nth request: the TCP connection is dropped instead
                         of replying (on serial links: no reply)
  --fault-hold N         every Nth reply held back, the replies after it
                         following in turn: while a reply is held, the next
                         request gets it (after the turnaround) and its own
                         reply is held in its place, so each later request
                         gets the previous request's reply; the held reply
                         goes out by itself once no request has come for ...
  --hold-ms M            ... M ms (default 450), and the replies are in step again
  --fault-exception ADDR exception 04 for every request touching ADDR (repeatable)
  --seed S               faults fire at random, each with probability 1/N, from a
                         generator seeded with S (same seed, same faults); S also
                         seeds the drift of the analog values
  The Nth request counts only requests addressed to the module's own id,
  starting at 1; without --seed a fault fires when the count is a multiple of N.

Serial firmware loader (instead of the Modbus slave on --pty / --serial;
--model may then be left out):
  --loader               a menu ("'F': update firmware") on "H", the confirmation
                         ("Sure to update, 'Y' or 'N'") on "F", then on "Y" an
                         XModem-CRC receiver: "C" every 3 s until the first
                         block, ACK for good blocks and for a repeat of the last
                         one, NAK for a bad complement or CRC, CAN CAN for
                         a block out of sequence. On EOT it prints "firmware N
                         bytes sha256 HEX" and waits for "H" again. --baud paces
                         both directions of the line.
  --firmware-out PATH    write each received image there (whole blocks, fill
                         included), replacing the file in one step
  --fault-nak N          NAK every Nth block the first time it arrives
  --fault-silent N       leave every Nth block unanswered the first time it
                         arrives (with both on one block: silence, then NAK)

%1
Diagnostics:
  --trace                every request, reply, skipped byte and fault on stderr
  --dump-on-start        print the register store as JSON before "ready"
  --help                 this text
  --version              the program's version
)").arg(netBootHelpText(), modelHelpLines());
}

}  // namespace kvtio::sim
