#pragma once
// Who holds a local UDP port: the search and the upgrade servers name the
// process in their warning when their port is taken.

#include <QString>
#include <QtGlobal>

namespace kvtio {

// The id of the process that owns a local IPv4 UDP endpoint on port; 0 when no
// process does (or the owner is not visible to us); -1 when the system's UDP
// table cannot be read.
qint64 GetUdpPortOwnerPid(quint16 port);

// The full path of the process's executable, at most 260 characters; empty when
// it cannot be read.
QString GetProcessPath(qint64 pid);

// Switches off the reporting of ICMP port-unreachable as a connection reset on
// a UDP socket. Linux never reports it that way on an unconnected socket, so
// there is nothing to switch: always true for a valid descriptor.
bool DisableUdpConnReset(qintptr socketDescriptor);

}  // namespace kvtio
