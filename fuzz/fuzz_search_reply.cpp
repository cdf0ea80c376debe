// Search replies: whatever arrives on the search port, as the UDP server logs
// it and the transceiver takes it.
//
// The input is a script of datagrams: byte 0 of each entry picks the sender
// (one of four peers), then a 16-bit length and the datagram's bytes. Each goes
// through the server's receive path (log entry, read event) into the
// transceiver, as if it arrived on the first binding.
//
// Invariants: no crash; a device is added only for a reply of exactly four
// fields with a valid address, MAC and device id, and at most once per sender;
// the fields of every reply, quoted and joined again, split back to the same
// fields; one traffic entry per datagram, red exactly when the text begins
// with "ERR".

#include <QCoreApplication>
#include <QSet>

#include "FuzzSupport.h"
#include "log/MemoryLogPane.h"
#include "net/UdpTrx.h"
#include "util/TextUtils.h"

using namespace kvtio;
using kvtio::fuzz::InputReader;

namespace {

// The server's receive path without a socket.
class ScriptedSvr : public TUdpSvr {
public:
    using TUdpSvr::DoUDPRead;
};

QString quoted(const QString& field) {
    QString q = field;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* app = nullptr;
    if (!QCoreApplication::instance()) app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    MemoryLogPane pane;
    ScriptedSvr svr;
    svr.CreatLogCtrl(&pane);
    TUdpTrx trx;
    int added = 0;
    trx.RegisterOnNewDev([&](TDevice*) { ++added; });
    svr.OnUDPRead = trx.UdpSvr()->OnUDPRead;  // the transceiver's read handler

    QSet<int> listedPeers;
    int datagrams = 0;
    while (!in.empty()) {
        const int peer = in.byte() % 4;
        const QByteArray dg = in.bytes(in.u16() % 2048);
        TUdpBinding b;
        b.IP = QStringLiteral("10.99.1.2");
        b.Port = 48899;
        b.Index = 0;
        b.PeerIP = QStringLiteral("10.99.1.%1").arg(10 + peer % 2);
        b.PeerPort = quint16(48899 + peer / 2);

        const QString text = QString::fromUtf8(dg);
        const QStringList fields = SplitReplyFields(text);
        QStringList requoted;
        for (const QString& f : fields) requoted << quoted(f);
        KVTIO_FUZZ_CHECK(SplitReplyFields(requoted.join(QLatin1Char(','))) == fields);

        const bool valid = fields.size() == 4 && IsValidIPv4(fields[0]) && IsValidMac(fields[1]) &&
                           TDevices::IsValidDevId(fields[3]);
        const int before = added;
        svr.DoUDPRead(dg, b);
        ++datagrams;
        KVTIO_FUZZ_CHECK(added == before + (valid && !listedPeers.contains(peer) ? 1 : 0));
        if (added > before) {
            listedPeers.insert(peer);
            const TDevice* d = trx.GetDevices().Item(trx.GetDevices().Count() - 1);
            KVTIO_FUZZ_CHECK(d->DsIp == fields[0] && d->DsMac == fields[1] && d->DsName == fields[2] &&
                             d->DsVer == fields[3] && d->BindPeerIP == b.PeerIP && d->BindPeerPort == b.PeerPort);
        }
        const auto lines = pane.entries();
        KVTIO_FUZZ_CHECK(lines.size() == 2 * datagrams);
        KVTIO_FUZZ_CHECK(lines.last().text == text);
        KVTIO_FUZZ_CHECK((lines.last().style.rgb == 0xFF0000u) == text.startsWith(QLatin1String("ERR")));
    }
    KVTIO_FUZZ_CHECK(trx.GetDevices().Count() == listedPeers.size());
    return 0;
}
