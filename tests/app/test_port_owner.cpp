/*
 * Binds a UDP socket to a free local port and checks that the port-owner lookup names this process
 * and its own executable path, that nobody owns the port once it is closed, and that process ids 0
 * and -1 give no path.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>

#include "platform/Platform.h"
#include "platform/PortOwner.h"

using namespace kvtio;

TEST(PortOwner, NamesThisProcessForItsOwnSocketAndNobodyForAFreePort) {
    QUdpSocket sock;
    ASSERT_TRUE(sock.bind(QHostAddress::LocalHost, 0));
    const quint16 port = sock.localPort();
    const qint64 pid = GetUdpPortOwnerPid(port);
    ASSERT_EQ(pid, qint64(QCoreApplication::applicationPid()));
    EXPECT_EQ(GetProcessPath(pid), CurrentExecutablePath());
    EXPECT_TRUE(DisableUdpConnReset(sock.socketDescriptor()));

    sock.close();
    EXPECT_EQ(GetUdpPortOwnerPid(port), 0);
    EXPECT_TRUE(GetProcessPath(0).isEmpty());
    EXPECT_TRUE(GetProcessPath(-1).isEmpty());
}
