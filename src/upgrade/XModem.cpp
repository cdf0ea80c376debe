/*
 * Prepares XModem-CRC data for sending. CalCrc computes the checksum each block carries, and
 * BuildXModemBlock frames one 128-byte piece with it. BuildXModemQueue cuts an image into such
 * blocks and appends an EOT entry, for the sender to work through in order.
 */
#include "upgrade/XModem.h"

namespace kvtio {

uint16_t CalCrc(const uint8_t* bytes, int start, int count) {
    uint16_t crc = 0;
    if (bytes == nullptr) return crc;
    // The pointer form checks no bounds; the QByteArray form clamps start and count first.
    for (int i = start; i < start + count; ++i) {
        crc ^= uint16_t(bytes[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint16_t CalCrc(const QByteArray& bytes, int start, int count) {
    if (start < 0) start = 0;
    if (start > bytes.size()) start = int(bytes.size());
    // Clamps to the bytes present: with 100 bytes, start 90 and count 20 give count 10.
    if (count > bytes.size() - start) count = int(bytes.size() - start);
    if (count <= 0) return 0;
    return CalCrc(reinterpret_cast<const uint8_t*>(bytes.constData()), start, count);
}

QByteArray BuildXModemBlock(uint8_t number, const QByteArray& data) {
    QByteArray block;
    block.reserve(XModemBlockSize);
    block.append(char(XmSOH));
    block.append(char(number));
    block.append(char(255 - number));
    block.append(data.left(XModemDataSize));
    block.append(XModemDataSize - int(qMin<qsizetype>(data.size(), XModemDataSize)), char(XmFill));
    // The CRC covers all 128 data bytes, fill included, after the three header bytes.
    const uint16_t crc = CalCrc(block, 3, XModemDataSize);
    block.append(char(crc >> 8));
    block.append(char(crc & 0xFF));
    return block;
}

int XModemBlockCount(qint64 size) {
    if (size <= 0) return 0;
    // 300 bytes give 2 full blocks, plus 1 for the 44 left over, so 3.
    return int(size / XModemDataSize + (size % XModemDataSize ? 1 : 0));
}

std::deque<TXModemData> BuildXModemQueue(const QByteArray& image) {
    std::deque<TXModemData> queue;
    const int sum = XModemBlockCount(image.size());
    // uint8_t wraps by itself, so the 256th block is numbered 0.
    uint8_t number = 1;
    for (int i = 0; i < sum; ++i, ++number) {
        TXModemData d;
        d.SendChar = BuildXModemBlock(number, image.mid(qsizetype(i) * XModemDataSize, XModemDataSize));
        d.listcount = i + 1;
        d.sumcount = sum;
        queue.push_back(std::move(d));
    }
    TXModemData eot;
    eot.SendChar = QByteArray(1, char(XmEOT));
    queue.push_back(std::move(eot));
    return queue;
}

QByteArray XModemPadded(const QByteArray& image) {
    QByteArray out = image;
    const qsizetype rest = image.size() % XModemDataSize;
    // 300 bytes grow to 384.
    if (rest) out.append(XModemDataSize - rest, char(XmFill));
    return out;
}

}  // namespace kvtio
