#pragma once
// A Modbus RTU frame in words, for the log beside its bytes:
//   01 03 00 B4 00 01 C5 E8   -> "read holding 180 ×1 (output-hold)"
//   01 03 02 0A 05 ..         -> "→ 2565"
//   01 83 02 ..               -> "exception 02 illegal data address"
// A reply is read against the request that went out before it; bytes that
// made no valid reply are "no valid reply (bad CRC or garbled), N bytes".

#include <QByteArray>
#include <QString>
#include <functional>

namespace kvtio {

class TRegisterMap;

class TFrameText {
public:
    // map: names the rows and blocks by address (may be none); chinese: the
    // words in Chinese instead of English.
    TFrameText(const TRegisterMap* map, bool chinese) : map_(map), zh_(chinese) {}

    // Names a grid row (by its row name) as the reader knows it, for example
    // by its caption in the window; an empty answer keeps the row's id.
    using TRowNamer = std::function<QString(const QString& rowName)>;
    void setRowNamer(TRowNamer namer) { rowNamer_ = std::move(namer); }

    // A request as it went out (its CRC included or not).
    QString request(const QByteArray& frame);
    // A valid reply; read against the last request given to request().
    QString reply(const QByteArray& frame) const;
    // Received bytes that made no valid reply.
    QString noise(const QByteArray& bytes) const;

private:
    QString what(uint8_t fc, uint16_t address) const;
    QString tr(const char* en, const char* zh) const { return zh_ ? QString::fromUtf8(zh) : QString::fromUtf8(en); }

    const TRegisterMap* map_;
    bool zh_;
    TRowNamer rowNamer_;
    QByteArray last_;  // the last request, without its CRC
};

}  // namespace kvtio
