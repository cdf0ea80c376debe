#pragma once
// Modbus RTU frames as the tool sends and receives them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

namespace kvtio {

// One reply whose CRC is valid. Value holds bytes 3 .. n-3 (the data of a read
// reply); Frame keeps every byte, so byte 2 (the byte count, the exception
// code, the high byte of an echoed address) is still there.
struct TrModbusRtuRcv {
    uint8_t DevId = 0;
    uint8_t FunCode = 0;
    uint8_t Len = 0;         // number of value bytes; the TCP path leaves it 0
    uint16_t StartAddr = 0;  // a reply carries no address: always 0
    QByteArray Value;
    QString DataTypes;       // always empty: the kind comes from the waiting request
    QByteArray Frame;        // the whole frame, CRC included
    bool MoreInBurst = false;  // further frames came in with this one (it is not the newest)

    bool isException() const { return (FunCode & 0x80) != 0; }
    // Byte 2: the byte count of a read reply, the exception code of an
    // exception reply.
    uint8_t byte2() const { return Frame.size() > 2 ? uint8_t(Frame[2]) : 0; }
    // The frame without its CRC, as the log shows a reply (the value bytes
    // when the frame was not kept).
    QByteArray withoutCrc() const { return Frame.size() > 2 ? Frame.left(Frame.size() - 2) : Value; }
};

// The name of a Modbus exception code ("illegal data address" for 2).
QString ModbusExceptionName(uint8_t code);

// Shortest frame the tool accepts: id, function code, one byte, CRC.
inline constexpr int RtuMinFrame = 5;
// Longest reply: id, function code, byte count, 255 data bytes, CRC.
inline constexpr int RtuMaxReply = 5 + 255;
// Most registers one function code 16 request may carry (keeps the frame
// within the 256 bytes a Modbus RTU frame may have).
inline constexpr int RtuMaxWriteRegisters = 123;

// Turns a received frame into a reply record: at least 5 bytes and a valid
// CRC, else nothing. The value bytes are bytes 3 .. n-3 whatever the function
// code. With fillLen the record's Len is the number of value bytes (capped at
// 255, which no well-formed frame exceeds); without it Len stays 0.
std::optional<TrModbusRtuRcv> DecodeRtuFrame(const QByteArray& frame, bool fillLen);

// Request frames are made from typed requests (modbus/ModbusRtuRequest.h).

// The raw-send tool's text rule: blanks, CRs and LFs are left out, every
// other character must be a hexadecimal digit (nothing otherwise); two digits
// make a byte, a lone last digit leaves a zero byte.
std::optional<QByteArray> ParseRawHex(const QString& text);

// Received bytes as the log shows them: two upper-case hex digits and a blank
// per byte ("01 03 02 00 0A ").
QString RtuFrameHex(const QByteArray& bytes);

// Length of the reply frame that starts at bytes[0], from its function code:
// read replies (1 to 4) 5 + byte count, write echoes (5, 6, 15, 16) 8,
// exception replies (bit 7 set) 5. 0 when more bytes are needed to tell,
// -1 when no reply can start here.
int RtuReplyLength(const char* bytes, int available);

// Receive buffer that cuts a byte stream into replies by their Modbus length,
// so that a reply arriving in several chunks is joined and several replies in
// one chunk are separated. Each cut frame must carry a valid CRC; otherwise
// (and before bytes that cannot start a reply) the buffer resynchronises by
// dropping one byte and looking again. A candidate that is still incomplete
// waits for more bytes; it never needs more than RtuMaxReply, so the buffer
// stays bounded. While resynchronising, an incomplete candidate is only a
// guess: a complete frame with a valid CRC further on is taken instead. A
// stream that starts cleanly never looks ahead, so the data of a long reply
// still coming in is never mistaken for frames.
class RtuReplyCutter {
public:
    // Appends bytes and returns every frame completed by them, in order, each
    // with a valid CRC. A frame is returned by the call that brings its last
    // byte.
    QList<QByteArray> feed(const QByteArray& bytes);
    // At a gap in the stream: drops and returns whatever incomplete bytes
    // remain.
    QByteArray flush();
    // At a gap, for carriers that may see line noise: a false start (noise that
    // looks like the head of a long reply) will never complete, so the rest is
    // scanned again without waiting. Frames with a valid CRC found behind it are
    // returned; everything else is dropped (and kept for takeDropped()).
    QList<QByteArray> drain();
    // Bytes waiting for the rest of their frame.
    QByteArray pending() const { return buf_; }
    // Bytes dropped while resynchronising (and by drain()) since the last call.
    QByteArray takeDropped();
    void clear();

private:
    QList<QByteArray> cut(bool atGap);
    // Length of a complete frame with a valid CRC at pos, else 0.
    int completeFrameAt(int pos) const;

    QByteArray buf_;
    QByteArray dropped_;
    bool resyncing_ = false;  // bytes were dropped since the last frame or gap
};

}  // namespace kvtio
