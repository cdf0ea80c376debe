// The Modbus reply cutter and frame decoder against any byte stream.
//
// Mode byte bit 0 clear: the rest of the input is a script of chunks fed to
// the cutter, with gaps (drain or flush) in between. Every frame that comes out
// must have a valid CRC and exactly its Modbus length, must decode, and no byte
// may be lost or invented: frames + dropped + flushed + pending = fed.
//
// Mode byte bit 0 set: the input describes a sequence of well-formed replies;
// their concatenation is fed in chunks of fuzzed sizes and must come back as
// exactly those frames, in order, with nothing dropped.

#include <QByteArray>
#include <QList>

#include "FuzzSupport.h"
#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"

using namespace kvtio;
using kvtio::fuzz::InputReader;

namespace {

void checkFrame(const QByteArray& f) {
    const int n = int(f.size());
    KVTIO_FUZZ_CHECK(n >= RtuMinFrame && n <= RtuMaxReply);
    KVTIO_FUZZ_CHECK(FrameCrcValid(f));
    KVTIO_FUZZ_CHECK(RtuReplyLength(f.constData(), n) == n);
    const auto withLen = DecodeRtuFrame(f, true);
    const auto withoutLen = DecodeRtuFrame(f, false);
    KVTIO_FUZZ_CHECK(withLen && withoutLen);
    KVTIO_FUZZ_CHECK(withLen->DevId == uint8_t(f[0]) && withLen->FunCode == uint8_t(f[1]));
    KVTIO_FUZZ_CHECK(withLen->Value == f.mid(3, n - 5));
    KVTIO_FUZZ_CHECK(withLen->Len == n - 5);
    KVTIO_FUZZ_CHECK(withoutLen->Len == 0 && withoutLen->Value == withLen->Value);
}

// The decoder alone on the whole input, as the TCP path uses it.
void decodeWhole(const QByteArray& bytes) {
    const auto r = DecodeRtuFrame(bytes, true);
    if (!r) {
        KVTIO_FUZZ_CHECK(bytes.size() < RtuMinFrame || !FrameCrcValid(bytes));
        return;
    }
    KVTIO_FUZZ_CHECK(bytes.size() >= RtuMinFrame && FrameCrcValid(bytes));
    KVTIO_FUZZ_CHECK(r->Value.size() == bytes.size() - 5);
    KVTIO_FUZZ_CHECK(r->Len == std::min<int>(int(bytes.size()) - 5, 255));
}

void rawStream(InputReader& in) {
    RtuReplyCutter cutter;
    qsizetype fed = 0, out = 0;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        switch (op >> 6) {
            case 0:
            case 1: {
                // Chunks of 1 to 128 bytes; the dropped bytes are taken after
                // each step so that the cutter's own cap never hides a loss.
                const QByteArray chunk = in.bytes(size_t(op & 0x7F) + 1);
                fed += chunk.size();
                for (const QByteArray& f : cutter.feed(chunk)) {
                    checkFrame(f);
                    out += f.size();
                }
                break;
            }
            case 2:
                for (const QByteArray& f : cutter.drain()) {
                    checkFrame(f);
                    out += f.size();
                }
                // After a gap nothing incomplete is kept.
                KVTIO_FUZZ_CHECK(cutter.pending().isEmpty());
                break;
            default:
                out += cutter.flush().size();
                KVTIO_FUZZ_CHECK(cutter.pending().isEmpty());
                break;
        }
        // Waiting bytes are always the start of one incomplete reply.
        KVTIO_FUZZ_CHECK(cutter.pending().size() < RtuMaxReply);
        out += cutter.takeDropped().size();
        KVTIO_FUZZ_CHECK(out + cutter.pending().size() == fed);
    }
}

QByteArray makeReply(InputReader& in) {
    QByteArray f;
    f.append(char(in.byte()));
    const uint8_t kind = in.byte();
    switch (kind % 4) {
        case 0: {  // read reply
            const uint8_t fc = uint8_t(1 + (kind >> 2) % 4);
            const QByteArray data = in.bytes(in.byte());
            f.append(char(fc));
            f.append(char(data.size()));
            f.append(data);
            break;
        }
        case 1: {  // write echo
            static const uint8_t fcs[] = {5, 6, 15, 16};
            f.append(char(fcs[(kind >> 2) % 4]));
            f.append(in.bytes(4).leftJustified(4, '\0'));
            break;
        }
        default: {  // exception reply
            f.append(char(0x80 | (kind >> 2)));
            f.append(char(in.byte()));
            break;
        }
    }
    return AppendCrc16(f);
}

void cleanStream(InputReader& in) {
    QList<QByteArray> sent;
    QByteArray stream;
    const int count = 1 + in.byte() % 16;
    for (int i = 0; i < count && !in.empty(); ++i) {
        sent.append(makeReply(in));
        stream.append(sent.back());
    }
    RtuReplyCutter cutter;
    QList<QByteArray> got;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const qsizetype n = std::min<qsizetype>(stream.size() - pos, 1 + in.byte() % 64);
        got.append(cutter.feed(stream.mid(pos, n)));
        pos += n;
    }
    KVTIO_FUZZ_CHECK(cutter.takeDropped().isEmpty());
    KVTIO_FUZZ_CHECK(cutter.pending().isEmpty());
    KVTIO_FUZZ_CHECK(got == sent);
    for (const QByteArray& f : got) checkFrame(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    decodeWhole(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    InputReader in(data, size);
    if (in.byte() & 1)
        cleanStream(in);
    else
        rawStream(in);
    return 0;
}
