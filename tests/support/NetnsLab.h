#pragma once
// Network namespaces for tests and benchmarks that broadcast. Nothing here
// touches the machine's own network: every namespace is made by the lab, joined
// to the others by veth pairs with 10.99.x.y addresses, and deleted again when
// the lab ends.
//
//   kvtio::test::NetnsLab lab;
//   if (QString why = lab.whyUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
//   QString pc = lab.addNs("pc"), mod = lab.addNs("m");
//   lab.link(pc, "10.99.31.2/24", mod, "10.99.31.1/24");
//   { NetnsLab::Enter in(pc); ... sockets made here live in pc ... }
//
// Enter switches only the calling thread; sockets keep the namespace they were
// made in after it ends.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace kvtio::test {

class NetnsLab {
public:
    NetnsLab() : tag_(QString::number(::getpid())) {}
    ~NetnsLab() {
        for (const QString& ns : namespaces_) run({"ip", "netns", "del", ns});
    }
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // Empty when namespaces can be made here, else the reason.
    static QString whyUnavailable() {
        if (::geteuid() != 0) return QStringLiteral("needs root to create network namespaces");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            return QStringLiteral("iproute2 (ip) is not installed");
        return QString();
    }

    // Runs a command; true when it exits with 0. out gets stdout and stderr.
    static bool run(const QStringList& args, QString* out = nullptr, int timeoutMs = 15000) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(args.first(), args.mid(1));
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(3000);
            if (out) *out = QStringLiteral("time-out");
            return false;
        }
        if (out) *out = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // A new namespace with its loopback up; empty on failure (error() says why).
    QString addNs(const QString& role) {
        const QString ns = QStringLiteral("kvtnet-%1-%2").arg(role, tag_);
        if (!step({"ip", "netns", "add", ns})) return QString();
        namespaces_ << ns;
        if (!step({"ip", "-n", ns, "link", "set", "lo", "up"})) return QString();
        return ns;
    }

    // A veth pair between nsA and nsB with the given addresses (CIDR), both ends
    // up. Returns the interface name in nsA (the one in nsB ends in "b").
    QString link(const QString& nsA, const QString& cidrA, const QString& nsB, const QString& cidrB) {
        const QString a = QStringLiteral("kv%1a%2").arg(tag_).arg(links_), b = QStringLiteral("kv%1b%2").arg(tag_).arg(links_);
        ++links_;
        const QList<QStringList> steps = {
            {"ip", "link", "add", a, "netns", nsA, "type", "veth", "peer", "name", b, "netns", nsB},
            {"ip", "-n", nsA, "addr", "add", cidrA, "dev", a},
            {"ip", "-n", nsB, "addr", "add", cidrB, "dev", b},
            {"ip", "-n", nsA, "link", "set", a, "up"},
            {"ip", "-n", nsB, "link", "set", b, "up"},
        };
        for (const QStringList& s : steps)
            if (!step(s)) return QString();
        // The carrier comes up a moment after "up"; until then the address is
        // not among the running interfaces' addresses.
        if (!waitLowerUp(nsA, a) || !waitLowerUp(nsB, b)) return QString();
        return a;
    }

    // Runs "ip -n ns -batch -" with the given lines (many addresses at once).
    bool batch(const QString& ns, const QStringList& lines) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("ip"), {"-n", ns, "-batch", "-"});
        if (!p.waitForStarted(5000)) return false;
        p.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            error_ = QStringLiteral("ip -batch: ") + QString::fromUtf8(p.readAll());
            return false;
        }
        return true;
    }

    // The launcher that runs a program inside ns.
    static QStringList exec(const QString& ns) { return {"ip", "netns", "exec", ns}; }

    QString error() const { return error_; }

    // Puts the calling thread into the namespace for its lifetime.
    class Enter {
    public:
        explicit Enter(const QString& ns) {
            home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY | O_CLOEXEC);
            ok_ = home_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) ::close(fd);
        }
        ~Enter() {
            if (ok_ && ::setns(home_, CLONE_NEWNET) != 0) ::abort();  // never carry on in the wrong network
            if (home_ >= 0) ::close(home_);
        }
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;
        bool ok() const { return ok_; }

    private:
        int home_ = -1;
        bool ok_ = false;
    };

private:
    bool waitLowerUp(const QString& ns, const QString& itf) {
        QDeadlineTimer deadline(5000);
        QString out;
        do {
            if (run({"ip", "-n", ns, "-o", "link", "show", "dev", itf}, &out) && out.contains(QLatin1String("LOWER_UP")))
                return true;
            QThread::msleep(10);
        } while (!deadline.hasExpired());
        error_ = QStringLiteral("%1 in %2 has no carrier: %3").arg(itf, ns, out);
        return false;
    }

    bool step(const QStringList& args) {
        QString out;
        if (run(args, &out)) return true;
        error_ = args.join(QLatin1Char(' ')) + QStringLiteral(": ") + out;
        return false;
    }

    QString tag_;
    QStringList namespaces_;
    int links_ = 0;
    QString error_;
};

}  // namespace kvtio::test
