/*
 * Runs the network upgrade's UDP sockets on one dedicated thread that polls them together with an
 * eventfd. Work reaches that thread through post, which queues a function and signals the eventfd,
 * or through call, which also waits for it to finish. Each local IPv4 address gets a Binding with
 * its own trigger and TFTP sockets. One wildcard socket receives BOOTP and maps each datagram back
 * to a binding by IP_PKTINFO. TFTP read requests wait in pending_ until GrantRead or RefuseRead
 * answers them; a grant opens a per-transfer socket and a TTftpTransfer that run drives, and
 * reapTransfers reports each ending to the sink.
 */
#include "upgrade/FwUpNet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "platform/PortOwner.h"

namespace kvtio {

namespace {

// The steady clock is monotonic, so transfer deadlines do not jump when the wall clock is changed.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ipText(in_addr_t addr) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// On text that inet_pton rejects this returns false and leaves out untouched; on success out holds
// the address in network order.
bool parseIp(const QString& text, in_addr_t& out) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1) return false;
    out = a.s_addr;
    return true;
}

sockaddr_in endpoint(in_addr_t addr, quint16 port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(port);
    return sa;
}

// The interface that carries a local address; 0 when none does.
int interfaceOf(in_addr_t addr) {
    // The loop stops at the first matching address. Index stays 0 when getifaddrs fails, when no
    // IPv4 entry carries addr, or when if_nametoindex does not know the name.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    int index = 0;
    for (ifaddrs* i = list; i && index == 0; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
        if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != addr) continue;
        QByteArray name(i->ifa_name);
        const qsizetype colon = name.indexOf(':');  // an alias label names its device before the colon
        // For example "eth0:1" becomes "eth0".
        if (colon > 0) name.truncate(colon);
        index = int(::if_nametoindex(name.constData()));
    }
    ::freeifaddrs(list);
    return index;
}

// A UDP socket bound to addr:port. Returns the descriptor, or -1 with errno set.
int openUdp(in_addr_t addr, quint16 port, bool nonBlocking, bool pktinfo) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (pktinfo) ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const sockaddr_in sa = endpoint(addr, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

TFwUpNet::TFwUpNet(const TFwUpPorts& ports, IFwUpNetSink* sink) : ports_(ports), sink_(sink) {
    // 65536 bytes holds the largest UDP datagram, so a receive into this buffer never cuts one
    // short.
    rxBuffer_.resize(65536);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    // The constructor blocks until the thread reports its id, so onSocketThread is correct from
    // the first call after construction.
    thread_ = std::thread([this, &started] {
        started.set_value(std::this_thread::get_id());
        run();
    });
    threadId_ = id.get();
}

TFwUpNet::~TFwUpNet() {
    // stopping_ is set through the queue, so only the socket thread writes it. The loop then
    // leaves after runCommands and closes everything in closeAll before join returns. The eventfd
    // is closed only after the join because the thread polls it until then.
    post([this] { stopping_ = true; });
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TFwUpNet::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(cmdMutex_);
        commands_.push_back(std::move(fn));
    }
    // Each write adds one to the eventfd counter, so several posts can wake the thread once;
    // runCommands then drains them all.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void TFwUpNet::call(const std::function<void()>& fn) {
    // On the socket thread fn runs at once: queuing it and waiting there would block forever,
    // because only this thread drains the queue. Elsewhere, capturing fn and done by reference is
    // valid because the caller waits until the lambda has finished.
    if (onSocketThread()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&fn, &done] {
        fn();
        done.set_value();
    });
    finished.wait();
}

void TFwUpNet::runCommands() {
    uint64_t count = 0;
    // The read resets the counter; the non-blocking eventfd makes it return at once if another
    // pass already emptied it.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> g(cmdMutex_);
            // The lock is released before fn runs, so a command may post further commands; this
            // same loop then runs those as well.
            if (commands_.empty()) return;
            fn = std::move(commands_.front());
            commands_.pop_front();
        }
        fn();
    }
}

