/*
 * Builds reproducible firmware images, hashes them and writes them to files, and drives one
 * TSerialUpgradeJob from start() to its finished signal while a JobRun collects every log line,
 * progress value and status, plus the transfer's start and end times. RunJob connects all the
 * job's signals to the JobRun before calling start(), so nothing emitted early is lost, and it
 * cancels the job if the deadline passes first. RawTty keeps a nonblocking descriptor in raw mode
 * and a buffer of bytes read but not yet returned, which readUntil carries from one call to the
 * next.
 */
#pragma once
// Helpers of the serial upgrade tests: images, running a whole upgrade job to
// its end, and a raw view of a serial device for speaking to a loader by hand.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "WaitUntil.h"
#include "upgrade/SerialUpgradeJob.h"

namespace kvtio::test {

// Fills size bytes from a 32-bit linear congruential sequence whose starting state comes from
// seed, keeping bits 16 to 23 of each state, so equal size and seed always give equal bytes; size
// 0 gives an empty array.
inline QByteArray FirmwareImage(int size, uint32_t seed = 1) {
    QByteArray b(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

// Lower-case hex text of the SHA-256 digest, so two images compare as short strings in failure
// output.
inline QByteArray Sha256(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// True only when the file opened for writing and the byte count written equals the size of bytes.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// nullopt tells a file that cannot be opened apart from an empty one, which yields an empty array.
inline std::optional<QByteArray> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// One job run to its end, with everything it reported.
struct JobRun {
    // Set only by finished; if RunJob's deadline runs out first it stays false, result keeps
    // Failed and message stays empty.
    bool ended = false;
    TUpgradeResult result = TUpgradeResult::Failed;
    QString message;
    QStringList log;
    QList<int> progress;
    QList<TeStatus> states;
    TeStatus lastStatus = sNoStart;
    qint64 startedMs = -1;  // the transfer began (the receiver's "C")
    // Milliseconds from just before start() to finished; stays -1 if the job never ended.
    qint64 endedMs = -1;
    // QString::arg fills the lowest free placeholder, so the two-string arg fills %2 and %3 and
    // leaves %4 and %5 for the two times.
    std::string describe() const {
        return QStringLiteral("result %1 (transfer from %4 ms to %5 ms): %2\n%3")
            .arg(int(result))
            .arg(message, log.join(QLatin1Char('\n')))
            .arg(startedMs)
            .arg(endedMs)
            .toStdString();
    }
};

// Runs one job until finished or until timeoutMs, whichever comes first. The lambdas write into
// run and read clock by reference, and both outlive the job, which is destroyed with its
// connections when this function returns.
inline JobRun RunJob(const TSerialUpgradeOptions& options, int timeoutMs) {
    JobRun run;
    TSerialUpgradeJob job(options);
    QObject::connect(&job, &TSerialUpgradeJob::logLine, [&](const QString& l) { run.log << l; });
    QObject::connect(&job, &TSerialUpgradeJob::progressChanged, [&](int p) { run.progress << p; });
    QObject::connect(&job, &TSerialUpgradeJob::statusChanged, [&](TeStatus s, const QString&) {
        run.states << s;
        run.lastStatus = s;
    });
    QObject::connect(&job, &TSerialUpgradeJob::finished, [&](TUpgradeResult r, const QString& m) {
        run.ended = true;
        run.result = r;
        run.message = m;
    });
    // The clock starts before start() so that both times share the same zero.
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&job, &TSerialUpgradeJob::transferStarted, [&] { run.startedMs = clock.elapsed(); });
    QObject::connect(&job, &TSerialUpgradeJob::finished, [&] { run.endedMs = clock.elapsed(); });
    job.start();
    WaitUntil([&] { return run.ended; }, timeoutMs);
    // On a deadline the job is cancelled before it is destroyed, and the caller gets whatever was
    // collected up to then.
    if (!run.ended) job.cancel(QStringLiteral("test deadline"));
    return run;
}

// A serial device opened raw, read and written byte by byte.
class RawTty {
public:
    explicit RawTty(const QString& path) {
        // O_NONBLOCK means neither read nor write can hang, and both loops below wait with poll
        // instead. O_NOCTTY keeps the device from becoming the controlling terminal. If open
        // fails, fd_ stays -1 and isOpen returns false.
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        if (tcgetattr(fd_, &tio) == 0) {
            // cfmakeraw turns off echo, line editing and byte translation, so the loader's bytes
            // pass through unchanged.
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawTty() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawTty(const RawTty&) = delete;
    RawTty& operator=(const RawTty&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes all of b within five seconds. Whenever the nonblocking write takes nothing, it waits
    // up to 50 ms for room and then tries again. It returns false if the deadline cut the write
    // short.
    bool write(const QByteArray& b) {
        qsizetype done = 0;
        QDeadlineTimer deadline(5000);
        while (done < b.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(fd_, b.constData() + done, size_t(b.size() - done));
            if (n > 0)
                done += n;
            else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        }
        return done == b.size();
    }
    // Reads until what came so far ends with (or contains) want, or timeoutMs.
    QByteArray readUntil(const QByteArray& want, int timeoutMs) {
        // Reads in chunks of up to 512 bytes into buf_. Each poll waits at most 100 ms or the time
        // left, so the deadline is checked often.
        QDeadlineTimer deadline(timeoutMs);
        while (!buf_.contains(want) && !deadline.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 100))) > 0) {
                char tmp[512];
                const ssize_t n = ::read(fd_, tmp, sizeof tmp);
                if (n > 0) buf_.append(tmp, int(n));
            }
        }
        // Returns everything up to and including the first match and keeps the rest for the next
        // call. For example, buf_ "abCDef" with want "CD" returns "abCD" and leaves "ef". With no
        // match it returns an empty array and leaves buf_ whole.
        const qsizetype at = buf_.indexOf(want);
        if (at < 0) return {};
        const QByteArray out = buf_.left(at + want.size());
        buf_.remove(0, at + want.size());
        return out;
    }

private:
    int fd_ = -1;
    QByteArray buf_;
};

}  // namespace kvtio::test
