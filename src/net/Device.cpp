/*
 * Builds and searches the owned list of found modules: AddEx validates a reply's fields and
 * appends a device tagged with the receiving binding, and the lookups walk the list in arrival
 * order by peer, by selection or by position.
 */
#include "net/Device.h"

#include <QUdpSocket>

#include "util/TextUtils.h"

namespace kvtio {

qintptr TUdpBinding::Handle() const { return Socket ? Socket->socketDescriptor() : -1; }

void TDevice::SetBinding(const TUdpBinding& binding) {
    BindIP = binding.IP;
    BindPeerIP = binding.PeerIP;
    BindPort = binding.Port;
    BindPeerPort = binding.PeerPort;
    BindIndex = binding.Index;
}

bool TDevices::IsValidDevId(const QString& text) {
    int value = 0;
    // Only whether the text parses as a whole number matters; the parsed value is dropped.
    return TryStrToInt(text, value);
}

TDevice* TDevices::AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName, const QString& AsVer,
                         const TUdpBinding& binding) {
    if (!IsValidIPv4(AsIp) || !IsValidMac(AsMac, QString()) || !IsValidDevId(AsVer)) return nullptr;
    auto dev = std::make_unique<TDevice>();
    dev->DsIp = AsIp;
    dev->DsMac = AsMac;
    dev->DsName = AsName;
    dev->DsVer = AsVer;
    dev->SetBinding(binding);
    items_.push_back(std::move(dev));
    // The device lives on the heap, so the returned pointer survives later appends until Clear.
    return items_.back().get();
}

TDevice* TDevices::GetDevByPeer(const TUdpBinding& binding) const {
    return GetDevByPeer(binding.PeerIP, binding.PeerPort);
}

TDevice* TDevices::GetDevByPeer(const QString& peerIp, quint16 peerPort) const {
    // Both port and address must match, and the first match wins, so a later device with the same
    // peer is never found here.
    for (const auto& d : items_)
        if (d->BindPeerPort == peerPort && d->BindPeerIP == peerIp) return d.get();
    return nullptr;
}

int TDevices::SelectedCount() const {
    int n = 0;
    for (const auto& d : items_)
        if (d->DbChecked) ++n;
    return n;
}

TDevice* TDevices::GetSelectedItem(int n) const {
    if (n < 0) return nullptr;
    for (const auto& d : items_)
        if (d->DbChecked && n-- == 0) return d.get();
    return nullptr;
}

TDevice* TDevices::Item(int i) const {
    return i >= 0 && i < Count() ? items_[size_t(i)].get() : nullptr;
}

}  // namespace kvtio