void TFwUpNet::run() {
    enum Kind { kWake, kUpMode, kBootp, kTftp, kTransfer };
    // The poll set is rebuilt on every pass because commands, sink callbacks and grants open and
    // close sockets. The vector named what records, for each pollfd, its kind and its index in
    // bindings_ or transfers_.
    std::vector<pollfd> fds;
    std::vector<std::pair<Kind, size_t>> what;
    while (!stopping_) {
        fds.clear();
        what.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        what.push_back({kWake, 0});
        for (size_t i = 0; i < bindings_.size(); ++i) {
            if (bindings_[i].fd[cUpMode] >= 0) {
                fds.push_back({bindings_[i].fd[cUpMode], POLLIN, 0});
                what.push_back({kUpMode, i});
            }
            if (bindings_[i].fd[cTftp] >= 0) {
                fds.push_back({bindings_[i].fd[cTftp], POLLIN, 0});
                what.push_back({kTftp, i});
            }
        }
        if (bootpFd_ >= 0) {
            fds.push_back({bootpFd_, POLLIN, 0});
            what.push_back({kBootp, 0});
        }
        int64_t deadline = -1;
        for (size_t i = 0; i < transfers_.size(); ++i) {
            fds.push_back({transfers_[i].t->fd(), POLLIN, 0});
            what.push_back({kTransfer, i});
            const int64_t d = transfers_[i].t->deadline();
            if (deadline < 0 || d < deadline) deadline = d;
        }
        int timeout = -1;
        // The wait lasts until the nearest transfer deadline, or forever without transfers. For
        // example, a deadline of 1500 with now at 1200 gives 300 ms, and a deadline already passed
        // gives 0.
        if (deadline >= 0) timeout = int(std::max<int64_t>(0, deadline - nowMs()));
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        // An interrupted poll simply loops again. Any other poll error ends the thread, which then
        // closes every socket.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                // Commands may open and close sockets: look again before reading.
                runCommands();
                reapTransfers();
                continue;
            }
            for (size_t k = 1; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLERR))) continue;
                const auto [kind, i] = what[k];
                switch (kind) {
                    case kUpMode: readUpMode(fds[k].fd); break;
                    case kBootp: readBootp(); break;
                    case kTftp: readTftpRequest(int(i)); break;
                    case kTransfer: readTransfer(transfers_[i]); break;
                    case kWake: break;
                }
            }
        }
        const int64_t now = nowMs();
        // Deadlines are checked on every pass, including passes that read data. A transfer whose
        // time ran out while other sockets were busy still gets its onTimeout.
        for (Transfer& tr : transfers_)
            if (!tr.t->finished() && tr.t->deadline() <= now) tr.t->onTimeout(now);
        reapTransfers();
    }
    closeAll();
}

void TFwUpNet::closeAll() {
    // Deactivate closes the sockets, and its reapTransfers reports each aborted transfer to the
    // sink before the thread ends.
    Deactivate();
    pending_.clear();
}

bool TFwUpNet::IsIpChanged(const QStringList& list) {
    // The lists are compared as joined text, so the same addresses in a different order count as a
    // change. New bindings have no sockets open; Activate must open them.
    if (list.join(QLatin1Char('\n')) == ipList_.join(QLatin1Char('\n'))) return false;
    ipList_ = list;
    if (list.isEmpty()) return true;
    // Deactivate runs before bindings_ is replaced, because it closes the descriptors held by the
    // old bindings.
    Deactivate();
    bindings_.clear();
    for (const QString& ip : list) {
        Binding b;
        b.ip = ip;
        parseIp(ip, b.addr);
        b.ifindex = interfaceOf(b.addr);
        bindings_.push_back(b);
    }
    return true;
}

