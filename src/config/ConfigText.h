#pragma once
// Shared pieces of the configuration codecs: the warnings they give, the
// outcome of turning user input into a write request, and exact decimal
// conversions between the texts the user types and the scaled register values.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "modbus/ModbusRtuRequest.h"

namespace kvtio {

// Warnings of the write paths, written to the log of the current carrier.
inline const QString WarnBadInput = QStringLiteral("输入的字符不合理！");
inline const QString WarnBadFormat = QStringLiteral("数据格式错误，请重新输入！");
inline const QString WarnTempRange = QStringLiteral("温度范围为-100~200，请重新输入");
inline const QString WarnVoltRange = QStringLiteral("电压范围为0~10V，请重新输入");
inline const QString WarnCurrRange = QStringLiteral("电流范围为0~20mA，请重新输入");
inline const QString WarnChooseAction = QStringLiteral("请先选择输出动作");
inline const QString WarnChooseInput = QStringLiteral("请先选择输入寄存器");

// What became of one user input.
enum class TEncodeStatus {
    Ready,    // the request (or the data) is ready: queue it and send at once
    Refused,  // nothing is sent; Warning is the log text (empty: a silent refusal)
    Ignored,  // nothing happens at all (for example a value that is missing)
    NoRule    // the data kind is never written this way; nothing is queued
};

// A write request made from an input.
struct TEncoded {
    TEncodeStatus Status = TEncodeStatus::Ignored;
    TRtuRequest Request;  // Ready: the request to queue
    QString Warning;

    bool ok() const { return Status == TEncodeStatus::Ready; }
    static TEncoded ready(const TRtuRequest& request) { return {TEncodeStatus::Ready, request, QString()}; }
    static TEncoded refused(const QString& warning = QString()) { return {TEncodeStatus::Refused, {}, warning}; }
    static TEncoded ignored() { return {TEncodeStatus::Ignored, {}, QString()}; }
    static TEncoded noRule() { return {TEncodeStatus::NoRule, {}, QString()}; }
};

// The register contents an input gives (the data of a write, without its
// request).
struct TEncodedData {
    TEncodeStatus Status = TEncodeStatus::Ignored;
    QByteArray Data;  // Ready: the registers' bytes, high byte first
    QString Warning;

    bool ok() const { return Status == TEncodeStatus::Ready; }
    static TEncodedData ready(const QByteArray& data) { return {TEncodeStatus::Ready, data, QString()}; }
    static TEncodedData refused(const QString& warning = QString()) {
        return {TEncodeStatus::Refused, {}, warning};
    }
    static TEncodedData ignored() { return {TEncodeStatus::Ignored, {}, QString()}; }
    static TEncodedData noRule() { return {TEncodeStatus::NoRule, {}, QString()}; }
};

// A 16-bit field of a request: high byte = value / 256 (truncated toward zero),
// low byte = the value's low 8 bits. Equal to the plain word for 0 to 65535.
uint16_t Field16(int64_t value);

// trunc(text x scale + offset), computed on the decimal digits as typed (no
// binary rounding: "1.005" x 1000 is 1005). The text is a plain decimal number:
// blanks around it, an optional sign, digits with at most one decimal point
// ("." or the user's decimal separator), at least one digit. Anything else,
// such as "", ".", "-" or "1e3", gives nullopt. Values far beyond any register
// (more than nine integer digits) saturate at +/-10^15.
std::optional<int64_t> ScaleDecimalText(const QString& text, int scale, int64_t offset = 0);

// (raw - offset) / scale in the shortest decimal form: 1250 / 1000 is "1.25",
// 9000 / 1000 is "9", (7950 - 10000) / 100 is "-20.5". scale is a power of 10.
QString FormatScaled(int64_t raw, int scale, int64_t offset = 0);

}  // namespace kvtio
