/*
 * Finds the process that holds a UDP port by joining two /proc views. The IPv4 UDP table gives the
 * socket inodes bound to the port. Then each process's fd directory is searched for a link that
 * names one of those sockets. GetProcessPath reads a process's exe link and strips " (deleted)".
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "platform/PortOwner.h"

namespace kvtio {

namespace {

// Socket inodes of the IPv4 UDP endpoints bound to port, in table order.
// False when the table cannot be read.
bool udpInodesOnPort(quint16 port, QList<quint64>& inodes) {
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Starts at 1 to skip the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode"
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        // After simplified(), column 1 is the local address and column 9 the inode; short lines
        // such as the final empty one are skipped.
        if (cols.size() < 10) continue;
        const QByteArray& local = cols[1];
        const qsizetype colon = local.indexOf(':');
        if (colon < 0) continue;
        bool ok = false;
        // The port after the colon is hex, so a local address ending in ":BF03" is port 48899.
        const uint p = local.mid(colon + 1).toUInt(&ok, 16);
        if (!ok || p != port) continue;
        const quint64 inode = cols[9].toULongLong(&ok);
        // Inodes of 0 are not collected.
        if (ok && inode != 0) inodes.append(inode);
    }
    return true;
}

}  // namespace

qint64 GetUdpPortOwnerPid(quint16 port) {
    QList<quint64> inodes;
    if (!udpInodesOnPort(port, inodes)) return -1;
    if (inodes.isEmpty()) return 0;
    QSet<QByteArray> wanted;
    // A socket descriptor's link reads "socket:[inode]", so building that text lets each link be
    // compared directly.
    for (quint64 inode : inodes) wanted.insert("socket:[" + QByteArray::number(inode) + "]");

    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid || pid <= 0) continue;
        const QString fdDir = QStringLiteral("/proc/") + name + QStringLiteral("/fd");
        // System lists entries such as links to sockets, which Files alone would leave out;
        // directories this process cannot read give an empty list.
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            char buf[64];
            const QByteArray path = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
            const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
            // The first process in listing order that holds a matching inode is returned, even
            // when several share the socket.
            if (n > 0 && wanted.contains(QByteArray(buf, int(n)))) return pid;
        }
    }
    return 0;
}

QString GetProcessPath(qint64 pid) {
    // Non-positive ids, such as the 0 and -1 of GetUdpPortOwnerPid, give an empty path.
    if (pid <= 0) return QString();
    char buf[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n <= 0) return QString();
    QString path = QFile::decodeName(QByteArray(buf, int(n)));
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return path.left(260);
}

// A descriptor counts as valid when it is non-negative; nothing is changed on the socket.
bool DisableUdpConnReset(qintptr socketDescriptor) { return socketDescriptor >= 0; }

}  // namespace kvtio
