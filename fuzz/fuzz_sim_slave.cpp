// The simulated module's request side: the frame cutter and the Modbus slave
// behind it, against any byte stream a master (or line noise) may send.
//
// Byte 0 picks the model (11 to 20), byte 1 the transducers. The rest is a
// script: chunks of raw bytes, gaps, and well-formed requests (CRC added) of
// fuzzed function code, address and count. Every cut request must carry a
// valid CRC and its length; no byte is lost or invented; the buffer stays
// bounded. Every answer must be a well-formed reply to its request — checked
// with the tool's own reply cutter, which must take it as exactly one frame.

#include <QByteArray>
#include <QList>

#include "DeviceProfile.h"
#include "FrameCutter.h"
#include "FuzzSupport.h"
#include "SimCore.h"
#include "SimDevice.h"
#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"

using namespace kvtio;
using namespace kvtio::sim;
using kvtio::fuzz::InputReader;

namespace {

constexpr int kMaxKnownRequest = 9 + 255;

uint16_t be16(const QByteArray& f, int at) { return uint16_t((uint8_t(f[at]) << 8) | uint8_t(f[at + 1])); }

void checkReply(const QByteArray& request, uint8_t idBefore, const Outcome& out) {
    const uint8_t id = uint8_t(request[0]);
    if (id == 0 || id != idBefore) {
        KVTIO_FUZZ_CHECK(!out.reply);
        return;
    }
    if (!out.reply) return;
    const QByteArray& r = *out.reply;
    KVTIO_FUZZ_CHECK(r.size() >= RtuMinFrame && r.size() <= RtuMaxReply);
    KVTIO_FUZZ_CHECK(FrameCrcValid(r));
    KVTIO_FUZZ_CHECK(uint8_t(r[0]) == id);
    const uint8_t fc = uint8_t(request[1]);
    if (uint8_t(r[1]) == (fc | 0x80)) {
        KVTIO_FUZZ_CHECK(r.size() == 5);
        KVTIO_FUZZ_CHECK(uint8_t(r[2]) >= 1 && uint8_t(r[2]) <= 4);
    } else {
        KVTIO_FUZZ_CHECK(uint8_t(r[1]) == fc);
        const uint16_t count = be16(request, 4);
        switch (fc) {
            case 1:
            case 2:
                KVTIO_FUZZ_CHECK(r.size() == 5 + (count + 7) / 8 && uint8_t(r[2]) == (count + 7) / 8);
                break;
            case 3:
            case 4:
                KVTIO_FUZZ_CHECK(r.size() == 5 + 2 * count && uint8_t(r[2]) == 2 * count);
                break;
            default:
                KVTIO_FUZZ_CHECK(r.size() == 8 && r.left(6) == request.left(6));
                break;
        }
    }
    // The tool cuts the answer as exactly one reply.
    RtuReplyCutter cutter;
    const QList<QByteArray> cut = cutter.feed(r);
    KVTIO_FUZZ_CHECK(cut.size() == 1 && cut.front() == r);
    KVTIO_FUZZ_CHECK(cutter.pending().isEmpty() && cutter.takeDropped().isEmpty());
}

QByteArray makeRequest(InputReader& in, uint8_t deviceId) {
    static const uint8_t fcs[] = {1, 2, 3, 4, 5, 6, 15, 16, 7, 0x2B};
    const uint8_t how = in.byte();
    QByteArray f;
    f.append(char((how & 0x80) ? in.byte() : ((how & 0x40) ? 0 : deviceId)));
    const uint8_t fc = fcs[(how & 0x3F) % 10];
    f.append(char(fc));
    f.append(in.bytes(2).leftJustified(2, '\0'));  // start address
    if (fc == 15 || fc == 16) {
        const uint8_t count = in.byte() % 130;
        const int byteCount = fc == 16 ? 2 * count : (count + 7) / 8;
        f.append(char(0));
        f.append(char(count));
        f.append(char(byteCount));
        f.append(in.bytes(size_t(byteCount)).leftJustified(byteCount, '\0'));
    } else {
        f.append(in.bytes(2).leftJustified(2, '\0'));  // count or value
    }
    return AppendCrc16(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    DeviceProfile profile;
    profile.model = 11 + in.byte() % 10;
    const uint8_t sensorBits = in.byte();
    for (int c = 0; c < 4; ++c) {
        const int k = (sensorBits >> (2 * c)) & 3;
        profile.sensors[size_t(c)] = k == 0 ? SensorKind::None : (k == 1 ? SensorKind::Current : SensorKind::Voltage);
    }
    SimDevice device(profile, true, 1);
    SimCore core(device, FaultSettings{}, 0, false);
    FrameCutter cutter;

    qsizetype fed = 0, out = 0;
    auto take = [&](bool gap) {
        QByteArray discarded;
        for (const QByteArray& frame : cutter.take(gap, &discarded)) {
            out += frame.size();
            KVTIO_FUZZ_CHECK(frame.size() >= 4 && FrameCrcValid(frame));
            const int known = FrameCutter::requestLength(frame);
            KVTIO_FUZZ_CHECK(known == 0 || known == frame.size());
            const uint8_t idBefore = device.id();
            checkReply(frame, idBefore, core.process(frame, QStringLiteral("fuzz")));
            KVTIO_FUZZ_CHECK(device.id() >= 1 && device.id() <= 253);
        }
        out += discarded.size();
        KVTIO_FUZZ_CHECK(out + cutter.buffered() == fed);
        if (gap) KVTIO_FUZZ_CHECK(cutter.buffered() == 0);
        KVTIO_FUZZ_CHECK(cutter.buffered() <= kMaxKnownRequest);
    };

    while (!in.empty()) {
        const uint8_t op = in.byte();
        QByteArray chunk;
        switch (op >> 6) {
            case 0:
            case 1:
                chunk = in.bytes(size_t(op & 0x7F) + 1);
                break;
            case 2:
                chunk = makeRequest(in, device.id());
                break;
            default:
                take(true);
                continue;
        }
        fed += chunk.size();
        cutter.feed(chunk);
        take(false);
    }
    take(true);
    return 0;
}