bool TFwUpNet::Activate(QList<TFwUpBindError>& errors) {
    // Components are opened in the order trigger, BOOTP, TFTP, skipping any that are already
    // active. fail records ip, port and errno, then closes only what this call opened. For
    // example, with the trigger already up, BOOTP opening and TFTP failing on the second binding:
    // the first binding's TFTP socket and the BOOTP socket close, the trigger sockets stay, and
    // active_ returns to {true, false, false}.
    const bool was[3] = {active_[cUpMode], active_[cBootp], active_[cTftp]};
    auto fail = [&](const QString& ip, quint16 port) {
        errors.append({ip, port, errno});
        // Close what this call opened; components that were already up stay.
        for (Binding& b : bindings_) {
            for (Component c : {cUpMode, cTftp}) {
                if (!was[c] && b.fd[c] >= 0) {
                    ::close(b.fd[c]);
                    b.fd[c] = -1;
                }
            }
        }
        if (!was[cBootp] && bootpFd_ >= 0) {
            ::close(bootpFd_);
            bootpFd_ = -1;
        }
        for (int c = 0; c < 3; ++c) active_[c] = was[c];
        return false;
    };
    if (!active_[cUpMode]) {
        for (Binding& b : bindings_) {
            b.fd[cUpMode] = openUdp(b.addr, ports_.UpModeLocal, true, false);
            if (b.fd[cUpMode] < 0) return fail(b.ip, ports_.UpModeLocal);
        }
        active_[cUpMode] = true;
    }
    if (!active_[cBootp]) {
        // A socket bound to one address never sees 255.255.255.255: the BOOTP
        // component listens on the wildcard address and tells the bindings
        // apart by where each datagram arrived.
        if (!bindings_.empty()) {
            bootpFd_ = openUdp(INADDR_ANY, ports_.BootpServer, true, true);
            if (bootpFd_ < 0) return fail(QStringLiteral("0.0.0.0"), ports_.BootpServer);
        }
        // Without bindings the BOOTP component is marked active although no socket was opened.
        active_[cBootp] = true;
    }
    if (!active_[cTftp]) {
        for (Binding& b : bindings_) {
            b.fd[cTftp] = openUdp(b.addr, ports_.Tftp, true, false);
            if (b.fd[cTftp] < 0) return fail(b.ip, ports_.Tftp);
        }
        active_[cTftp] = true;
    }
    return true;
}

