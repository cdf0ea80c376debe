#pragma once
// A test bus: one serial line (a pseudo terminal the program under test
// opens) shared by several simulated modules, as on an RS-485 line.
//
//   SimProcess a, b;  // each started with --pty
//   PtyBus bus({a.ptyPath(), b.ptyPath()});
//   run kvtio-cli --serial bus.path() ...
//
// Every byte the master writes goes to every member, with the master's line
// speed set on the member's terminal first (and, where KVTIO_LINE_NOTES names
// a folder, the master's parity noted for the member as the line tap noted it
// for the bus). The members' replies go back to the master as they come;
// replies of two members within one collision window collide: they are laid
// over each other byte by byte, a low bit of either winning, as on a line that
// two drivers pull at once, so that neither arrives intact.
//
// heard() lists every piece of bytes the master sent, with the line setting
// it was sent at: a test sees what a sweep probed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <thread>
#include <vector>

#include "PtyPair.h"

namespace kvtio::test {

class PtyBus {
public:
    explicit PtyBus(const QStringList& memberPaths, int collisionWindowMs = 40);
    ~PtyBus();
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    bool isOpen() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    // The line the master opens.
    QString path() const { return line_.slavePath(); }

    struct Heard {
        int baud = 0;
        QString parity;  // "none", "even", "odd", or empty when not known
        QByteArray bytes;
    };
    QList<Heard> heard() const;

private:
    void run();
    void fromMaster(const QByteArray& bytes);
    void collect(int firstMember, QByteArray first);

    PtyPair line_;
    std::vector<int> members_;
    std::vector<QString> memberPaths_;
    int windowMs_;
    int wake_[2] = {-1, -1};
    int lastBaud_ = -1;
    QString lastParity_;
    QString error_;
    mutable std::mutex mutex_;
    QList<Heard> heard_;
    std::thread thread_;
};

// The note a line tap leaves for the pseudo terminal at path ("BAUD PARITY"),
// read from / written to the folder KVTIO_LINE_NOTES names. Empty when there
// is none.
QString ReadLineNote(int fd);
void WriteLineNote(int fd, int baud, const QString& parity);

}  // namespace kvtio::test
