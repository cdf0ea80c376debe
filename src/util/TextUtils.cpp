/*
 * Text, number and address helpers: substring removal, splitting of delimited lists, a small
 * printf-style formatter over a QVariant list, 32-bit integer parsing in decimal or hexadecimal,
 * and conversions between bytes and hexadecimal text. The address checks are built on the splitter
 * and the integer parser, and the command runner is built on the shell-style word splitter. No
 * function keeps state between calls.
 */
#include "util/TextUtils.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>

#include <cstring>

#include "Version.h"
#include "platform/Platform.h"

namespace kvtio {

namespace {

// Codes 1 to 32 count as blanks. NUL is left out because SplitText cuts the text at its first NUL
// before scanning.
bool isBlankCode(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// Returns 0 to 15 for a hexadecimal digit in either case and -1 for anything else, which is every
// caller's reject test.
int hexDigitValue(uint ch) {
    if (ch >= '0' && ch <= '9') return int(ch - '0');
    if (ch >= 'A' && ch <= 'F') return int(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return int(ch - 'a' + 10);
    return -1;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Each byte gives two upper-case digits followed by the separator, the last byte included: {0x0A,
// 0xFF} with " " gives "0A FF ".
QString hexOf(const uint8_t* buffer, qsizetype count, const QString& separator) {
    QString out;
    if (!buffer || count <= 0) return out;
    out.reserve(count * (2 + separator.size()));
    for (qsizetype i = 0; i < count; ++i) {
        out += QLatin1Char(kHexDigits[buffer[i] >> 4]);
        out += QLatin1Char(kHexDigits[buffer[i] & 0x0F]);
        out += separator;
    }
    return out;
}

}  // namespace

// ---- Texts -----------------------------------------------------------------

bool StrContains(const QString& text, const QString& part) {
    return !part.isEmpty() && text.contains(part, Qt::CaseSensitive);
}

QString DeleteStr(const QString& text, const QString& part) {
    if (part.isEmpty()) return text;
    QString out = text;
    out.remove(part, Qt::CaseSensitive);
    return out;
}

QString DeleteStrs(const QString& text, const QStringList& parts, int lastIndex) {
    QString out = text;
    // Parts 0 to lastIndex are removed in list order, with the index clamped to the last part:
    // lastIndex 5 with three parts removes all three, and a negative index removes none.
    const qsizetype last = std::min<qsizetype>(lastIndex, parts.size() - 1);
    for (qsizetype i = 0; i <= last; ++i) out = DeleteStr(out, parts.at(i));
    return out;
}

bool EndsWithAnsi(const QByteArray& text, const QByteArray& tail) { return text.endsWith(tail); }

bool StartsWithAnsi(const QByteArray& text, const QByteArray& head) { return text.startsWith(head); }

// Blanks split items as well as the delimiter, and blanks around items are skipped: "a b" gives a
// and b, "a, ,b" gives a, an empty item and b.
QStringList SplitText(const QString& text, QChar delimiter) {
    QStringList out;
    QStringView s(text);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) s = s.left(nul);
    const qsizetype n = s.size();
    qsizetype p = 0;
    while (p < n && isBlankCode(s[p])) ++p;
    while (p < n) {
        const qsizetype start = p;
        while (p < n && s[p].unicode() > 32 && s[p] != delimiter) ++p;
        out << s.mid(start, p - start).toString();
        while (p < n && isBlankCode(s[p])) ++p;
        if (p < n && s[p] == delimiter) {
            // A delimiter at the very end stands for one more, empty field, which the outer loop
            // would otherwise never see; so "a," gives a and an empty item.
            if (p + 1 == n) out << QString();
            do {
                ++p;
            } while (p < n && isBlankCode(s[p]));
        }
    }
    return out;
}

// Handles %[-][width][.precision]type for d, u, x, s, f, e and g in either case, taking args in
// order; %% gives %. A spec with an unknown type, or with no argument left, is copied as written.
// A leading 0 is read as part of the width, so width padding is always spaces: "%-5s|%03d" with
// "ab" and 7 gives "ab   |  7".
QString FormatText(const QString& format, const QVariantList& args) {
    // Widths and precisions beyond this are typing errors, not layouts.
    constexpr int kMaxWidth = 1024;
    QString out;
    qsizetype argIndex = 0;
    const qsizetype n = format.size();
    qsizetype i = 0;
    // Reads ASCII digits only and clamps to kMaxWidth at each step, so a long run of digits cannot
    // overflow.
    auto readNumber = [&](qsizetype& j) {
        int v = 0;
        while (j < n && format[j].isDigit() && format[j].unicode() < 128) {
            v = std::min(kMaxWidth, v * 10 + (format[j].unicode() - '0'));
            ++j;
        }
        return v;
    };
    while (i < n) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i++];
            continue;
        }
        if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        qsizetype j = i + 1;
        const bool left = j < n && format[j] == QLatin1Char('-');
        if (left) ++j;
        const int width = readNumber(j);
        int precision = -1;
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            precision = readNumber(j);
        }
        // A spec cut off by the end of the format is copied as it stands: "50%" stays "50%".
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const char type = char(format[j].toLower().toLatin1());
        // strchr also matches the string's terminating NUL, so a zero type, such as a character
        // outside Latin-1, is rejected separately.
        if (!std::strchr("dusxfeg", type) || type == 0 || argIndex >= args.size()) {
            out += format.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        const QVariant& arg = args.at(argIndex++);
        QString piece;
        bool ok = false;
        switch (type) {
            case 'd':
            case 'u':
            case 'x': {
                qlonglong v = arg.toLongLong(&ok);
                if (!ok) {
                    piece = arg.toString();
                    break;
                }
                bool negative = false;
                qulonglong mag = 0;
                if (type == 'd') {
                    negative = v < 0;
                    // Negating in unsigned arithmetic keeps the most negative 64-bit value exact.
                    // The sign is added after the zero-padding, so %.4d with -42 gives "-0042".
                    mag = negative ? qulonglong(0) - qulonglong(v) : qulonglong(v);
                } else {
                    // Negative values show as their 32-bit pattern.
                    mag = v < 0 ? qulonglong(uint32_t(v)) : qulonglong(v);
                }
                // Digits are upper-case, so %x with 255 gives "FF" and with -1 gives "FFFFFFFF".
                piece = QString::number(mag, type == 'x' ? 16 : 10).toUpper();
                if (precision > piece.size()) piece = piece.rightJustified(precision, QLatin1Char('0'));
                if (negative) piece.prepend(QLatin1Char('-'));
                break;
            }
            case 'f':
            case 'e':
            case 'g': {
                const double v = arg.toDouble(&ok);
                if (!ok) {
                    piece = arg.toString();
                    break;
                }
                const char f = type == 'f' ? 'f' : (type == 'e' ? 'E' : 'g');
                // Without a precision, f uses 2 decimals and e and g use 6; e writes an upper-case
                // exponent.
                piece = QString::number(v, f, precision >= 0 ? precision : (type == 'f' ? 2 : 6));
                break;
            }
            default:  // 's'
                piece = arg.toString();
                // For s, the precision is a maximum length: %.3s with "abcdef" gives "abc".
                if (precision >= 0) piece.truncate(precision);
                break;
        }
        if (piece.size() < width)
            piece = left ? piece.leftJustified(width, QLatin1Char(' ')) : piece.rightJustified(width, QLatin1Char(' '));
        out += piece;
        i = j + 1;
    }
    return out;
}

// ---- Integers --------------------------------------------------------------

bool TryStrToInt(const QString& text, int& value) {
    // Accepts leading spaces, a sign, and then decimal digits, or hexadecimal digits after $, x,
    // X, 0x or 0X. Nothing may follow the digits, and a sign or prefix without digits fails.
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= n) return false;
    // Decimal stays within -2147483648 to 2147483647, while hexadecimal takes any 32-bit pattern:
    // "$FFFFFFFF" gives -1, and so does "-$1". Checking after each digit keeps acc far inside 64
    // bits.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const int base = hex ? 16 : 10;
    uint64_t acc = 0;
    for (; i < n; ++i) {
        const uint ch = text[i].unicode();
        const int d = hex ? hexDigitValue(ch) : ((ch >= '0' && ch <= '9') ? int(ch - '0') : -1);
        if (d < 0) return false;
        acc = acc * uint64_t(base) + uint64_t(d);
        if (acc > limit) return false;
    }
    uint32_t bits = uint32_t(acc);
    if (negative) bits = ~bits + 1u;  // two's complement negation, defined for every value
    value = int(int32_t(bits));
    return true;
}

