// How many of N modules answering one broadcast search are listed within the
// search wait, and how long until the last one is. The search runs with the
// program's own transceiver, logging every datagram as the window does, inside
// a network namespace; the modules are one responder process in a second
// namespace answering from N sockets, one per address, all on the search port.
// Nothing is sent from the machine's own network. Needs root.
//
//   bench_search [--modules 200] [--rounds 20] [--wait-ms 500]
//   bench_search --respond N   (the responder; started by the benchmark itself)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "NetnsLab.h"
#include "TaskRun.h"
#include "log/MemoryLogPane.h"
#include "net/UdpTrx.h"
#include "util/TextUtils.h"

using namespace kvtio;
using kvtio::test::NetnsLab;

namespace {

const char* kPcCidr = "10.99.200.1/16";
const char* kModCidr = "10.99.40.1/16";
// Module i (from 0) answers from 10.99.41.0 + i (spilling into 10.99.42.x ...).
QString moduleIp(int i) { return QStringLiteral("10.99.%1.%2").arg(41 + (i + 1) / 256).arg((i + 1) % 256); }

// The responder: a wildcard socket hears the search, then every module socket
// sends its reply to the searcher.
int respond(int count, quint16 port, const QByteArray& word) {
    // Binds a UDP socket to ip and port p. SO_REUSEADDR lets the wildcard socket and each
    // per-address socket share the search port. A failed bind ends the responder with exit code 2
    // before it prints "ready".
    auto udp = [](const QString& ip, quint16 p) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        ::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror(("bind " + ip).toLatin1().constData());
            std::exit(2);
        }
        return fd;
    };
    // Only this wildcard socket is read. The module sockets only send, so that each reply leaves
    // from its own module's address.
    const int hear = udp(QStringLiteral("0.0.0.0"), port);
    std::vector<int> mods;
    std::vector<QByteArray> replies;
    for (int i = 0; i < count; ++i) {
        mods.push_back(udp(moduleIp(i), port));
        replies.push_back(QStringLiteral("%1,02000A63%2,MOD-%3,%4")
                              .arg(moduleIp(i))
                              .arg(i, 4, 16, QLatin1Char('0'))
                              .arg(i)
                              .arg(1 + i % 253)
                              .toUpper()
                              .toLatin1());
    }
    // Printed only after every socket is bound. The flush is needed because stdout is a pipe here,
    // and the benchmark waits for this line before it searches.
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // Blocks until a datagram arrives. A receive error ends the responder with 1; otherwise it
        // runs until it is killed.
        const ssize_t n = ::recvfrom(hear, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return 1;
        // Only an exact match of the search word triggers replies; anything else is ignored.
        if (QByteArray(buf, int(n)) != word) continue;
        // Every module answers the sender's address and port from its own socket, back to back, so
        // each search meets a burst of count datagrams.
        for (int i = 0; i < count; ++i)
            ::sendto(mods[size_t(i)], replies[size_t(i)].constData(), size_t(replies[size_t(i)].size()), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
    }
}

