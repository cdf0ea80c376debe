#pragma once
// Register bytes to shown values, one pure function per data kind. A function
// that returns an empty optional could not decode its bytes (too few of them):
// the shown value then stays as it was.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "device/DataBind.h"
#include "device/DeviceState.h"

namespace kvtio {

// Interface languages the label texts follow: 2052 Chinese, 1033 English, 0 the
// built-in English texts (no translation active); other locales leave the
// labels as they are.
inline constexpr int LangChinese = 2052, LangEnglish = 1033, LangBuiltIn = 0;
enum class TLabelLang { English, Chinese, Other };
TLabelLang LabelLanguage(int lcid);

// Header labels.
// The values alone, without the label's caption: "V1.2.3", "V2.1",
// "0A1B2C3D4E5F" (empty when the bytes are too few).
QString decodeRversionValue(const QByteArray& v);
QString decodeYversionValue(const QByteArray& v);
QString decodeMacValue(const QByteArray& v);
std::optional<QString> decodeRversion(const QByteArray& v, int lcid);  // "MCU软件版本:V1.2.3"
std::optional<QString> decodeYversion(const QByteArray& v, int lcid);  // "MCU硬件版本:V2.1"
std::optional<QString> decodeBcd(const QByteArray& v);  // "2019-12-04 09:56:45 3"
std::optional<QString> decodeLabel3(const QByteArray& v, int lcid);  // "设备名称:..."
QString decodeMacRead(const QByteArray& v);                          // "MAC:0A1B2C3D4E5F"

// Texts: UTF-8 up to the first zero byte; empty when the bytes are not UTF-8.
QString decodeUtf8Text(const QByteArray& v);

// Grid rows: the texts of editors 1 to 4 (unset editors stay as they are).
using TEditorTexts = std::array<std::optional<QString>, 4>;
std::optional<TEditorTexts> decodeRowValue(TDtaType kind, const QByteArray& v);
// The port of a TTCPPort reply.
std::optional<uint16_t> decodeTcpPort(const QByteArray& v);

// A conditional instruction as its four registers hold it.
struct TrLogicCmd {
    uint8_t Input = 0;
    uint8_t Output = 0;
    uint8_t Action = 0;
    uint8_t Condition = 0;
    uint16_t Threshold = 0;
    uint16_t Reserved = 0;
    bool operator==(const TrLogicCmd&) const = default;
};
std::optional<TrLogicCmd> decodeLogic(const QByteArray& v);

// Bit i of the packed bits (from bit 0 of the first byte); empty past the end.
std::optional<bool> packedBit(const QByteArray& v, int byteIndex, int bit);

// Analog readings.
struct TMeterReading {
    double Value = 0;
    QString Text;  // "2.500", "25.50"
};
TMeterReading ScaleVoltage(uint16_t raw);      // r / 1000 V, "##0.000"
TMeterReading ScaleCurrent(uint16_t raw);      // r / 1000 mA, "##0.000"
TMeterReading ScaleTemperature(uint16_t raw);  // r / 100 - 100 degrees Celsius, "##0.00"
// The scale of an analog reading by what it measures.
TMeterReading ScaleFor(const TIoKey& key, uint16_t raw);
// Its unit: "V", "mA" or "℃".
QString AnalogUnit(const TIoKey& key);

}  // namespace kvtio