int StrToIntDef(const QString& text, int def) {
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

// ---- Bytes and hexadecimal -------------------------------------------------

QString BytesToChars(const uint8_t* buffer, int count) {
    if (!buffer || count <= 0) return QString();
    // Each byte becomes the character with the same code, so no byte value is lost or rejected.
    return QString::fromLatin1(reinterpret_cast<const char*>(buffer), count);
}

QString BytesToChars(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

QString BufToHexStr(const uint8_t* buffer, int count, const QString& separator) {
    return hexOf(buffer, count, separator);
}

QString BytesToHexStr(const QByteArray& bytes, const QString& separator) {
    return hexOf(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), separator);
}

QString AnsiToHexStr(const QByteArray& text, const QString& separator) { return BytesToHexStr(text, separator); }

// Spaces are dropped first and a trailing odd digit is ignored: "AB C" gives the single byte 0xAB.
// Any non-hexadecimal character gives nullopt, and empty text gives an empty array.
std::optional<QByteArray> HexStrToBytes(const QString& text) {
    QString s = text;
    s.remove(QLatin1Char(' '));
    const qsizetype count = s.size() / 2;
    QByteArray out(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        const int hi = hexDigitValue(s[2 * i].unicode());
        const int lo = hexDigitValue(s[2 * i + 1].unicode());
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = char((hi << 4) | lo);
    }
    return out;
}

QByteArray HexStrToBytes(const QString& text, bool* ok) {
    std::optional<QByteArray> r = HexStrToBytes(text);
    if (ok) *ok = r.has_value();
    return r.value_or(QByteArray());
}

// Follows the same rules as HexStrToBytes, on bytes: spaces are dropped, a trailing odd digit is
// ignored, and count is set to the number of pairs.
bool TryHexStrToBuf(const QByteArray& text, QByteArray& buffer, int& count) {
    QByteArray s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ') s += c;
    count = int(s.size() / 2);
    buffer = QByteArray(count, '\0');
    for (int i = 0; i < count; ++i) {
        const int hi = hexDigitValue(uchar(s[2 * i]));
        const int lo = hexDigitValue(uchar(s[2 * i + 1]));
        if (hi < 0 || lo < 0) return false;
        buffer[i] = char((hi << 4) | lo);
    }
    return true;
}

bool TryHexStrToBuf(const QString& text, QByteArray& buffer, int& count) {
    // Characters outside Latin-1 become '?', which is not a hexadecimal digit.
    return TryHexStrToBuf(text.toLatin1(), buffer, count);
}

// True only for non-empty text made of hexadecimal digits, '.', and the control codes 8, 22 and
// 24.
bool IsHexInputText(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        const uint u = c.unicode();
        if (u == 8 || u == 22 || u == 24 || u == '.' || hexDigitValue(u) >= 0) continue;
        return false;
    }
    return true;
}

