/*
 * Simulates the module's serial boot loader. A text dialogue (H, then F, then Y or N) leads into
 * an XModem-CRC receiver that collects 128-byte blocks, answers ACK, NAK or CAN CAN, and on EOT
 * stores the image and prints its size and SHA-256. When a baud rate is given, receive() and
 * send() queue bytes stamped with the time the line would have carried them, and pump() hands them
 * on when due, woken through a timerfd watched by a socket notifier. process() routes each chunk
 * by state: to the dialogue, or to parse(), which cuts blocks from m_buf for onBlock() and
 * onEot(). Settings can make chosen blocks go unanswered or refused on their first arrivals.
 */
#include "Loader.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QSaveFile>
#include <array>
#include <cstdio>

#include "SerialTransport.h"
#include "SimCore.h"

namespace kvtio::sim {

namespace {

constexpr char SOH = 0x01;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr int BlockSize = 133;
constexpr int DataSize = 128;

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const std::array<uint16_t, 256>& crcTable() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t v = uint16_t(i << 8);
            // This builds the table for CRC-16 with polynomial 0x1021, shifted most significant
            // bit first. With loaderCrc's initial value of 0, this is the CRC used by XModem-CRC.
            for (int k = 0; k < 8; ++k) v = (v & 0x8000) ? uint16_t((v << 1) ^ 0x1021) : uint16_t(v << 1);
            t[size_t(i)] = v;
        }
        return t;
    }();
    return table;
}

void printOut(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

uint16_t loaderCrc(const char* data, int n) {
    const auto& t = crcTable();
    uint16_t crc = 0;
    for (int i = 0; i < n; ++i) crc = uint16_t((crc << 8) ^ t[((crc >> 8) ^ uint8_t(data[i])) & 0xFF]);
    return crc;
}

const QByteArray Loader::Menu =
    QByteArrayLiteral("\r\nBoot loader\r\n'F': update firmware\r\n'R': run application\r\n>");
const QByteArray Loader::Confirm = QByteArrayLiteral("Sure to update, 'Y' or 'N'\r\n>");

Loader::Loader(SimCore& core, SerialTransport& io, const LoaderSettings& settings, int baud, QObject* parent)
    : QObject(parent), m_core(core), m_io(io), m_settings(settings) {
    if (baud > 0) {
        // Each byte takes ten bit times (start, eight data, stop), rounded up. For example, 115200
        // baud gives (10000000000 + 115199) / 115200 = 86806 ns per byte.
        m_byteNs = (int64_t(10) * 1000000000 + baud - 1) / baud;
        m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timerFd >= 0) {
            m_pacerNotifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
            connect(m_pacerNotifier, &QSocketNotifier::activated, this, &Loader::onPacer);
        } else {
            m_byteNs = 0;  // no precise timer: unpaced rather than wrongly paced
        }
    }
    m_crcTimer.setInterval(m_settings.crcIntervalMs);
    // The "C" asking for CRC mode is repeated each crcIntervalMs until the first SOH stops it in
    // parse(), or until giveUp().
    connect(&m_crcTimer, &QTimer::timeout, this, [this] { send(QByteArrayLiteral("C")); });
    m_partialTimer.setSingleShot(true);
    m_partialTimer.setInterval(m_settings.partialTimeoutMs);
    connect(&m_partialTimer, &QTimer::timeout, this, [this] {
        // A block that has started but is still incomplete after partialTimeoutMs is discarded and
        // NAKed, so the sender sends it again.
        if (m_state != State::Receive || m_buf.isEmpty()) return;
        trace(QStringLiteral("block cut short, NAK"), m_buf.left(8));
        m_buf.clear();
        send(QByteArray(1, NAK));
    });
}

Loader::~Loader() {
    // The notifier watching the descriptor is deleted before the descriptor is closed.
    delete m_pacerNotifier;
    if (m_timerFd >= 0) ::close(m_timerFd);
}

void Loader::trace(const QString& what, const QByteArray& bytes) {
    m_core.trace(QStringLiteral("loader"), what, bytes);
}

// ---- the line ----

void Loader::receive(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (m_byteNs == 0) {
        process(bytes);
        return;
    }
    // The bytes are all there once the line could have carried them.
    const int64_t now = nowNs();
    // A chunk is due once the line has carried it after any earlier chunk. For example, a 133-byte
    // block arriving on an idle line at 115200 baud is due 133 × 86806 ns, about 11.5 ms, later.
    m_rxFreeNs = std::max(now, m_rxFreeNs) + int64_t(bytes.size()) * m_byteNs;
    m_rxQueue.push_back({m_rxFreeNs, bytes});
    pump();
}

