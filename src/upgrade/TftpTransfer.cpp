#include "upgrade/TftpTransfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kvtio {

QByteArray TNetasciiReader::read(int n) {
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        if (pending_ >= 0) {
            out += char(pending_);
            pending_ = -1;
            continue;
        }
        if (at_ >= buffer_.size()) {
            buffer_ = source_->read(64 * 1024);
            at_ = 0;
            if (buffer_.isEmpty()) break;
        }
        const char c = buffer_[at_++];
        if (c == '\n') {
            out += '\r';
            pending_ = '\n';
        } else if (c == '\r') {
            out += '\r';
            pending_ = 0;
        } else {
            out += c;
        }
    }
    return out;
}

TTftpTransfer::TTftpTransfer(int fd, const sockaddr_in& peer, std::unique_ptr<QIODevice> stream,
                             const TTftpTransferConfig& config)
    : fd_(fd), peer_(peer), stream_(std::move(stream)), cfg_(config) {
    cfg_.BlockSize = std::clamp(cfg_.BlockSize, TftpMinBlockSize, TftpMaxBlockSize);
    cfg_.WindowSize = std::clamp(cfg_.WindowSize, 1, TftpMaxWindowSize);
    if (cfg_.TimeoutMs < 1) cfg_.TimeoutMs = 1;
    if (cfg_.Netascii && stream_) ascii_ = std::make_unique<TNetasciiReader>(stream_.get());
}

TTftpTransfer::~TTftpTransfer() {
    if (fd_ >= 0) ::close(fd_);
}

void TTftpTransfer::start(Clock now) {
    deadline_ = now + cfg_.TimeoutMs;
    if (!cfg_.Oack.isEmpty()) {
        oack_ = BuildTftpOack(cfg_.Oack);
        oackPending_ = true;
        sendRaw(oack_, peer_);
        return;
    }
    fillWindow();
    sendFrom(0);
}

void TTftpTransfer::fillWindow() {
    while (window_.size() < size_t(cfg_.WindowSize) && lastBlock_ == 0) {
        QByteArray payload = ascii_ ? ascii_->read(cfg_.BlockSize) : stream_->read(cfg_.BlockSize);
        const uint64_t number = base_ + window_.size();
        if (payload.size() < cfg_.BlockSize) lastBlock_ = number;
        window_.push_back(std::move(payload));
    }
}

void TTftpTransfer::sendFrom(size_t index) {
    for (size_t j = index; j < window_.size(); ++j) {
        const uint64_t number = base_ + j;
        sendRaw(BuildTftpData(uint16_t(number & 0xFFFF), window_[j]), peer_);
        ++blocksSent_;
        sentUpTo_ = std::max(sentUpTo_, number);
    }
}

void TTftpTransfer::sendRaw(const QByteArray& bytes, const sockaddr_in& to) {
    if (fd_ < 0) return;
    // A full send buffer loses the datagram like the network would; the
    // retransmission brings it again.
    ::sendto(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

void TTftpTransfer::finish(bool ok, const QString& why) {
    if (finished_) return;
    finished_ = true;
    succeeded_ = ok;
    failure_ = why;
    window_.clear();
    stream_.reset();
}

void TTftpTransfer::onDatagram(const QByteArray& datagram, const sockaddr_in& from, Clock now) {
    if (finished_) return;
    if (from.sin_addr.s_addr != peer_.sin_addr.s_addr || from.sin_port != peer_.sin_port) {
        // Another peer (or another port of the same one) writes to this
        // transfer: tell it, and go on with the real peer.
        sendRaw(BuildTftpError(teUnknownTid, "Unknown transfer ID"), from);
        return;
    }
    switch (TftpOpcodeOf(datagram)) {
        case tfAck: {
            const auto n = ParseTftpAck(datagram);
            if (!n) break;
            if (oackPending_) {
                if (*n != 0) return;  // not the answer to the OACK: ignore
                oackPending_ = false;
                retries_ = 0;
                deadline_ = now + cfg_.TimeoutMs;
                fillWindow();
                sendFrom(0);
                return;
            }
            // The block numbers that can be acknowledged now run from the one
            // before the window to the last one sent; within that span the low
            // 16 bits name exactly one of them.
            const uint64_t lo = base_ - 1;
            const uint64_t hi = std::max(sentUpTo_, lo);
            const uint64_t acked = lo + uint16_t(*n - uint16_t(lo & 0xFFFF));
            if (acked > hi) return;  // stale or foreign number
            if (acked == lo) {
                // Nothing new. In lock-step a repeated ACK is only an echo and
                // answering it would double every block from here on. With a
                // window it asks for the window again, but only once: the
                // copies of an earlier window each bring such an ACK, and
                // answering them all would multiply the traffic window by
                // window. Anything lost after that comes again on the time-out.
                if (cfg_.WindowSize == 1 || resentOnDuplicate_) return;
                resentOnDuplicate_ = true;
                ++retransmissions_;
                deadline_ = now + cfg_.TimeoutMs;
                sendFrom(0);
                return;
            }
            const uint64_t done = acked - lo;
            for (uint64_t i = 0; i < done && !window_.empty(); ++i) window_.pop_front();
            base_ = acked + 1;
            retries_ = 0;
            resentOnDuplicate_ = false;
            if (lastBlockAcked(acked)) {
                finish(true, QString());
                return;
            }
            deadline_ = now + cfg_.TimeoutMs;
            fillWindow();
            sendFrom(0);
            return;
        }
        case tfError: {
            const auto e = ParseTftpError(datagram);
            finish(false, QStringLiteral("the peer ended the transfer: error %1 %2")
                              .arg(e ? e->first : 0)
                              .arg(e ? QString::fromLatin1(e->second) : QString()));
            return;
        }
        default:
            break;
    }
    sendRaw(BuildTftpError(teIllegalOperation, "Illegal TFTP operation"), from);
    finish(false, QStringLiteral("the peer sent a packet that has no place in a read transfer"));
}

void TTftpTransfer::onTimeout(Clock now) {
    if (finished_) return;
    if (++retries_ > cfg_.MaxRetries) {
        sendRaw(BuildTftpError(teNotDefined, "Transfer timed out"), peer_);
        finish(false, QStringLiteral("no answer after %1 retransmissions").arg(cfg_.MaxRetries));
        return;
    }
    ++retransmissions_;
    resentOnDuplicate_ = false;
    deadline_ = now + cfg_.TimeoutMs;
    if (oackPending_)
        sendRaw(oack_, peer_);
    else
        sendFrom(0);
}

void TTftpTransfer::abort(const QByteArray& reason) {
    if (finished_) return;
    sendRaw(BuildTftpError(teNotDefined, reason), peer_);
    finish(false, QString::fromLatin1(reason));
}

bool TTftpTransfer::lastBlockAcked(uint64_t acked) const { return lastBlock_ != 0 && acked == lastBlock_; }

}  // namespace kvtio