// ---- Addresses -------------------------------------------------------------

bool IsValidMac(const QString& text, const QString& prefix) {
    // Needs exactly 12 hexadecimal digits starting with prefix, compared case-sensitively: with
    // prefix "00", "00a1B2c3D4e5" passes and "00A1B2C3D4" fails.
    if (text.size() != 12 || !text.startsWith(prefix, Qt::CaseSensitive)) return false;
    for (QChar c : text)
        if (hexDigitValue(c.unicode()) < 0) return false;
    return true;
}

bool IsValidIPv4(const QString& text) {
    // Items go through SplitText and TryStrToInt, so blanks around items, a sign or a hexadecimal
    // form are accepted: " 10. 0.0.$FF" passes.
    const QStringList items = SplitText(text, QLatin1Char('.'));
    if (items.size() != 4) return false;
    for (const QString& item : items) {
        int v = 0;
        if (!TryStrToInt(item, v) || v < 0 || v > 255) return false;
    }
    return true;
}

// Only up, running, non-loopback interfaces count, and duplicates are dropped. When nothing is
// found, list is left untouched and 0 is returned.
int GetLocalIpList(QStringList& list) {
    QStringList found;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& itf : interfaces) {
        const auto flags = itf.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : itf.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
            const QString dotted = ip.toString();
            if (!found.contains(dotted)) found << dotted;
        }
    }
    if (found.isEmpty()) return 0;
    list = found;
    return int(list.size());
}