void Loader::send(const QByteArray& bytes) {
    if (m_byteNs == 0) {
        m_io.writeBytes(bytes);
        return;
    }
    const int64_t now = nowNs();
    // Transmit time is tracked separately from receive time, as on a full-duplex line.
    m_txFreeNs = std::max(now, m_txFreeNs) + int64_t(bytes.size()) * m_byteNs;
    m_txQueue.push_back({m_txFreeNs, bytes});
    pump();
}

void Loader::onPacer() {
    uint64_t expirations = 0;
    // The descriptor is non-blocking, so this reads until nothing is left, clearing its readiness
    // so the notifier does not fire again at once.
    while (::read(m_timerFd, &expirations, sizeof expirations) > 0) {
    }
    pump();
}

// Hands on whatever is due. A timer wakes the loader a little before the next
// due time and the rest is waited out on the clock, so that a paced line is
// not slowed by the latency of timer wake-ups (an ACK is due 87 us after the
// block it answers at 115200 baud).
void Loader::pump() {
    // process() can call send(), which calls pump() again. This guard keeps that inner call from
    // starting a second loop.
    if (m_pumping) return;  // the loop below picks up what was added
    m_pumping = true;
    constexpr int64_t EarlyNs = 400000;
    for (;;) {
        int64_t now = nowNs();
        while (!m_txQueue.empty() && m_txQueue.front().dueNs <= now) {
            m_io.writeBytes(m_txQueue.front().bytes);
            m_txQueue.pop_front();
        }
        // At most one received chunk is handled per pass, then the loop starts over, so any reply
        // it queued is written as soon as it is due.
        if (!m_rxQueue.empty() && m_rxQueue.front().dueNs <= now) {
            const QByteArray bytes = m_rxQueue.front().bytes;
            m_rxQueue.pop_front();
            process(bytes);
            continue;
        }
        int64_t due = INT64_MAX;
        if (!m_rxQueue.empty()) due = std::min(due, m_rxQueue.front().dueNs);
        if (!m_txQueue.empty()) due = std::min(due, m_txQueue.front().dueNs);
        if (due == INT64_MAX) break;
        // When the next due time is more than 400 µs away, the timer is armed for that time minus
        // 400 µs on the absolute monotonic clock, and onPacer() resumes the loop.
        if (due - now > EarlyNs) {
            itimerspec spec{};
            const int64_t wake = due - EarlyNs;
            spec.it_value.tv_sec = time_t(wake / 1000000000);
            spec.it_value.tv_nsec = long(wake % 1000000000);
            timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
            break;
        }
        // Anything due within 400 µs is waited out by spinning on the clock.
        while (nowNs() < due) {
        }
    }
    m_pumping = false;
}

// ---- the loader ----

void Loader::process(const QByteArray& bytes) {
    if (m_state == State::Receive) {
        m_buf.append(bytes);
        parse();
    } else {
        dialogue(bytes);
    }
}

void Loader::dialogue(const QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // 'H' brings up the menu from any state other than Receive. Bytes that fit no step of the
        // dialogue are ignored.
        if (c == 'H') {
            trace(QStringLiteral("menu"));
            send(Menu);
            m_state = State::Menu;
        } else if (c == 'F' && m_state == State::Menu) {
            trace(QStringLiteral("confirmation"));
            send(Confirm);
            m_state = State::Confirm;
        } else if (c == 'N' && m_state == State::Confirm) {
            send(Menu);
            m_state = State::Menu;
        } else if (c == 'Y' && m_state == State::Confirm) {
            startReceive();
            // Whatever followed the "Y" already belongs to the transfer.
            if (i + 1 < bytes.size()) process(bytes.mid(i + 1));
            return;
        }
    }
}

void Loader::startReceive() {
    trace(QStringLiteral("waiting for the image"));
    m_state = State::Receive;
    m_buf.clear();
    m_image.clear();
    m_received = 0;
    m_arrivals = 0;
    m_cans = 0;
    // Resetting the counters here lets a new transfer start cleanly after an earlier one ended or
    // was abandoned.
    send(QByteArrayLiteral("C"));
    m_crcTimer.start();
}

void Loader::giveUp(const QString& why) {
    trace(why);
    m_crcTimer.stop();
    m_partialTimer.stop();
    m_buf.clear();
    m_state = State::Idle;
}

