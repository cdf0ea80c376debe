#pragma once
// The module's serial firmware loader: a menu on "H", a confirmation on "F",
// then, on "Y", an XModem-CRC receiver that asks with "C", checks each block's
// number, complement and CRC, ACKs good blocks, NAKs bad ones, takes a repeat
// of the last block again, and stores the image on EOT. With a line speed it
// paces both directions of the line as a real serial line would.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>

namespace kvtio::sim {

class SimCore;
class SerialTransport;

struct LoaderSettings {
    bool enabled = false;
    QString firmwareOut;          // where a received image is written (on EOT)
    int faultNak = 0;             // NAK every Nth block once (0: never)
    int faultSilent = 0;          // leave every Nth block unanswered once (0: never)
    int crcIntervalMs = 3000;     // "C" again while no block comes
    int partialTimeoutMs = 1000;  // a block cut short is given up (NAK) after this pause
};

// The XModem CRC (polynomial 0x1021, initial value 0), the loader's own.
uint16_t loaderCrc(const char* data, int n);

class Loader : public QObject {
    Q_OBJECT
public:
    // The loader's texts, as the module writes them.
    static const QByteArray Menu;
    static const QByteArray Confirm;

    // baud > 0 paces the line: bytes from the tool count as arrived only once
    // the line could have carried them, and answers leave at line speed.
    Loader(SimCore& core, SerialTransport& io, const LoaderSettings& settings, int baud,
           QObject* parent = nullptr);
    ~Loader() override;

    void receive(const QByteArray& bytes);

private:
    enum class State { Idle, Menu, Confirm, Receive };
    struct Timed {
        int64_t dueNs;
        QByteArray bytes;
    };

    void process(const QByteArray& bytes);
    void dialogue(const QByteArray& bytes);
    void startReceive();
    void parse();
    void onBlock(const QByteArray& block);
    void onEot();
    void giveUp(const QString& why);
    void send(const QByteArray& bytes);
    void pump();
    void onPacer();
    void trace(const QString& what, const QByteArray& bytes = {});

    SimCore& m_core;
    SerialTransport& m_io;
    LoaderSettings m_settings;
    int64_t m_byteNs = 0;  // time of one byte on the line (10 bits); 0 unpaced

    State m_state = State::Idle;
    QByteArray m_buf;    // received bytes not yet taken as a block
    QByteArray m_image;  // data of the blocks taken so far
    int m_received = 0;  // blocks taken
    int m_arrivals = 0;  // arrivals of the block expected next
    int m_cans = 0;
    QTimer m_crcTimer;
    QTimer m_partialTimer;

    int m_timerFd = -1;
    QSocketNotifier* m_pacerNotifier = nullptr;
    bool m_pumping = false;
    int64_t m_rxFreeNs = 0;
    int64_t m_txFreeNs = 0;
    std::deque<Timed> m_rxQueue;
    std::deque<Timed> m_txQueue;
};

}  // namespace kvtio::sim