QStringList GetLocalIpList() {
    QStringList list;
    GetLocalIpList(list);
    return list;
}

// ---- Processes and files ---------------------------------------------------

QStringList SplitCommandLine(const QString& commandLine) {
    // Splits in the manner of a shell. Blanks separate words, single quotes keep everything up to
    // the next one, inside double quotes a backslash escapes only ", \, $ and `, and a bare
    // backslash takes the next character. An unclosed quote runs to the end, and '' gives an empty
    // word.
    QStringList words;
    QString word;
    bool inWord = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = commandLine[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\'')) {
            const qsizetype close = commandLine.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype end = close < 0 ? n : close;
            word += commandLine.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            for (++i; i < n && commandLine[i] != QLatin1Char('"'); ++i) {
                if (commandLine[i] == QLatin1Char('\\') && i + 1 < n &&
                    QStringLiteral("\"\\$`").contains(commandLine[i + 1]))
                    ++i;
                word += commandLine[i];
            }
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < n) word += commandLine[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words << word;
    return words;
}

QString RunCommandOutput(const QString& commandLine) {
    QStringList args = SplitCommandLine(commandLine);
    if (args.isEmpty()) return QString();
    const QString program = args.takeFirst();
    QProcess proc;
    // Standard output and error arrive as one stream, and standard input reads the null device, so
    // a command that waits for input sees end of file.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(program, args, QIODevice::ReadOnly);
    if (!proc.waitForStarted(-1)) return QString();
    QByteArray out;
    // Drain while waiting so that a chatty command never blocks on a full pipe.
    while (!proc.waitForFinished(2000)) {
        out += proc.readAll();
        if (proc.state() == QProcess::NotRunning) break;
    }
    out += proc.readAll();
    // The output ends at its first NUL byte and is decoded with the local 8-bit encoding.
    const qsizetype nul = out.indexOf('\0');
    if (nul >= 0) out.truncate(nul);
    return QString::fromLocal8Bit(out);
}

// Gives major.minor.patch only when fileName resolves to the running executable. A missing file
// has no canonical path, so it gives an empty string like any other file.
QString GetFileVersionText(const QString& fileName) {
    if (fileName.isEmpty()) return QString();
    const QString given = QFileInfo(fileName).canonicalFilePath();
    const QString self = QFileInfo(CurrentExecutablePath()).canonicalFilePath();
    if (given.isEmpty() || self.isEmpty() || given != self) return QString();
    return QString::asprintf("%d.%d.%d", KVTIO_VERSION_MAJOR, KVTIO_VERSION_MINOR, KVTIO_VERSION_PATCH);
}

}  // namespace kvtio
