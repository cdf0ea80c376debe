#pragma once
// Pseudo terminals for tests: a pair made with openpty (the far side of a
// serial link as a master fd, the near side as a device path that QSerialPort,
// libmodbus or the simulator can open), and a bridge joining two pairs so
// that two programs that both want a device path can talk to each other.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace kvtio::test {

class PtyPair {
public:
    // Opens the pair in raw mode. The slave side stays open inside the pair as
    // well, so that the master does not see a hang-up while the device is not
    // (yet) opened by anyone else.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return master_ >= 0; }
    QString error() const { return error_; }
    int masterFd() const { return master_; }
    QString slavePath() const { return slavePath_; }

    // Writes every byte to the master side (the device side reads them).
    bool writeMaster(const QByteArray& bytes);
    // What the device side has written so far, without waiting.
    QByteArray readMasterNow();
    // Waits, with the Qt event loop running, until at least minBytes have come
    // from the device side or timeoutMs passed; returns what came.
    QByteArray readMaster(int minBytes, int timeoutMs);
    // Closes the master: the device side sees the far end go away.
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    QString error_;
};

// Two pairs whose masters a thread copies into each other: whatever is
// written to pathA() can be read from pathB() and back, chunk by chunk.
class PtyBridge {
public:
    PtyBridge();
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    bool isOpen() const;
    QString error() const;
    QString pathA() const { return a_.slavePath(); }
    QString pathB() const { return b_.slavePath(); }

private:
    void relay();

    PtyPair a_;
    PtyPair b_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace kvtio::test
