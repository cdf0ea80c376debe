/*
 * Turns Modbus RTU frames into one line of text for the log, in English or Chinese as chosen at
 * construction. request() drops a valid CRC, reads the function code, address and count, appends
 * the name of whatever sits at that address, and keeps the frame in last_. reply() then reads the
 * next reply against last_, so request() has to be called for each request before its reply is
 * described. noise() only counts bytes.
 */
#include "device/FrameText.h"

#include <QStringList>

#include "device/RegisterMap.h"
#include "device/RowIds.h"
#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"

namespace kvtio {

namespace {

// Big-endian 16-bit value at at and at+1, e.g. bytes 0A 05 give 2565. The caller must make sure
// at+1 is inside the frame.
uint16_t word(const QByteArray& f, int at) { return uint16_t((uint8_t(f[at]) << 8) | uint8_t(f[at + 1])); }

// The frame without its CRC when it carries a valid one.
QByteArray withoutCrc(const QByteArray& f) {
    // At least four bytes are needed so that two remain after the CRC. A frame whose last two
    // bytes do not match the recomputed CRC is returned whole.
    if (f.size() >= 4 && AppendCrc16(f.left(f.size() - 2)) == f) return f.left(f.size() - 2);
    return f;
}

// Stops at count values or at the end of the data, whichever comes first. After eight values it
// writes "…" instead, so a write of 10 registers shows 8 numbers and an ellipsis.
QString words(const QByteArray& data, int first, int count) {
    QStringList v;
    for (int i = 0; i < count && first + 2 * i + 1 < data.size(); ++i) {
        if (i == 8) {
            v << QStringLiteral("…");
            break;
        }
        v << QString::number(word(data, first + 2 * i));
    }
    return v.join(QLatin1Char(' '));
}

QString bits(const QByteArray& data, int first, int count) {
    QString s;
    // Bits are taken from the lowest bit of each byte upward, so byte 05 read for 4 bits gives
    // "1010". It stops early if the data runs out.
    for (int i = 0; i < count && first + i / 8 < data.size(); ++i) s += ((uint8_t(data[first + i / 8]) >> (i % 8)) & 1) ? '1' : '0';
    return s;
}

QString exceptionNameZh(uint8_t code) {
    switch (code) {
        case 1: return QStringLiteral("非法功能");
        case 2: return QStringLiteral("非法数据地址");
        case 3: return QStringLiteral("非法数据值");
        case 4: return QStringLiteral("从站设备故障");
        case 5: return QStringLiteral("已确认");
        case 6: return QStringLiteral("从站设备忙");
        case 8: return QStringLiteral("存储奇偶校验错误");
        case 10: return QStringLiteral("网关路径不可用");
        case 11: return QStringLiteral("网关目标设备无响应");
        // Codes 7, 9, 0 and anything above 11 land here.
        default: return QStringLiteral("未知异常");
    }
}

}  // namespace

// Coil and discrete-input functions name their block directly. Register functions look the address
// up in the dictionary, ignoring an entry that is read with function 1 or 2. Failing that, they
// look for a row template that starts at that address.
QString TFrameText::what(uint8_t fc, uint16_t address) const {
    switch (fc) {
        case 1:
        case 5:
        case 15: return QStringLiteral(" (DO)");
        case 2: return QStringLiteral(" (DI)");
        default: break;
    }
    if (!map_) return QString();
    // A block of the register functions (3, 4, 6, 16) at that address.
    const auto registers = [](const TDataBind* t) { return t && t->FunCodeR != 1 && t->FunCodeR != 2; };
    const TDataBind* tpl = map_->FDataDictionary.value(address);
    if (!registers(tpl)) tpl = nullptr;
    if (!tpl)
        for (const TGridRowDef* row : map_->rows())
            if (const TDataBind* t = map_->rowTemplate(row->name()); t && t->StartAddr == address) tpl = t;
    if (!tpl) return QString();
    if (tpl->Row) {
        // Whitespace is collapsed first, so a caption made only of spaces counts as empty and
        // falls back to the row id.
        const QString name = rowNamer_ ? rowNamer_(tpl->Row->name()).simplified() : QString();
        if (!name.isEmpty()) return tr(" (%1)", "（%1）").arg(name);
        return QStringLiteral(" (%1)").arg(RowIdOf(tpl->Row->name()));
    }
    switch (tpl->DataType) {
        case TDtaType::TPanelDI: return QStringLiteral(" (DI)");
        case TDtaType::TPanelDO: return QStringLiteral(" (DO)");
        case TDtaType::TPanelAI:
        case TDtaType::TAI: return tr(" (analog inputs)", "（模拟量输入）");
        case TDtaType::TReport:
        case TDtaType::TReportDeltaAI: return tr(" (report)", "（主动上报）");
        case TDtaType::Tlogic: return tr(" (logic)", "（条件逻辑）");
        case TDtaType::TLabel3: return tr(" (device name)", "（设备名称）");
        case TDtaType::TRversion: return tr(" (software version)", "（软件版本）");
        case TDtaType::TYversion: return tr(" (hardware version)", "（硬件版本）");
        case TDtaType::Tbcd: return tr(" (clock)", "（时钟）");
        case TDtaType::TMACRead: return QStringLiteral(" (MAC)");
        default: return QString();
    }
}

QString TFrameText::request(const QByteArray& frame) {
    const QByteArray f = withoutCrc(frame);
    // Stored before any length check, so a short request still replaces the previous one. A later
    // reply then cannot borrow an older request's count.
    last_ = f;
    if (f.size() < 2) return tr("too short to be a request", "请求过短");
    const uint8_t fc = uint8_t(f[1]);
    // Five bytes or fewer carry no complete address and count.
    if (f.size() < 6) return tr("function %1", "功能码 %1").arg(fc);
    const uint16_t a = word(f, 2), n = word(f, 4);
    switch (fc) {
        case 1: return tr("read coils %1 ×%2", "读线圈 %1 ×%2").arg(a).arg(n) + what(fc, a);
        case 2: return tr("read inputs %1 ×%2", "读离散输入 %1 ×%2").arg(a).arg(n) + what(fc, a);
        case 3: return tr("read holding %1 ×%2", "读保持寄存器 %1 ×%2").arg(a).arg(n) + what(fc, a);
        case 4: return tr("read input registers %1 ×%2", "读输入寄存器 %1 ×%2").arg(a).arg(n) + what(fc, a);
        case 5:
            // Only FF00 reads as on; 0000 and any other value read as off.
            return tr("write coil %1 %2", "写单个线圈 %1 %2").arg(a).arg(n == 0xFF00 ? tr("on", "开") : tr("off", "关")) +
                   what(fc, a);
        case 6: return tr("write register %1 = %2", "写单个寄存器 %1 = %2").arg(a).arg(n) + what(fc, a);
        // Data starts at byte 7, after unit, function, address, count and the byte count at byte
        // 6.
        case 15: return tr("write coils %1 ×%2 = %3", "写多个线圈 %1 ×%2 = %3").arg(a).arg(n).arg(bits(f, 7, n)) + what(fc, a);
        case 16: return tr("write registers %1 ×%2 = %3", "写多个寄存器 %1 ×%2 = %3").arg(a).arg(n).arg(words(f, 7, n)) + what(fc, a);
        default: return tr("function %1", "功能码 %1").arg(fc);
    }
}

QString TFrameText::reply(const QByteArray& frame) const {
    const QByteArray f = withoutCrc(frame);
    if (f.size() < 3) return tr("too short to be a reply", "应答过短");
    const uint8_t fc = uint8_t(f[1]);
    // The high bit of the function code marks an exception. Its code at byte 2 is shown as two hex
    // digits, e.g. 2 gives "02".
    if (fc & 0x80) {
        const uint8_t code = uint8_t(f[2]);
        return tr("exception %1 %2", "异常 %1 %2")
            .arg(code, 2, 16, QLatin1Char('0'))
            .arg(zh_ ? exceptionNameZh(code) : ModbusExceptionName(code));
    }
    // The asked count comes from the last request only if it had the same function code, otherwise
    // it is -1. A coil reply is padded to whole bytes: asking for 10 coils returns 2 data bytes,
    // i.e. 16 bits, and asked trims that to 10.
    const int asked = last_.size() >= 6 && uint8_t(last_[1]) == fc ? word(last_, 4) : -1;
    switch (fc) {
        case 1:
        case 2: return QStringLiteral("→ ") + bits(f, 3, asked >= 0 ? asked : 8 * uint8_t(f[2]));
        case 3:
        // The byte count at byte 2 is halved to get words, e.g. 4 bytes give 2 registers.
        case 4: return QStringLiteral("→ ") + words(f, 3, uint8_t(f[2]) / 2);
        case 5:
        case 6:
        case 15:
        case 16: return tr("→ echo", "→ 回显");
        default: return tr("→ function %1", "→ 功能码 %1").arg(fc);
    }
}

QString TFrameText::noise(const QByteArray& bytes) const {
    return tr("no valid reply (bad CRC or garbled), %1 bytes", "无有效应答（CRC 错误或乱码），%1 字节").arg(bytes.size());
}

}  // namespace kvtio
