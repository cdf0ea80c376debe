#pragma once
// A relay between two pseudo terminals for soaks and peer tests: it copies the
// requests of the program under test to a Modbus RTU slave and the slave's
// replies back, holding some replies back on the way. Header-only; the soak
// benchmark and the command line's peer tests share it.
//
//   PastTimeOut:  every Nth reply goes out holdMs late; the replies after it
//                 wait behind it.
//   FollowInTurn: every Nth reply is held back; the next request gets it (at
//                 once) and the slave's reply to that request is held in its
//                 place, so each later request gets the previous request's
//                 reply. Once no request has come for holdMs, what is still
//                 held goes out and the replies are in step again.

#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace kvtio::test {

class HoldRelay {
public:
    enum Mode { PastTimeOut, FollowInTurn };
    // cliFd, slaveFd: the master sides of the two pseudo terminals. every 0
    // holds nothing.
    HoldRelay(int cliFd, int slaveFd, int every, int holdMs, Mode mode)
        : cli_(cliFd), slave_(slaveFd), every_(every), holdMs_(holdMs), mode_(mode), thread_([this] {
              run();
          }) {}
    ~HoldRelay() {
        stop_ = true;
        thread_.join();
    }
    HoldRelay(const HoldRelay&) = delete;
    HoldRelay& operator=(const HoldRelay&) = delete;

    // Replies held back so far (the Nth ones).
    int held() const { return held_; }
    // Requests that got an earlier request's reply (FollowInTurn).
    int outOfStep() const { return outOfStep_; }

    // The length of the RTU reply at the start of b, or 0 while unknown.
    static int replyLength(const QByteArray& b) {
        if (b.size() < 3) return 0;
        const auto fc = uint8_t(b[1]);
        if (fc & 0x80) return 5;
        if (fc >= 1 && fc <= 4) return 5 + uint8_t(b[2]);
        if (fc == 5 || fc == 6 || fc == 15 || fc == 16) return 8;
        return 0;
    }

    // The length of the RTU request at the start of b, or 0 while unknown.
    static int requestLength(const QByteArray& b) {
        if (b.size() < 2) return 0;
        const auto fc = uint8_t(b[1]);
        if (fc == 15 || fc == 16) return b.size() < 7 ? 0 : 9 + uint8_t(b[6]);
        return 8;
    }

private:
    using Clock = std::chrono::steady_clock;

    bool toCli(const QByteArray& b) { return ::write(cli_, b.constData(), size_t(b.size())) >= 0; }

    // A whole reply from the slave.
    bool reply(const QByteArray& r) {
        const bool hold = every_ > 0 && ++replies_ % every_ == 0;
        if (hold) ++held_;
        const auto now = Clock::now();
        if (mode_ == PastTimeOut) {
            out_.emplace_back(now + std::chrono::milliseconds(hold ? holdMs_ : 0), r);
            return true;
        }
        if (!behind_ && !hold) return toCli(r);
        if (!behind_) quietSince_ = now;
        behind_ = true;
        owed_.push_back(r);
        return flushOwed();
    }
    // Requests that came while the line was behind each take one owed reply,
    // as soon as there is one.
    bool flushOwed() {
        while (due_ > 0 && !owed_.empty()) {
            if (!toCli(owed_.front())) return false;
            owed_.pop_front();
            --due_;
            ++outOfStep_;
        }
        return true;
    }

    void run() {
        QByteArray pending;       // reply bytes being collected
        QByteArray requestBytes;  // request bytes being collected
        Clock::time_point lastRx{}, lastTx{};
        char buf[512];
        while (!stop_) {
            pollfd fds[2] = {{cli_, POLLIN, 0}, {slave_, POLLIN, 0}};
            ::poll(fds, 2, 2);
            const auto now = Clock::now();
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(cli_, buf, sizeof buf);
                if (n > 0) {
                    if (::write(slave_, buf, size_t(n)) < 0) return;
                    requestBytes.append(buf, int(n));
                    lastTx = now;
                }
            }
            // Each whole request, while the line is behind, gets the oldest owed reply.
            for (int len = requestLength(requestBytes); len > 0 && requestBytes.size() >= len;
                 len = requestLength(requestBytes)) {
                requestBytes.remove(0, len);
                if (behind_) {
                    ++due_;
                    quietSince_ = now;
                    if (!flushOwed()) return;
                }
            }
            if (!requestBytes.isEmpty() && now - lastTx > std::chrono::milliseconds(5)) requestBytes.clear();
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(slave_, buf, sizeof buf);
                if (n > 0) {
                    pending.append(buf, int(n));
                    lastRx = now;
                }
            }
            // Replies are cut by their length; anything else after 5 ms of silence.
            for (int len = replyLength(pending); len > 0 && pending.size() >= len;
                 len = replyLength(pending)) {
                if (!reply(pending.left(len))) return;
                pending.remove(0, len);
            }
            if (!pending.isEmpty() && now - lastRx > std::chrono::milliseconds(5)) {
                if (!reply(pending)) return;
                pending.clear();
            }
            while (!out_.empty() && out_.front().first <= now) {
                if (!toCli(out_.front().second)) return;
                out_.pop_front();
            }
            if (behind_ && now - quietSince_ >= std::chrono::milliseconds(holdMs_)) {
                // No request for the hold time: what is held goes out, in turn.
                for (const QByteArray& r : owed_)
                    if (!toCli(r)) return;
                owed_.clear();
                due_ = 0;
                behind_ = false;
            }
        }
    }

    int cli_, slave_, every_, holdMs_;
    Mode mode_;
    int replies_ = 0;
    std::deque<std::pair<Clock::time_point, QByteArray>> out_;  // PastTimeOut
    std::deque<QByteArray> owed_;                               // FollowInTurn
    int due_ = 0;
    bool behind_ = false;
    Clock::time_point quietSince_{};
    std::atomic<int> held_{0};
    std::atomic<int> outOfStep_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kvtio::test