void Loader::parse() {
    while (m_state == State::Receive && !m_buf.isEmpty()) {
        const char c = m_buf[0];
        // m_cans persists across chunks, so two CAN bytes in a row cancel even when they arrive
        // separately. Any other byte resets the count.
        if (c != CAN) m_cans = 0;
        if (c == SOH) {
            m_crcTimer.stop();
            // The SOH stays at the front of m_buf until all 133 bytes are there.
            if (m_buf.size() < BlockSize) {
                m_partialTimer.start();
                return;
            }
            m_partialTimer.stop();
            const QByteArray block = m_buf.left(BlockSize);
            m_buf.remove(0, BlockSize);
            onBlock(block);
        } else if (c == EOT) {
            m_buf.remove(0, 1);
            const QByteArray rest = m_buf;
            onEot();
            // onEot() has set the state to Idle, so the bytes after EOT go to the dialogue.
            if (!rest.isEmpty()) process(rest);
            return;
        } else if (c == CAN) {
            m_buf.remove(0, 1);
            if (++m_cans >= 2) giveUp(QStringLiteral("transfer cancelled by the sender"));
        } else {
            trace(QStringLiteral("skip"), m_buf.left(1));
            m_buf.remove(0, 1);
        }
    }
}

void Loader::onBlock(const QByteArray& block) {
    const uint8_t number = uint8_t(block[1]);
    const uint8_t complement = uint8_t(block[2]);
    const QByteArray data = block.mid(3, DataSize);
    const uint16_t crc = uint16_t((uint8_t(block[131]) << 8) | uint8_t(block[132]));
    // The sum is taken in 8 bits, so block 1 must carry the complement 0xFE.
    if (uint8_t(number + complement) != 0xFF) {
        trace(QStringLiteral("block %1: bad complement, NAK").arg(number));
        send(QByteArray(1, NAK));
        return;
    }
    if (loaderCrc(data.constData(), DataSize) != crc) {
        trace(QStringLiteral("block %1: bad CRC, NAK").arg(number));
        send(QByteArray(1, NAK));
        return;
    }
    // Block numbers wrap, so the 256th block carries number 0.
    const uint8_t expected = uint8_t(m_received + 1);
    if (number == expected) {
        const int k = m_received + 1;
        ++m_arrivals;
        const bool silentBlock = m_settings.faultSilent > 0 && k % m_settings.faultSilent == 0;
        const bool nakBlock = m_settings.faultNak > 0 && k % m_settings.faultNak == 0;
        // m_arrivals counts arrivals of the block now expected and is reset when a block is
        // accepted. With faultSilent 3 and faultNak 3, block 3 gets no answer on its first
        // arrival, a NAK on its second, and is accepted on its third.
        if (silentBlock && m_arrivals == 1) {
            trace(QStringLiteral("block %1 (#%2): fault, no answer").arg(number).arg(k));
            return;
        }
        if (nakBlock && m_arrivals == (silentBlock ? 2 : 1)) {
            trace(QStringLiteral("block %1 (#%2): fault, NAK").arg(number).arg(k));
            send(QByteArray(1, NAK));
            return;
        }
        m_image.append(data);
        ++m_received;
        m_arrivals = 0;
        send(QByteArray(1, ACK));
        return;
    }
    // A repeat of the last accepted block, sent because its ACK was lost, is acknowledged again
    // but not stored. The m_received check keeps number 0 from matching before any block has been
    // received.
    if (m_received > 0 && number == uint8_t(expected - 1)) {
        trace(QStringLiteral("block %1 again, ACK").arg(number));
        send(QByteArray(1, ACK));
        return;
    }
    trace(QStringLiteral("block %1 out of sequence (expected %2), cancel").arg(number).arg(expected));
    send(QByteArray(2, CAN));
    giveUp(QStringLiteral("transfer abandoned"));
}

void Loader::onEot() {
    send(QByteArray(1, ACK));
    const QByteArray image = m_image;
    giveUp(QStringLiteral("end of transmission, %1 blocks").arg(m_received));
    QString where;
    if (!m_settings.firmwareOut.isEmpty()) {
        // Written whole or not at all: a reader never sees half an image.
        QSaveFile out(m_settings.firmwareOut);
        // The image consists of whole 128-byte blocks, so its size is the block count times 128,
        // including any padding in the last block.
        if (out.open(QIODevice::WriteOnly) && out.write(image) == image.size() && out.commit())
            where = QStringLiteral(" -> ") + m_settings.firmwareOut;
        else
            where = QStringLiteral(" (not written: %1)").arg(out.errorString());
    }
    printOut(
        QStringLiteral("firmware %1 bytes sha256 %2%3")
            .arg(image.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()))
            .arg(where));
}

}  // namespace kvtio::sim