// Takes the upper middle value of an even count, and gives 0 for an empty vector.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"modules", "answering modules", "N", "200"});
    p.addOption({"rounds", "searches", "N", "20"});
    p.addOption({"wait-ms", "the search wait", "MS", "500"});
    p.addOption({"respond", "run as the responder with N modules", "N"});
    p.process(app);
    // Both roles use the program's own search port, so the responder hears what the transceiver
    // sends.
    const quint16 port = DefSearchPort;
    // The responder role returns here, before any namespace setup; the benchmark re-runs this
    // executable with --respond inside the module namespace.
    if (p.isSet("respond")) return respond(p.value("respond").toInt(), port, DefSearchWord.toLatin1());

    // Out-of-range options are pulled into range; for example, --modules 5000 runs 2000 modules,
    // and rounds or wait below 1 become 1.
    const int modules = std::clamp(p.value("modules").toInt(), 1, 2000);
    const int rounds = std::max(1, p.value("rounds").toInt());
    const int waitMs = std::max(1, p.value("wait-ms").toInt());
    // Exits with 77 when namespaces cannot be used, which is distinct from the failure code 1.
    if (const QString why = NetnsLab::whyUnavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(why));
        return 77;
    }

    NetnsLab lab;
    const QString pc = lab.addNs("bpc"), mod = lab.addNs("bmod");
    QString modIf;
    // The link is made only when both namespaces exist. An empty modIf, from either failure, is
    // caught together with a failed batch at the check below.
    if (!pc.isEmpty() && !mod.isEmpty()) modIf = lab.link(mod, kModCidr, pc, kPcCidr);
    QStringList addrs;
    for (int i = 0; i < modules; ++i) addrs << QStringLiteral("addr add %1/16 dev %2").arg(moduleIp(i), modIf);
    if (modIf.isEmpty() || !lab.batch(mod, addrs)) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(lab.error()));
        return 1;
    }

    QProcess responder;
    // ip is the program, and the list from NetnsLab::exec(mod) without its first element comes
    // before this executable's path and the --respond argument.
    responder.start("ip", NetnsLab::exec(mod).mid(1) + QStringList{QCoreApplication::applicationFilePath(), "--respond",
                                                                   QString::number(modules)});
    // Waits up to 10 s for the first line. A bind failure in the responder shows up here with its
    // stderr.
    if (!responder.waitForReadyRead(10000) || !responder.readLine().startsWith("ready")) {
        std::fprintf(stderr, "bench_search: the responder did not start: %s\n", responder.readAllStandardError().constData());
        return 1;
    }

    std::vector<double> lastMs;
    std::vector<int> listed;
    {
        // The search runs only while inside the searcher's namespace, and it leaves at the end of
        // the block. If the local addresses are anything but the one searcher address, the
        // benchmark stops before sending.
        NetnsLab::Enter in(pc);
        if (!in.ok() || GetLocalIpList() != QStringList{QStringLiteral("10.99.200.1")}) {
            std::fprintf(stderr, "bench_search: not inside the benchmark's namespace (addresses: %s), nothing sent\n", qPrintable(GetLocalIpList().join(" ")));
            responder.kill();
            responder.waitForFinished(3000);
            return 1;
        }
        MemoryLogPane pane;
        pane.setKeepLines(2000);
        TUdpTrx trx;
        trx.CreatLogCtrl(&pane);
        QElapsedTimer clock;
        qint64 last = 0;
        // Each newly listed device stamps the time, so after a round last holds the time of the
        // last module listed. It is reset to 0 for each round.
        trx.RegisterOnNewDev([&](TDevice*) { last = clock.elapsed(); });
        for (int r = 0; r < rounds; ++r) {
            last = 0;
            clock.start();
            kvtio::test::RunTask(trx.SearchAndWait(waitMs));
            listed.push_back(trx.GetDevices().Count());
            lastMs.push_back(double(last));
        }
    }
    responder.kill();
    responder.waitForFinished(3000);

    // A round counts as complete only when every module was listed. The exit code is 0 only if
    // every round was complete; the min and max below are safe because rounds is at least 1.
    const int complete = int(std::count(listed.begin(), listed.end(), modules));
    std::printf("modules %d, rounds %d, wait %d ms\n", modules, rounds, waitMs);
    std::printf("rounds with every module listed within the wait: %d of %d (fewest listed: %d)\n", complete, rounds,
                *std::min_element(listed.begin(), listed.end()));
    std::printf("time from the search to the last module listed: median %.0f ms, min %.0f ms, max %.0f ms\n",
                median(lastMs), *std::min_element(lastMs.begin(), lastMs.end()),
                *std::max_element(lastMs.begin(), lastMs.end()));
    return complete == rounds ? 0 : 1;
}