void TFwUpNet::Deactivate() {
    for (Binding& b : bindings_) {
        for (int& fd : b.fd) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    if (bootpFd_ >= 0) ::close(bootpFd_);
    bootpFd_ = -1;
    for (bool& a : active_) a = false;
    // Pending read requests are dropped without any TFTP answer. Each running transfer is aborted
    // and then reported to the sink as failed by reapTransfers.
    pending_.clear();
    for (Transfer& tr : transfers_) tr.t->abort("Server stopped");
    reapTransfers();
}

void TFwUpNet::SendUpMode(const QByteArray& bytes, const QString& destIp, quint16 destPort, int bindingIndex) {
    in_addr_t dest = 0;
    // A destination that is not dotted IPv4 text sends nothing and reports nothing.
    if (!parseIp(destIp, dest)) return;
    const sockaddr_in to = endpoint(dest, destPort);
    // An index outside bindings_ selects every binding. Each binding's send is reported to the
    // sink on its own, so one failure does not stop the others.
    const bool one = bindingIndex >= 0 && bindingIndex < int(bindings_.size());
    for (size_t i = 0; i < bindings_.size(); ++i) {
        if (one && int(i) != bindingIndex) continue;
        const Binding& b = bindings_[i];
        const int fd = b.fd[cUpMode];
        if (fd < 0 || !DisableUdpConnReset(fd)) continue;
        if (::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            sink_->OnStatus(QStringLiteral("%1:%2 -> %3:%4").arg(b.ip).arg(ports_.UpModeLocal).arg(destIp).arg(destPort),
                            QString::fromLocal8Bit(std::strerror(errno)), true);
            continue;
        }
        sink_->OnSent(bytes, b.ip, ports_.UpModeLocal, destIp, destPort);
    }
}

void TFwUpNet::BroadcastBootp(const QByteArray& bytes, int bindingIndex) {
    // One wildcard socket serves every binding; the in_pktinfo attached to each send chooses the
    // outgoing interface and source address. Without an open BOOTP socket nothing is sent or
    // reported.
    if (bootpFd_ < 0 || !DisableUdpConnReset(bootpFd_)) return;
    const sockaddr_in to = endpoint(INADDR_BROADCAST, ports_.BootpClient);
    const bool one = bindingIndex >= 0 && bindingIndex < int(bindings_.size());
    for (size_t i = 0; i < bindings_.size(); ++i) {
        if (one && int(i) != bindingIndex) continue;
        const Binding& b = bindings_[i];
        // The reply leaves through the binding's interface with the binding's
        // address as its source.
        char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec iov{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
        msghdr msg{};
        msg.msg_name = const_cast<sockaddr_in*>(&to);
        msg.msg_namelen = sizeof to;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = b.ifindex;
        info.ipi_spec_dst.s_addr = b.addr;
        std::memcpy(CMSG_DATA(cm), &info, sizeof info);
        const QString dest = QStringLiteral("255.255.255.255");
        if (::sendmsg(bootpFd_, &msg, MSG_NOSIGNAL) < 0) {
            sink_->OnStatus(
                QStringLiteral("%1:%2 -> %3:%4").arg(b.ip).arg(ports_.BootpServer).arg(dest).arg(ports_.BootpClient),
                QString::fromLocal8Bit(std::strerror(errno)), true);
            continue;
        }
        sink_->OnSent(bytes, b.ip, ports_.BootpServer, dest, ports_.BootpClient);
    }
}

TFwUpBinding TFwUpNet::bindingInfo(int index, Component c, const sockaddr_in& from) const {
    TFwUpBinding info;
    info.Index = index;
    if (index >= 0 && index < int(bindings_.size())) info.LocalIp = bindings_[size_t(index)].ip;
    // LocalIp stays empty for an index outside bindings_; LocalPort is the configured port of the
    // component the datagram came through.
    info.LocalPort = c == cUpMode ? ports_.UpModeLocal : c == cBootp ? ports_.BootpServer : ports_.Tftp;
    info.PeerIp = ipText(from.sin_addr.s_addr);
    info.PeerPort = ntohs(from.sin_port);
    return info;
}

void TFwUpNet::readUpMode(int fd) {
    // Nothing is expected here; empty the queue.
    while (::recv(fd, rxBuffer_.data(), size_t(rxBuffer_.size()), MSG_DONTWAIT) >= 0) {
    }
}

void TFwUpNet::readBootp() {
    for (;;) {
        sockaddr_in from{};
        // The extra 64 bytes leave room for ancillary data other than in_pktinfo; only in_pktinfo
        // is used.
        char control[CMSG_SPACE(sizeof(in_pktinfo)) + 64] = {};
        iovec iov{rxBuffer_.data(), size_t(rxBuffer_.size())};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(bootpFd_, &msg, MSG_DONTWAIT);
        if (n < 0) return;
        in_addr_t local = 0;
        int ifindex = 0;
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(cm), sizeof info);
                local = info.ipi_spec_dst.s_addr;
                ifindex = info.ipi_ifindex;
            }
        }
        // The binding of the address the datagram came to, else the first
        // binding on the interface it came through; none: not ours.
        int index = -1;
        for (size_t i = 0; i < bindings_.size() && index < 0; ++i)
            if (bindings_[i].addr == local) index = int(i);
        for (size_t i = 0; i < bindings_.size() && index < 0; ++i)
            if (ifindex != 0 && bindings_[i].ifindex == ifindex) index = int(i);
        // A datagram that matches no binding is dropped silently, and reading goes on with the
        // next one.
        if (index < 0) continue;
        sink_->OnBootpDatagram(QByteArray(rxBuffer_.constData(), qsizetype(n)), bindingInfo(index, cBootp, from));
        // The sink may call Deactivate inside its callback, which sets bootpFd_ to -1.
        if (bootpFd_ < 0) return;  // the sink stopped the server
    }
}

bool TFwUpNet::peerBusy(const sockaddr_in& peer) const {
    // A peer is busy while its request waits in pending_ or while an unfinished transfer serves
    // it. Address and port are compared in network order.
    for (const auto& [id, p] : pending_)
        if (p.peer.sin_addr.s_addr == peer.sin_addr.s_addr && p.peer.sin_port == peer.sin_port) return true;
    for (const Transfer& tr : transfers_) {
        const sockaddr_in& q = tr.t->peer();
        if (!tr.t->finished() && q.sin_addr.s_addr == peer.sin_addr.s_addr && q.sin_port == peer.sin_port)
            return true;
    }
    return false;
}

