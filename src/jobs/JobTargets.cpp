/*
 * Turns text into the modules a job visits: id lists for one serial line, HOST[:PORT] strings, and
 * hosts lists in which each line names one module by serial path or network address, followed by
 * optional fields told apart by their form. ParseHostsText strips "#" comments, reads the address
 * through ParseHostPort, sorts each further field with parseInt, ModelCodeFromText and the MAC and
 * transducer patterns, and rejects a module listed twice through sameModule. The first bad line
 * drops every target gathered so far, leaving only an error. ReadHostsFile feeds a file to that
 * parser and puts the path in front of any error.
 */
#include "jobs/JobTargets.h"

#include <QFile>
#include <QRegularExpression>

#include "device/ModelProfile.h"

namespace kvtio {

namespace {

// Reads base 10 after trimming and writes *out only when the value lies within lo..hi inclusive;
// for 1..253, "0", "254", "abc" and "" all return false and leave *out as it was.
bool parseInt(const QString& s, long long lo, long long hi, long long* out) {
    bool ok = false;
    const long long v = s.trimmed().toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Compiled once, on first use. Six hexadecimal pairs joined by ':' or '-', where the backreference
// makes every separator match the first ("0A:1B-2C:3D:4E:5F" fails), or twelve hexadecimal digits
// with no separator.
const QRegularExpression& macPattern() {
    static const QRegularExpression re(
        QStringLiteral("^([0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\\2[0-9A-Fa-f]{2}){4}|[0-9A-Fa-f]{12})$"));
    return re;
}

// One to four letters A, V or '-', in either case, joined by commas: "V,V,-,-" matches, while five
// letters or a trailing comma do not.
const QRegularExpression& sensorPattern() {
    static const QRegularExpression re(QStringLiteral("^[AVav-](,[AVav-]){0,3}$"));
    return re;
}

}  // namespace

// Network modules on the default id 1 leave the id out, and a host containing ':' (IPv6) is
// bracketed so the port stays readable: "[fe80::1]:502 id 3".
QString TJobTarget::label() const {
    if (!isTcp()) return QStringLiteral("%1 id %2").arg(Line).arg(DeviceId);
    const QString host = Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(Host) : Host;
    return DeviceId == 1 ? QStringLiteral("%1:%2").arg(host).arg(Port)
                         : QStringLiteral("%1:%2 id %3").arg(host).arg(Port).arg(DeviceId);
}

// Serial targets key on the line alone, so every id on one port shares a lane; network targets key
// on host and port, so several ids behind one address also take turns.
QString TJobTarget::lane() const {
    return isTcp() ? QStringLiteral("tcp %1 %2").arg(Host).arg(Port) : QStringLiteral("serial %1").arg(Line);
}

// The port counts only for network modules. Hosts are compared as text, so two spellings of one
// address are two modules.
bool TJobTarget::sameModule(const TJobTarget& o) const {
    return Line == o.Line && Host == o.Host && (!isTcp() || Port == o.Port) && DeviceId == o.DeviceId;
}

// Drops ':', '-' and spaces; when exactly 12 characters remain they become upper-case pairs joined
// by ':' ("0a-1b-2c-3d-4e-5f" gives "0A:1B:2C:3D:4E:5F"). Any other length is returned stripped,
// with its case kept.
QString MacText(QString mac) {
    mac.remove(QLatin1Char(':'));
    mac.remove(QLatin1Char('-'));
    mac.remove(QLatin1Char(' '));
    if (mac.size() != 12) return mac;
    QStringList pairs;
    for (int i = 0; i < 12; i += 2) pairs << mac.mid(i, 2).toUpper();
    return pairs.join(QLatin1Char(':'));
}

// Each comma part is one id or "lo-hi". An id already present is not added again, so "3,1-4" gives
// {3, 1, 2, 4}. An empty part ("1,,2", a trailing comma), a reversed range ("9-5") or a part with
// two dashes makes the whole list nullopt.
std::optional<QList<int>> ParseIdList(const QString& text) {
    QList<int> ids;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList range = part.split(QLatin1Char('-'));
        long long lo = 0, hi = 0;
        if (range.size() == 1) {
            if (!parseInt(range[0], 1, 253, &lo)) return std::nullopt;
            hi = lo;
        } else if (range.size() == 2) {
            if (!parseInt(range[0], 1, 253, &lo) || !parseInt(range[1], 1, 253, &hi) || hi < lo) return std::nullopt;
        } else {
            return std::nullopt;
        }
        for (long long id = lo; id <= hi; ++id)
            if (!ids.contains(int(id))) ids << int(id);
    }
    if (ids.isEmpty()) return std::nullopt;
    return ids;
}

// Bracketed text is an address with an optional ":PORT". Text with exactly one ':' is HOST:PORT.
// Anything else is a bare host, which covers names and unbracketed IPv6 with several colons. *host
// is written only on success.
bool ParseHostPort(const QString& v, QString* host, quint16* port, QString* error) {
    long long n = 0;
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QString portText;
    QString h;
    if (v.startsWith(QLatin1Char('['))) {
        const int close = int(v.indexOf(QLatin1Char(']')));
        if (close < 0) return fail(QStringLiteral(": a bracketed address needs its ]"));
        // Takes the text between the brackets, so "[::1]:502" gives "::1", and "[]" gives an empty
        // host, which is refused below.
        h = v.mid(1, close - 1);
        const QString rest = v.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) return fail(QStringLiteral(" needs HOST[:PORT]"));
            portText = rest.mid(1);
            if (portText.isEmpty()) return fail(QStringLiteral(": the port must be a number from 1 to 65535"));
        }
    } else if (v.count(QLatin1Char(':')) == 1) {
        const int colon = int(v.indexOf(QLatin1Char(':')));
        h = v.left(colon);
        portText = v.mid(colon + 1);
        if (portText.isEmpty()) return fail(QStringLiteral(": the port must be a number from 1 to 65535"));
    } else {
        h = v;
    }
    if (!portText.isEmpty()) {
        if (!parseInt(portText, 1, 65535, &n)) return fail(QStringLiteral(": the port must be a number from 1 to 65535"));
        *port = quint16(n);
    }
    if (h.isEmpty()) return fail(QStringLiteral(" needs a host"));
    *host = h;
    return true;
}

