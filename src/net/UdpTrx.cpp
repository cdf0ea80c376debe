/*
 * Implements the transceiver. The transport-free base forwards sends and formats the caption of
 * the selected devices. The UDP transceiver drives a TUdpSvr that it creates as its own child. A
 * search broadcasts the search word through that server, and each reply comes back through the
 * server's read event into UdpRead. UdpRead drops peers that are already listed and hands the rest
 * to the reply parser; a device the parser adds raises the new-device event.
 */
#include "net/UdpTrx.h"

#include "util/TextUtils.h"

namespace kvtio {

TTrx::TTrx(QObject* owner) : QObject(owner) {}

TTrx::~TTrx() = default;

void TTrx::SendStrToDev(TDevice* device, const QString& text) {
    // A null device stops here, so calls through this method never reach DoSendStrToDev with null.
    if (device) DoSendStrToDev(device, text);
}

void TTrx::RegisterOnNewDev(TNewDevEvent handler) { FOnNewDev = std::move(handler); }

QString TTrx::GetDevsRowCaption() const {
    const int n = FDevices.SelectedCount();
    if (n == 0) return QString();
    // With three selected devices, items 0 and 2 give the range form.
    if (n == 1) return FormatText(QStringLiteral(" [ %s ]"), {FDevices.GetSelectedItem(0)->DsMac});
    return FormatText(QStringLiteral(" [ %s .. %s ]"),
                      {FDevices.GetSelectedItem(0)->DsMac, FDevices.GetSelectedItem(n - 1)->DsMac});
}

// The server is a Qt child of this object, and its read event is wired at construction, so every
// datagram it receives reaches UdpRead.
TUdpTrx::TUdpTrx(QObject* owner) : TTrx(owner), FUdpSvr(new TUdpSvr(this)) {
    SetSearchWord(DefSearchWord);
    FUdpSvr->OnUDPRead = [this](const QByteArray& data, const TUdpBinding& binding) { UdpRead(data, binding); };
}

void TUdpTrx::ClearDevices() {
    FCurrentDev = nullptr;
    FDevices.Clear();
}

void TUdpTrx::SetSearchWord(const QString& word) {
    FsSearchWord = word;
    // The parser is rebuilt with the word, so replies are always parsed against the current search
    // word.
    FParseSearch = std::make_unique<TMultiOrderParse>(word);
}

void TUdpTrx::SetTrxParam(const TrUdpTrxParam* param) {
    if (!param) return;
    SetSearchWord(param->_sSearchWord);
    FiSearchPort = param->_iSearchPort;
}

bool TUdpTrx::GetIsActive() const { return FUdpSvr->Active(); }

// SetActive returns Active(), so a failed open gives false and a close gives true.
bool TUdpTrx::SetIsActive(bool b) { return FUdpSvr->SetActive(b) == b; }

void TUdpTrx::Search() { FUdpSvr->SearchDev(FsSearchWord, FiSearchPort); }

TTask<> TUdpTrx::SearchAndWait(int waitMs) {
    // Clearing first lets the modules that answer this search be listed again; otherwise UdpRead
    // would drop them as known peers.
    ClearDevices();
    Search();
    co_await Delay(waitMs);
}

void TUdpTrx::DoSendStrToDev(TDevice* device, const QString& text) {
    if (!device) return;
    FUdpSvr->SendStrTo(device->BindPeerIP, device->BindPeerPort, text, device->BindIndex);
}

void TUdpTrx::PerformParseSearch(const QString& text, const TUdpBinding& binding) {
    TDevice* dev = FParseSearch->AddNewDev(FDevices, text, binding);
    if (dev && FOnNewDev) FOnNewDev(dev);
}

void TUdpTrx::UdpRead(const QByteArray& data, const TUdpBinding& binding) {
    // A module that answers again from the same address and port is listed once.
    if (FDevices.GetDevByPeer(binding)) return;
    PerformParseSearch(QString::fromUtf8(data), binding);
}

quint16 SearchPortFromText(const QString& text) {
    int v = 0;
    // "8080" gives 8080; "0", "70000" and "abc" give 48899.
    if (!TryStrToInt(text, v) || v < 1 || v > 65535) return DefSearchPort;
    return quint16(v);
}

}  // namespace kvtio