void TFwUpNet::readTftpRequest(int bindingIndex) {
    for (;;) {
        // The descriptor is fetched again on each datagram because a sink callback may close the
        // binding's sockets.
        const int fd = bindings_[size_t(bindingIndex)].fd[cTftp];
        if (fd < 0) return;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, rxBuffer_.data(), size_t(rxBuffer_.size()), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        const QByteArray datagram(rxBuffer_.constData(), qsizetype(n));
        const TFwUpBinding info = bindingInfo(bindingIndex, cTftp, from);
        // Every datagram goes to the sink before it is checked, including datagrams that are
        // refused.
        sink_->OnTftpDatagram(datagram, info);
        const QString who = QStringLiteral("%1:%2").arg(info.PeerIp).arg(info.PeerPort);
        auto refuse = [&](uint16_t code, const QByteArray& text) {
            const QByteArray e = BuildTftpError(code, text);
            ::sendto(fd, e.constData(), size_t(e.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                     sizeof from);
            sink_->OnStatus(QStringLiteral("TFTP"), who + QStringLiteral(" ") + QString::fromLatin1(text), false);
        };
        const uint16_t op = TftpOpcodeOf(datagram);
        // Checks run in this order: a write request, then any other opcode, then a malformed read
        // request, then the transfer mode. Each refusal answers once and logs a status line that
        // is not flagged.
        if (op == tfWrq) {
            refuse(teAccessViolation, "Write requests are not served");
            continue;
        }
        if (op != tfRrq) {
            refuse(teIllegalOperation, "Illegal TFTP operation");
            continue;
        }
        const auto rrq = ParseTftpRequest(datagram);
        if (!rrq) {
            refuse(teIllegalOperation, "Malformed read request");
            continue;
        }
        // The mode compares case-insensitively, so "OCTET" is accepted as octet.
        const QByteArray mode = rrq->Mode.toLower();
        if (mode != "octet" && mode != "netascii") {
            refuse(teIllegalOperation, "Unsupported transfer mode");
            continue;
        }
        // A client that repeats its request while the first is answered gets
        // the one transfer.
        if (peerBusy(from)) continue;
        // The sink answers later with GrantRead or RefuseRead, passing this id; ids come from a
        // counter and are not reused while it counts up.
        const quint64 id = nextReadId_++;
        PendingRead p;
        p.peer = from;
        p.bindingIndex = bindingIndex;
        p.netascii = mode == "netascii";
        p.options = rrq->Options;
        pending_.emplace(id, p);
        sink_->OnReadRequest(id, TFwUpPeer{info.PeerIp, info.PeerPort}, rrq->FileName, info);
    }
}

void TFwUpNet::GrantRead(quint64 id, std::unique_ptr<QIODevice> stream) {
    const auto it = pending_.find(id);
    // An unknown id, for example one already answered, is ignored.
    if (it == pending_.end()) return;  // the server stopped meanwhile
    if (!stream) {
        RefuseRead(id);
        return;
    }
    const PendingRead p = it->second;
    // The entry is erased before anything else is tried, so one id can be answered only once.
    pending_.erase(it);
    const TFwUpPeer peer{ipText(p.peer.sin_addr.s_addr), ntohs(p.peer.sin_port)};
    const QString who = QStringLiteral("%1:%2").arg(peer.Ip).arg(peer.Port);
    if (p.bindingIndex < 0 || p.bindingIndex >= int(bindings_.size())) return;
    const Binding& b = bindings_[size_t(p.bindingIndex)];
    // The transfer's own port on the address the request came to.
    const int fd = openUdp(b.addr, 0, false, false);
    if (fd < 0) {
        const QByteArray e = BuildTftpError(teNotDefined, "No socket for the transfer");
        if (b.fd[cTftp] >= 0)
            ::sendto(b.fd[cTftp], e.constData(), size_t(e.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&p.peer), sizeof p.peer);
        // Without a transfer socket, the error leaves from the binding's TFTP port. The ending is
        // also reported to the sink at once, since no transfer exists to be reaped.
        sink_->OnStatus(QStringLiteral("TFTP"),
                        who + QStringLiteral(" no socket for the transfer: ") +
                            QString::fromLocal8Bit(std::strerror(errno)),
                        false);
        sink_->OnTransferComplete(false, peer, QStringLiteral("no socket for the transfer"));
        return;
    }
    std::optional<qint64> size;
    // A size is known only for a random-access stream, and it counts only the bytes still to send:
    // a size of 1000 at position 200 gives 800.
    if (!stream->isSequential()) size = stream->size() - stream->pos();
    const TTftpNegotiation n = NegotiateTftpOptions(p.options, size, !p.netascii);
    TTftpTransferConfig cfg;
    cfg.BlockSize = n.BlockSize;
    cfg.WindowSize = n.WindowSize;
    // A negotiated timeout of 5 seconds gives 5000 ms; without one, the value from SetTftpTiming
    // applies.
    cfg.TimeoutMs = n.TimeoutS > 0 ? n.TimeoutS * 1000 : tftpTimeoutMs_;
    cfg.MaxRetries = tftpRetries_;
    cfg.Netascii = p.netascii;
    cfg.Oack = n.Oack;
    Transfer tr{std::make_unique<TTftpTransfer>(fd, p.peer, std::move(stream), cfg), peer};
    tr.t->start(nowMs());
    transfers_.push_back(std::move(tr));
}

// This overload sends the default message and logs a refusal line. The overload that takes a
// caller's message sends it without logging.
void TFwUpNet::RefuseRead(quint64 id) { refuse(id, "Access violation: no upgrade waits for this peer", true); }

void TFwUpNet::RefuseRead(quint64 id, const QByteArray& message) { refuse(id, message, false); }

// Every refusal carries the access-violation code, whatever the message says. The error leaves
// from the binding's TFTP socket; if that socket is closed, nothing is sent.
void TFwUpNet::refuse(quint64 id, const QByteArray& message, bool report) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    const PendingRead p = it->second;
    pending_.erase(it);
    if (p.bindingIndex < 0 || p.bindingIndex >= int(bindings_.size())) return;
    const int fd = bindings_[size_t(p.bindingIndex)].fd[cTftp];
    if (fd < 0) return;
    const QByteArray e = BuildTftpError(teAccessViolation, message);
    ::sendto(fd, e.constData(), size_t(e.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&p.peer),
             sizeof p.peer);
    if (report)
        sink_->OnStatus(
            QStringLiteral("TFTP"),
            QStringLiteral("%1:%2 read refused").arg(ipText(p.peer.sin_addr.s_addr)).arg(ntohs(p.peer.sin_port)),
            false);
}

