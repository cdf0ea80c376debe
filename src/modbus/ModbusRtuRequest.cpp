/*
 * Builds typed Modbus requests, checks them, encodes them as frames without CRC, and judges a
 * received reply against the request that waits for it. The factory functions fill a TRtuRequest,
 * and isValid bounds the count for each function. EncodeRtuRequest writes the id, the function
 * code and the address, then the count, the echoed word or the register block. AnswerTo uses the
 * same echoedWord to check a write's echo, so an echo matches exactly the word that went out.
 * WordsFromBytes and BytesFromWords convert between bytes and big-endian words.
 */
#include "modbus/ModbusRtuRequest.h"

#include <algorithm>

namespace kvtio {

namespace {

// Modbus puts the high byte first.
void putU16(QByteArray& out, uint16_t v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

// The caller must make sure that at + 1 is inside bytes.
uint16_t u16At(const QByteArray& bytes, int at) {
    return uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
}

// What a write's echo repeats after the address: the coil state, the value or
// the count.
uint16_t echoedWord(const TRtuRequest& r) {
    switch (r.Function) {
        case TModbusFunction::WriteSingleCoil:
            // A coil is switched on by 0xFF00 and off by 0x0000.
            return r.CoilOn ? 0xFF00 : 0x0000;
        case TModbusFunction::WriteSingleRegister:
            // value(0) gives 0 when Values is empty, so this never reads past the end.
            return r.Values.value(0);
        default:
            return r.Count;
    }
}

}  // namespace

// Codes not listed here give nullopt, even when RtuReplyLength knows their length.
std::optional<TModbusFunction> ModbusFunctionOf(uint8_t code) {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 16:
            return TModbusFunction(code);
        default:
            return std::nullopt;
    }
}

bool IsReadFunction(TModbusFunction f) {
    return f == TModbusFunction::ReadCoils || f == TModbusFunction::ReadDiscreteInputs ||
           f == TModbusFunction::ReadHoldingRegisters || f == TModbusFunction::ReadInputRegisters;
}

TRtuRequest TRtuRequest::read(TModbusFunction function, uint8_t devId, uint16_t address, uint16_t count) {
    TRtuRequest r;
    r.Function = function;
    r.DevId = devId;
    r.Address = address;
    r.Count = count;
    return r;
}

TRtuRequest TRtuRequest::writeCoil(uint8_t devId, uint16_t address, bool on) {
    TRtuRequest r;
    r.Function = TModbusFunction::WriteSingleCoil;
    r.DevId = devId;
    r.Address = address;
    r.Count = 1;
    r.CoilOn = on;
    return r;
}

TRtuRequest TRtuRequest::writeRegister(uint8_t devId, uint16_t address, uint16_t value) {
    TRtuRequest r;
    r.Function = TModbusFunction::WriteSingleRegister;
    r.DevId = devId;
    r.Address = address;
    r.Count = 1;
    r.Values = {value};
    return r;
}

TRtuRequest TRtuRequest::writeRegisters(uint8_t devId, uint16_t address, const QVector<uint16_t>& values) {
    TRtuRequest r;
    r.Function = TModbusFunction::WriteMultipleRegisters;
    r.DevId = devId;
    r.Address = address;
    // The cap keeps the cast from wrapping. A longer vector then no longer equals Count, and
    // isValid rejects it.
    r.Count = uint16_t(std::min<qsizetype>(values.size(), 0xFFFF));
    r.Values = values;
    return r;
}

bool TRtuRequest::isValid() const {
    switch (Function) {
        case TModbusFunction::ReadCoils:
        case TModbusFunction::ReadDiscreteInputs:
            return Count >= 1 && Count <= RtuMaxReadBits;
        case TModbusFunction::ReadHoldingRegisters:
        case TModbusFunction::ReadInputRegisters:
            return Count >= 1 && Count <= RtuMaxReadRegisters;
        case TModbusFunction::WriteSingleCoil:
            return Count == 1 && Values.isEmpty();
        case TModbusFunction::WriteSingleRegister:
            return Count == 1 && Values.size() == 1;
        case TModbusFunction::WriteMultipleRegisters:
            return Count >= 1 && Count <= RtuMaxWriteRegisters && Values.size() == Count;
    }
    // Reached only by a Function value outside the listed cases.
    return false;
}

// Bits pack eight to a byte, rounded up: 10 coils give 2 bytes. Registers take 2 bytes each, and
// writes expect no data bytes.
int TRtuRequest::replyDataBytes() const {
    switch (Function) {
        case TModbusFunction::ReadCoils:
        case TModbusFunction::ReadDiscreteInputs:
            return (Count + 7) / 8;
        case TModbusFunction::ReadHoldingRegisters:
        case TModbusFunction::ReadInputRegisters:
            return 2 * Count;
        default:
            return 0;
    }
}

// An invalid request gives an empty frame. Reading 2 holding registers at 0x0010 from id 1 gives
// 01 03 00 10 00 02. The byte count 2 * Count fits one byte because isValid keeps Count at or
// below 123.
QByteArray EncodeRtuRequest(const TRtuRequest& r) {
    if (!r.isValid()) return QByteArray();
    QByteArray f;
    f.reserve(9 + 2 * int(r.Values.size()));
    f.append(char(r.DevId));
    f.append(char(r.functionCode()));
    putU16(f, r.Address);
    if (r.Function == TModbusFunction::WriteMultipleRegisters) {
        putU16(f, r.Count);
        f.append(char(2 * r.Count));
        for (uint16_t v : r.Values) putU16(f, v);
    } else if (r.isWrite()) {
        putU16(f, echoedWord(r));
    } else {
        putU16(f, r.Count);
    }
    return f;
}

TRtuAnswer AnswerTo(const TRtuRequest& request, const TrModbusRtuRcv& reply) {
    TRtuAnswer a;
    const uint8_t fc = request.functionCode();
    // A reply from another module leaves the answer as constructed.
    if (reply.DevId != request.DevId) return a;
    // The exception code is byte 2 of the frame.
    if (reply.FunCode == (fc | 0x80)) {
        a.Result = TRtuAnswer::Exception;
        a.ExceptionCode = reply.byte2();
        return a;
    }
    // Another function code (another's exception among them) is a reply to
    // something else.
    if (reply.FunCode != fc) return a;
    if (request.isRead()) {
        // Without the whole frame only the data bytes are known (the byte
        // count is their number).
        const int byteCount = reply.Frame.isEmpty() ? int(reply.Value.size()) : reply.byte2();
        const int n = request.replyDataBytes();
        if (byteCount != n || reply.Value.size() != n) return a;
        a.Result = TRtuAnswer::Values;
        a.Data = reply.Value;
        return a;
    }
    // A write's echo repeats the address and the coil state, value or count.
    bool same = false;
    if (!reply.Frame.isEmpty()) {
        // An echo is 8 bytes: writing 0x1234 to register 0x0010 of id 1 echoes 01 06 00 10 12 34
        // plus CRC.
        same = reply.Frame.size() == 8 && u16At(reply.Frame, 2) == request.Address &&
               u16At(reply.Frame, 4) == echoedWord(request);
    } else {
        // The data bytes of an echo are its bytes 3 to 5: the address's low
        // byte and the echoed word.
        same = reply.Value.size() == 3 && uint8_t(reply.Value[0]) == (request.Address & 0xFF) &&
               u16At(reply.Value, 1) == echoedWord(request);
    }
    if (same) a.Result = TRtuAnswer::Values;
    return a;
}

QVector<uint16_t> WordsFromBytes(const QByteArray& bytes) {
    QVector<uint16_t> words;
    words.reserve(bytes.size() / 2);
    // An odd last byte is left out.
    for (int i = 0; i + 1 < bytes.size(); i += 2) words.append(u16At(bytes, i));
    return words;
}

QByteArray BytesFromWords(const QVector<uint16_t>& words) {
    QByteArray bytes;
    bytes.reserve(2 * words.size());
    for (uint16_t w : words) putU16(bytes, w);
    return bytes;
}

}  // namespace kvtio
