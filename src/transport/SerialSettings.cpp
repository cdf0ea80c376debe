/*
 * Name tables and conversions for the serial settings bar, plus the read interval for each baud
 * rate. Each table lists its names in enum value order, so a name's index is its enum value.
 * Lookups ignore letter case, and where a value is required they fall back to the defaults None,
 * _8 and _1.
 */
#include "transport/SerialSettings.h"

#include <QSerialPortInfo>

namespace kvtio {

namespace {

// Linear search: the first case-insensitive match wins, and -1 is returned when there is none.
int indexOfName(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace

// The checks run in this order: 38400 passes neither of the first two and does not exceed 115200,
// so it gets 31; 230400 gets 20; 0 gets 62.
int ReadIntervalForBaud(quint32 baud) {
    if (baud <= 9600) return 62;
    if (baud <= 19200) return 41;
    if (baud > 115200) return 20;
    return 31;
}

QStringList ComPortNames() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports) names << p.portName();
    return names;
}

int GetComList(QStringList& list, const QString& name) {
    list = ComPortNames();
    // Unlike the other lists, the port name must match exactly, letter case included.
    return int(list.indexOf(name));
}

QStringList ParityNames() {
    return {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
            QStringLiteral("Space")};
}
QStringList ByteSizeNames() {
    return {QStringLiteral("_5"), QStringLiteral("_6"), QStringLiteral("_7"), QStringLiteral("_8")};
}
QStringList StopBitsNames() {
    return {QStringLiteral("_1"), QStringLiteral("_1_5"), QStringLiteral("_2")};
}

int GetParityList(QStringList& list, const QString& value) {
    list = ParityNames();
    const int i = indexOfName(list, value);
    return i >= 0 ? i : int(TParity::None);
}
int GetByteSizeList(QStringList& list, const QString& value) {
    list = ByteSizeNames();
    const int i = indexOfName(list, value);
    // The defaults are positions in the tables: "_8" is index 3, while "None" and "_1" are index
    // 0.
    return i >= 0 ? i : int(TByteSize::_8);
}
int GetStopBitsList(QStringList& list, const QString& value) {
    list = StopBitsNames();
    const int i = indexOfName(list, value);
    return i >= 0 ? i : int(TStopBits::_1);
}

int StrToParity(const QString& name) {
    return indexOfName(ParityNames(), name);
}
int StrToByteSize(const QString& name) {
    return indexOfName(ByteSizeNames(), name);
}
int StrToStopBits(const QString& name) {
    return indexOfName(StopBitsNames(), name);
}

TParity ParityFromStr(const QString& name) {
    // "even" gives index 2, which is TParity::Even; "foo" gives -1 and so None.
    const int i = StrToParity(name);
    return i < 0 ? TParity::None : TParity(i);
}
TByteSize ByteSizeFromStr(const QString& name) {
    const int i = StrToByteSize(name);
    return i < 0 ? TByteSize::_8 : TByteSize(i);
}
TStopBits StopBitsFromStr(const QString& name) {
    const int i = StrToStopBits(name);
    return i < 0 ? TStopBits::_1 : TStopBits(i);
}

QString ParityToStr(TParity p) {
    const QStringList names = ParityNames();
    const int i = int(p);
    // An enum value outside the table, such as one produced by a cast, yields the default name
    // instead of indexing past the end.
    return i >= 0 && i < names.size() ? names[i] : names[0];
}
QString ByteSizeToStr(TByteSize b) {
    const QStringList names = ByteSizeNames();
    const int i = int(b);
    return i >= 0 && i < names.size() ? names[i] : names[3];
}
QString StopBitsToStr(TStopBits s) {
    const QStringList names = StopBitsNames();
    const int i = int(s);
    return i >= 0 && i < names.size() ? names[i] : names[0];
}

}  // namespace kvtio
