#pragma once
// Text, byte, hexadecimal and address helpers used across the program. None of
// them keeps state; all may be called from any thread.
//
// 8-bit texts. Some helpers work on "8-bit texts": one byte per character, as
// they travel on the serial line or come back from a console command. They are
// held in QByteArray. When such bytes become a QString one byte at a time
// (BytesToChars) they are read as Latin-1, so that every byte gives exactly one
// character and bytes 0 to 127 keep their value. A command's whole output
// (RunCommandOutput) is text in the user's locale and is decoded with the
// locale's codec (UTF-8 on any current Linux).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <optional>

namespace kvtio {

// ---- Texts -----------------------------------------------------------------

// True when part occurs in text (case-sensitive). An empty part is never found.
bool StrContains(const QString& text, const QString& part);

// text with every occurrence of part removed (case-sensitive).
QString DeleteStr(const QString& text, const QString& part);

// Removes every occurrence of parts[0], then parts[1], ... up to and including
// parts[lastIndex]. A lastIndex below 0 returns text unchanged; a lastIndex past
// the end of parts stops at the last element.
QString DeleteStrs(const QString& text, const QStringList& parts, int lastIndex);

// True when the 8-bit text ends (starts) with tail (head), compared byte by
// byte; an empty tail (head) always matches.
bool EndsWithAnsi(const QByteArray& text, const QByteArray& tail);
bool StartsWithAnsi(const QByteArray& text, const QByteArray& head);

// Splits text at delimiter. There is no quote character. Characters with codes
// 1 to 32 are skipped at the start and after each item and they also end an
// item; a delimiter at the very end adds one empty item. A NUL character ends
// the text.
QStringList SplitText(const QString& text, QChar delimiter);

// The program's printf-like formatting. Conversions: "%%", and
// "%[-][width][.precision]type" with type d (decimal), u (unsigned), x
// (upper-case hexadecimal), s (text), f, e or g (floating point; f defaults to
// two decimals), taking the arguments in order. A conversion without an
// argument, or of an unknown type, stays in the text as it is; an argument
// that is not a number where a number is asked for is inserted as text. Never
// fails.
QString FormatText(const QString& format, const QVariantList& args);

// ---- Integers --------------------------------------------------------------

// The program's integer conversion: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits. Decimal values must fit in 32 bits; hexadecimal
// ones may use all 32 bits and are taken as two's complement ("$FFFFFFFF" is -1).
bool TryStrToInt(const QString& text, int& value);
int StrToIntDef(const QString& text, int def);

// ---- Bytes and hexadecimal -------------------------------------------------

// Each byte becomes one character (Latin-1; bytes 0 to 127 keep their value).
QString BytesToChars(const uint8_t* buffer, int count);
QString BytesToChars(const QByteArray& bytes);

// Two upper-case hexadecimal digits per byte, each followed by separator (also
// after the last byte). count <= 0 gives an empty text.
QString BufToHexStr(const uint8_t* buffer, int count, const QString& separator);
QString BytesToHexStr(const QByteArray& bytes, const QString& separator);
QString AnsiToHexStr(const QByteArray& text, const QString& separator);

// Removes every blank (" "), then reads consecutive pairs of characters as
// hexadecimal bytes (either case); a lone last digit is ignored. A pair that is
// not hexadecimal makes the whole conversion fail: std::nullopt, or an empty
// array with *ok set to false. An empty text gives an empty array (success).
std::optional<QByteArray> HexStrToBytes(const QString& text);
QByteArray HexStrToBytes(const QString& text, bool* ok);

// Removes every blank, sets count to the number of pairs, sizes buffer to count
// bytes and converts pair by pair into it. Returns false at the first pair that
// is not hexadecimal (the bytes before it are stored, the rest stay zero).
bool TryHexStrToBuf(const QByteArray& text, QByteArray& buffer, int& count);
bool TryHexStrToBuf(const QString& text, QByteArray& buffer, int& count);

// True when text is not empty and every character is backspace (8), code 22,
// code 24, ".", a decimal digit or a hexadecimal letter of either case.
bool IsHexInputText(const QString& text);

// ---- Addresses -------------------------------------------------------------

// Exactly 12 hexadecimal digits (either case) beginning with prefix.
bool IsValidMac(const QString& text, const QString& prefix = QString());

// SplitText(text, '.') gives exactly four items, each converting by TryStrToInt
// to a value from 0 to 255.
bool IsValidIPv4(const QString& text);

// The IPv4 addresses of this computer's interfaces that are up and running,
// loopback left out, in dotted form. Clears list and fills it, returning the
// count; returns 0 and leaves list untouched when there is none.
int GetLocalIpList(QStringList& list);
QStringList GetLocalIpList();

// ---- Processes and files ---------------------------------------------------

// Splits a command line into words the way a POSIX shell does, without any
// expansion: blanks separate words; '...' is taken literally; in "..." a
// backslash escapes only ", \, $ and `; elsewhere a backslash escapes the next
// character. An unclosed quote runs to the end of the line.
QStringList SplitCommandLine(const QString& commandLine);

// Runs a console command without a window and returns everything it wrote to
// standard output and standard error, in the order written, decoded with the
// locale's codec and cut at the first NUL byte. The command line is split by
// SplitCommandLine and the program looked up in PATH; no shell is involved
// (pass "sh -c '...'" for pipes or redirections). Returns an empty text
// when the command cannot be started. There is no time limit: the call returns
// when the command has ended.
QString RunCommandOutput(const QString& commandLine);

// The program's version as "major.minor.release" when fileName names this
// program's own executable (same file after resolving links), else an empty
// text: other files carry no version information on this platform.
QString GetFileVersionText(const QString& fileName);

}  // namespace kvtio
