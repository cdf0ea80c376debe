#pragma once
// One TFTP read transfer of the upgrade server (RFC 1350): the data of a granted
// stream in numbered blocks to one peer, with the negotiated block size and
// window (RFC 2348, RFC 7440), retransmission after a time-out and a bounded
// number of retries. Block numbers wrap from 65535 to 0, so files of any
// length go through.
//
// The transfer owns its socket (the server's transfer identifier) and its
// stream; the server's loop hands it what arrives and calls it when its
// deadline has passed. Not thread-safe: it lives on the server's thread.

#include <netinet/in.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>

#include "upgrade/TftpPacket.h"

namespace kvtio {

// Reads a stream as netascii: every LF becomes CR LF and every CR becomes CR NUL.
class TNetasciiReader {
public:
    explicit TNetasciiReader(QIODevice* source) : source_(source) {}
    // Up to n converted bytes; fewer only at the end of the data.
    QByteArray read(int n);

private:
    QIODevice* source_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    int pending_ = -1;  // the second byte of a pair that did not fit into the last block
};

struct TTftpTransferConfig {
    int BlockSize = TftpDefaultBlockSize;
    int WindowSize = 1;
    int TimeoutMs = 1000;
    int MaxRetries = 5;
    bool Netascii = false;
    TTftpOptionList Oack;  // acknowledged options; empty: data starts at once
};

class TTftpTransfer {
public:
    using Clock = int64_t;  // milliseconds of a steady clock

    // fd: a bound UDP socket this transfer now owns; peer: the requester.
    TTftpTransfer(int fd, const sockaddr_in& peer, std::unique_ptr<QIODevice> stream,
                  const TTftpTransferConfig& config);
    ~TTftpTransfer();
    TTftpTransfer(const TTftpTransfer&) = delete;
    TTftpTransfer& operator=(const TTftpTransfer&) = delete;

    // Sends the option acknowledgement, or the first window of data.
    void start(Clock now);
    // A datagram that arrived on the transfer's socket.
    void onDatagram(const QByteArray& datagram, const sockaddr_in& from, Clock now);
    // The deadline passed: send again, or give up after the last retry.
    void onTimeout(Clock now);
    // Ends a running transfer from outside (the server stops); the peer is told.
    void abort(const QByteArray& reason);

    int fd() const { return fd_; }
    Clock deadline() const { return deadline_; }
    bool finished() const { return finished_; }
    bool succeeded() const { return succeeded_; }
    // Why a finished transfer failed, for the log; empty on success.
    QString failure() const { return failure_; }
    const sockaddr_in& peer() const { return peer_; }
    uint64_t blocksSent() const { return blocksSent_; }
    uint64_t retransmissions() const { return retransmissions_; }

private:
    void fillWindow();
    void sendFrom(size_t index);
    void sendRaw(const QByteArray& bytes, const sockaddr_in& to);
    void finish(bool ok, const QString& why);
    bool lastBlockAcked(uint64_t acked) const;

    int fd_;
    sockaddr_in peer_;
    std::unique_ptr<QIODevice> stream_;
    std::unique_ptr<TNetasciiReader> ascii_;
    TTftpTransferConfig cfg_;

    bool oackPending_ = false;
    QByteArray oack_;
    // Blocks base_ .. base_ + window_.size() - 1 are read and not yet acknowledged.
    uint64_t base_ = 1;
    std::deque<QByteArray> window_;
    uint64_t lastBlock_ = 0;  // number of the final (short) block once read; 0 while unknown
    uint64_t sentUpTo_ = 0;   // highest block number sent so far
    int retries_ = 0;
    bool resentOnDuplicate_ = false;  // the window went out again for a repeated ACK since the last progress
    Clock deadline_ = 0;
    bool finished_ = false;
    bool succeeded_ = false;
    QString failure_;
    uint64_t blocksSent_ = 0;
    uint64_t retransmissions_ = 0;
};

}  // namespace kvtio