// Lines are numbered from 1 for errors. Fields not given take the defaults passed in, and DeviceId
// stays defaultId unless a number names it.
TTargetList ParseHostsText(const QString& text, quint16 defaultPort, int defaultId) {
    TTargetList out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        // A '#' anywhere ends the line, so a comment may follow the fields.
        if (hash >= 0) line.truncate(hash);
        // simplified() turns tabs and runs of blanks into single spaces, so fields may be
        // separated by any whitespace.
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty()) continue;
        // Every failure empties the list, so the caller gets either all the targets or an error
        // with none.
        auto fail = [&](const QString& why) {
            out.Targets.clear();
            out.Error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return out;
        };
        TJobTarget t;
        t.Port = defaultPort;
        t.DeviceId = defaultId;
        QString why;
        // A serial device path ("/dev/ttyUSB0") names a module on that line.
        if (fields[0].startsWith(QLatin1Char('/'))) t.Line = fields[0];
        else if (!ParseHostPort(fields[0], &t.Host, &t.Port, &why)) return fail(fields[0] + why);
        bool haveId = false, haveModel = false, haveSensors = false, haveMac = false;
        for (qsizetype f = 1; f < fields.size(); ++f) {
            const QString& w = fields[f];
            long long n = 0;
            bool isNumber = false;
            // This only tests the form; the range is checked when the number is taken.
            w.toLongLong(&isNumber, 10);
            // Numbers: the first is the device id, a second the model's code.
            if (isNumber && !haveId) {
                if (!parseInt(w, 1, 253, &n)) return fail(QStringLiteral("%1: the device id must be a number from 1 to 253").arg(w));
                t.DeviceId = int(n);
                t.IdGiven = haveId = true;
            } else if (const int model = ModelCodeFromText(w); model != 0 || isNumber) {
                if (model == 0) return fail(QStringLiteral("%1: no such model").arg(w));
                if (haveModel) return fail(QStringLiteral("%1: the model is given twice").arg(w));
                t.Model = model;
                haveModel = true;
            } else if (macPattern().match(w).hasMatch()) {
                if (haveMac) return fail(QStringLiteral("%1: the MAC is given twice").arg(w));
                t.Mac = MacText(w);
                haveMac = true;
            } else if (sensorPattern().match(w).hasMatch()) {
                if (haveSensors) return fail(QStringLiteral("%1: the transducers are given twice").arg(w));
                t.Sensors = w.toUpper();
                haveSensors = true;
            } else {
                return fail(QStringLiteral("%1: not a device id, model, transducer list (such as V,V,-,-) or MAC").arg(w));
            }
        }
        // Compared only against earlier lines, so the message names the second occurrence.
        for (const TJobTarget& seen : out.Targets)
            if (seen.sameModule(t)) return fail(QStringLiteral("%1 is listed twice").arg(t.label()));
        out.Targets.append(t);
    }
    // Text holding only blanks and comments ends with this error and no targets.
    if (out.Targets.isEmpty() && out.Error.isEmpty()) out.Error = QStringLiteral("the list names no module");
    return out;
}

TTargetList ReadHostsFile(const QString& path, quint16 defaultPort, int defaultId) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        TTargetList out;
        out.Error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return out;
    }
    TTargetList out = ParseHostsText(QString::fromUtf8(f.read(16 * 1024 * 1024)), defaultPort, defaultId);
    if (!out.Error.isEmpty()) out.Error = path + QStringLiteral(", ") + out.Error;
    return out;
}

}  // namespace kvtio
