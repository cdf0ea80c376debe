#pragma once
// A module found by the network search and the ordered collection of them.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "net/UdpBinding.h"

namespace kvtio {

class TDevice {
public:
    bool DbChecked = false;  // selected for the caption of the selected devices
    QString DsIp;            // the module's IPv4 address, as it wrote it
    QString DsName;
    QString DsMac;           // 12 hexadecimal digits
    QString DsVer;           // the module's device id, as it wrote it
    QString BindIP;          // local address of the binding that received the reply
    QString BindPeerIP;      // the sender
    quint16 BindPort = 0;
    quint16 BindPeerPort = 0;
    int BindIndex = -1;
    bool PingReply = true;

    // Copies the receiving binding's local address, peer and index.
    void SetBinding(const TUdpBinding& binding);
};

// Owns its devices; they stay in the order the replies arrived.
class TDevices {
public:
    // Validates the four reply fields (IPv4 address, a MAC of exactly 12
    // hexadecimal digits, a whole-number device id) and appends a new device
    // with them and the binding's data. nullptr when a field is invalid.
    TDevice* AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName, const QString& AsVer,
                   const TUdpBinding& binding);

    // The first device whose peer is the binding's current peer (the sender of
    // the datagram just received), or nullptr.
    TDevice* GetDevByPeer(const TUdpBinding& binding) const;
    TDevice* GetDevByPeer(const QString& peerIp, quint16 peerPort) const;

    int SelectedCount() const;
    // The n-th device with DbChecked (from 0), or nullptr.
    TDevice* GetSelectedItem(int n) const;

    int Count() const { return int(items_.size()); }
    TDevice* Item(int i) const;
    void Clear() { items_.clear(); }

    // The reply fields a device needs; AddEx applies these.
    static bool IsValidDevId(const QString& text);

private:
    std::vector<std::unique_ptr<TDevice>> items_;
};

}  // namespace kvtio
