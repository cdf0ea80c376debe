#pragma once
// The settings of a serial line as the serial settings bar offers them, with
// the names under which they are shown, stored and logged.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace kvtio {

enum class TParity { None, Odd, Even, Mark, Space };
enum class TByteSize { _5, _6, _7, _8 };
enum class TStopBits { _1, _1_5, _2 };
enum TFcType { ftNone, ftRtcCts, ftXonXoff };

// Settings gathered from the serial settings bar before an open. Only the
// first five reach the port: the read interval follows from the baud rate and
// no flow control is ever used.
struct TrOpenCom {
    QString sComName = QStringLiteral("ttyS0");
    uint32_t BaudRate = 9600;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
    uint32_t iReadIntervalTimeout = 62;
    TFcType FcType = ftNone;
};

// The pause that ends a received block: up to 9600 baud 62 ms, to 19200
// 41 ms, above 115200 20 ms, else 31 ms.
int ReadIntervalForBaud(quint32 baud);

// Serial ports the system lists (names such as ttyUSB0; pseudo terminals are
// never listed, callers may type any path).
QStringList ComPortNames();
// Fills list with the port names; returns the index of name, or -1.
int GetComList(QStringList& list, const QString& name);

// Names in value order: "None" "Odd" "Even" "Mark" "Space"; "_5" .. "_8";
// "_1" "_1_5" "_2".
QStringList ParityNames();
QStringList ByteSizeNames();
QStringList StopBitsNames();
// Fill list with the names and return the index of value (letter case aside),
// or of the default name ("None", "_8", "_1") when value is none of them.
int GetParityList(QStringList& list, const QString& value);
int GetByteSizeList(QStringList& list, const QString& value);
int GetStopBitsList(QStringList& list, const QString& value);
// Name to value, letter case aside; -1 for an unknown name.
int StrToParity(const QString& name);
int StrToByteSize(const QString& name);
int StrToStopBits(const QString& name);
// Name to value with the default for an unknown name.
TParity ParityFromStr(const QString& name);
TByteSize ByteSizeFromStr(const QString& name);
TStopBits StopBitsFromStr(const QString& name);
QString ParityToStr(TParity p);
QString ByteSizeToStr(TByteSize b);
QString StopBitsToStr(TStopBits s);

}  // namespace kvtio