void TFwUpNet::readTransfer(Transfer& tr) {
    // One datagram per wake-up: in lock-step there is only ever one, and poll
    // reports the socket again while more wait.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(tr.t->fd(), rxBuffer_.data(), size_t(rxBuffer_.size()), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    tr.t->onDatagram(QByteArray(rxBuffer_.constData(), qsizetype(n)), from, nowMs());
}

void TFwUpNet::reapTransfers() {
    // i advances only past a transfer that is kept. Each finished one is removed before the sink
    // hears of it, so callbacks see it gone.
    for (size_t i = 0; i < transfers_.size();) {
        if (!transfers_[i].t->finished()) {
            ++i;
            continue;
        }
        Transfer done = std::move(transfers_[i]);
        transfers_.erase(transfers_.begin() + qsizetype(i));
        // Only a failure gets a status line; every ending, successful or not, is reported through
        // OnTransferComplete.
        if (!done.t->succeeded())
            sink_->OnStatus(QStringLiteral("TFTP"),
                            QStringLiteral("%1:%2 %3").arg(done.peer.Ip).arg(done.peer.Port).arg(done.t->failure()),
                            false);
        sink_->OnTransferComplete(done.t->succeeded(), done.peer, done.t->failure());
    }
}

void TFwUpNet::SetTftpTiming(int timeoutMs, int maxRetries) {
    // Values are clamped, so (0, -3) gives 1 ms and 0 retries. GrantRead copies them into each new
    // transfer's configuration, so they apply to transfers granted after this call.
    tftpTimeoutMs_ = qMax(1, timeoutMs);
    tftpRetries_ = qMax(0, maxRetries);
}

}  // namespace kvtio
