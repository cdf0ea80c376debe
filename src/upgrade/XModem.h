#pragma once
// XModem with CRC, 128-byte blocks: the block layout, its CRC and the transmit
// queue built from a firmware image.

#include <QByteArray>
#include <cstdint>
#include <deque>

namespace kvtio {

inline constexpr uint8_t XmSOH = 0x01;  // a 128-byte block follows
inline constexpr uint8_t XmEOT = 0x04;  // end of transmission
inline constexpr uint8_t XmACK = 0x06;
inline constexpr uint8_t XmNAK = 0x15;
inline constexpr uint8_t XmCAN = 0x18;
inline constexpr uint8_t XmCRC = 'C';    // the receiver asks for a transfer with CRC
inline constexpr uint8_t XmFill = 0x1A;  // fills the last block up

inline constexpr int XModemDataSize = 128;
inline constexpr int XModemBlockSize = 133;  // SOH, number, complement, data, CRC high, CRC low

enum TXMStatus {
    xmsUnExecuted,  // not sent yet
    xmsWaitResult,  // sent, waiting for the answer
    xmsRepeat,      // refused (or unanswered): goes out again with the next transmit step
    xmsSuccess      // acknowledged
};

// One entry of the transmit queue: a whole block, or the lone EOT.
struct TXModemData {
    QByteArray SendChar;
    TXMStatus Status = xmsUnExecuted;
    int listcount = 0;  // 1-based sequence number of the block in the file; 0 for the EOT
    int sumcount = 0;   // number of data blocks of the file; 0 for the EOT
    int attempts = 0;   // how often it has been sent

    bool isDataBlock() const { return listcount > 0; }
    // The block number on the line (1, 2 ... 255, 0, 1 ...); -1 for the EOT.
    int blockNumber() const { return isDataBlock() ? uint8_t(SendChar.at(1)) : -1; }
};

// The XModem CRC (CRC-16, polynomial 0x1021, initial value 0, most significant
// bit first, no final XOR) of count bytes from start.
uint16_t CalCrc(const uint8_t* bytes, int start, int count);
uint16_t CalCrc(const QByteArray& bytes, int start, int count);

// One 133-byte block: SOH, number, 255 - number, data filled up to 128 bytes
// with 0x1A, CRC of the 128 data bytes high byte first. Data beyond 128 bytes
// is not taken.
QByteArray BuildXModemBlock(uint8_t number, const QByteArray& data);

// Blocks of a file of size bytes: size / 128, plus one for a rest.
int XModemBlockCount(qint64 size);

// The whole transmit queue of an image: its blocks numbered 1, 2 ... (wrapping
// from 255 to 0), then the EOT entry. An empty image gives the EOT alone.
std::deque<TXModemData> BuildXModemQueue(const QByteArray& image);

// The image as a receiver stores it: filled up with 0x1A to whole blocks.
QByteArray XModemPadded(const QByteArray& image);

}  // namespace kvtio
