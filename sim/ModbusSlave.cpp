/*
 * Turns one Modbus RTU request frame, CRC bytes included, into a reply without CRC, or into
 * silence. handle drops frames for another device id and refreshes the device so reads see current
 * values. It then checks each request in a fixed order: quantity and byte count (03), table range
 * or writability (02), the device's own write check, then the failing addresses (04), and only
 * after all of them reads or writes. Broadcast writes are applied but get no reply, not even an
 * exception.
 */
#include "ModbusSlave.h"

namespace kvtio::sim {

namespace {

// Exception codes, sent as the third byte of an exception reply.
constexpr uint8_t IllegalFunction = 1;
constexpr uint8_t IllegalAddress = 2;
constexpr uint8_t IllegalValue = 3;
constexpr uint8_t DeviceFailure = 4;

// Big-endian 16-bit field at byte offset at; the caller must make sure at + 1 lies inside the
// frame.
uint16_t be16(const QByteArray& f, int at) {
    return uint16_t((uint8_t(f[at]) << 8) | uint8_t(f[at + 1]));
}

void put16(QByteArray& out, uint16_t v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

// Maps a read function code to its table; code 3 falls to Holding through the default, and handle
// only calls this for codes 1 to 4.
Table tableFor(uint8_t fc) {
    switch (fc) {
        case 1:
            return Table::Coils;
        case 2:
            return Table::DiscreteInputs;
        case 4:
            return Table::Input;
        default:
            return Table::Holding;
    }
}

}  // namespace

// start and count are widened to 32 bits so start + count cannot wrap: a read of 10 registers at
// 65530 ends at 65540 and still catches a failing address 65535.
bool ModbusSlave::touchesFailing(uint32_t start, uint32_t count) const {
    for (uint16_t a : m_failing)
        if (a >= start && a < start + count) return true;
    return false;
}

std::optional<QByteArray> ModbusSlave::handle(const QByteArray& frame) {
    // Id, function code and the two CRC bytes are the least any frame has; shorter frames get no
    // answer.
    if (frame.size() < 4) return std::nullopt;
    const uint8_t id = uint8_t(frame[0]);
    const uint8_t fc = uint8_t(frame[1]);
    const bool broadcast = id == 0;
    if (!broadcast && id != m_device.id()) return std::nullopt;

    // An exception reply echoes the id and sets the top bit of the function code, e.g. 0x83 for a
    // refused holding-register read; a broadcast never gets one.
    auto exception = [&](uint8_t code) -> std::optional<QByteArray> {
        if (broadcast) return std::nullopt;
        QByteArray r;
        r.append(char(id));
        r.append(char(fc | 0x80));
        r.append(char(code));
        return r;
    };
    // The frame cutter hands over requests of the right length; anything shorter
    // is not a request of that function at all.
    auto needs = [&](int n) { return frame.size() >= n; };

    // Refreshed before every request, so analog values and the clock read as of this request.
    m_device.refresh();
    RegisterStore& store = m_device.store();

    switch (fc) {
        case 1:
        case 2:
        case 3:
        case 4: {
            // Eight bytes: id, code, start, count and the CRC.
            if (!needs(8)) return std::nullopt;
            if (broadcast) return std::nullopt;  // nobody listens to a broadcast read
            const uint16_t start = be16(frame, 2), count = be16(frame, 4);
            const bool bits = fc <= 2;
            // The limits keep the reply's byte count within one byte: 2000 bits pack into 250
            // bytes, and 125 registers take 250 bytes.
            if (count < 1 || count > (bits ? 2000 : 125)) return exception(IllegalValue);
            const Table t = tableFor(fc);
            if (!store.contains(t, start, count)) return exception(IllegalAddress);
            if (touchesFailing(start, count)) return exception(DeviceFailure);
            QByteArray r;
            r.append(char(id));
            r.append(char(fc));
            if (bits) {
                const auto bytes = store.readBits(t, start, count);
                r.append(char(bytes.size()));
                for (uint8_t b : bytes) r.append(char(b));
            } else {
                r.append(char(count * 2));
                for (uint16_t v : store.read(t, start, count)) put16(r, v);
            }
            return r;
        }
        case 5: {
            if (!needs(8)) return std::nullopt;
            const uint16_t addr = be16(frame, 2), value = be16(frame, 4);
            // Only the two on/off values are taken; anything else, e.g. 0x0001, is exception 03.
            if (value != 0xFF00 && value != 0x0000) return exception(IllegalValue);
            if (!store.writable(Table::Coils, addr, 1)) return exception(IllegalAddress);
            if (touchesFailing(addr, 1)) return exception(DeviceFailure);
            m_device.writeCoil(addr, value == 0xFF00);
            if (broadcast) return std::nullopt;
            // The echo of a single write is the request's first six bytes, which leaves out the
            // CRC.
            return frame.left(6);
        }
        case 6: {
            if (!needs(8)) return std::nullopt;
            const uint16_t addr = be16(frame, 2);
            const std::vector<uint16_t> values{be16(frame, 4)};
            if (!store.writable(Table::Holding, addr, 1)) return exception(IllegalAddress);
            // A nonzero code from the device's own check becomes the exception code as it is,
            // ahead of the failing-address check.
            if (const uint8_t e = m_device.checkHoldingWrite(addr, values)) return exception(e);
            if (touchesFailing(addr, 1)) return exception(DeviceFailure);
            m_device.applyHoldingWrite(addr, values);
            if (broadcast) return std::nullopt;
            return frame.left(6);
        }
        case 15: {
            if (!needs(9)) return std::nullopt;
            const uint16_t start = be16(frame, 2), count = be16(frame, 4);
            const int byteCount = uint8_t(frame[6]);
            // Coils are packed eight per byte, so 10 coils need (10 + 7) / 8 = 2 data bytes; 9 +
            // byteCount covers the seven header bytes, the data and the CRC.
            if (count < 1 || count > 1968 || byteCount != (count + 7) / 8 || !needs(9 + byteCount))
                return exception(IllegalValue);
            if (!store.writable(Table::Coils, start, count)) return exception(IllegalAddress);
            if (touchesFailing(start, count)) return exception(DeviceFailure);
            for (int i = 0; i < count; ++i)
                m_device.writeCoil(uint16_t(start + i), (uint8_t(frame[7 + i / 8]) >> (i % 8)) & 1);
            if (broadcast) return std::nullopt;
            // The reply to a multiple write is id, code, start and count, again the request's
            // first six bytes.
            return frame.left(6);
        }
        case 16: {
            if (!needs(9)) return std::nullopt;
            const uint16_t start = be16(frame, 2), count = be16(frame, 4);
            const int byteCount = uint8_t(frame[6]);
            // Each register takes two data bytes, so byteCount must be exactly 2 * count.
            if (count < 1 || count > 123 || byteCount != 2 * count || !needs(9 + byteCount))
                return exception(IllegalValue);
            if (!store.writable(Table::Holding, start, count)) return exception(IllegalAddress);
            std::vector<uint16_t> values;
            for (int i = 0; i < count; ++i) values.push_back(be16(frame, 7 + 2 * i));
            // All values are collected and checked as one block, and applyHoldingWrite is not
            // reached when the check or the failing-address test refuses them.
            if (const uint8_t e = m_device.checkHoldingWrite(start, values)) return exception(e);
            if (touchesFailing(start, count)) return exception(DeviceFailure);
            m_device.applyHoldingWrite(start, values);
            if (broadcast) return std::nullopt;
            return frame.left(6);
        }
        default:
            return exception(IllegalFunction);
    }
}

}  // namespace kvtio::sim
