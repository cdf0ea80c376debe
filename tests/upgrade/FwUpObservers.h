#pragma once
// Observers of the upgrade server for tests: one that records everything it is
// told, one that serves bytes to one peer address.

#include <QBuffer>
#include <QList>
#include <QStringList>

#include "upgrade/FwUpInterfaces.h"

namespace kvtio::test {

// A QBuffer that owns its bytes, so that the server can keep it.
class OwnedBuffer : public QBuffer {
public:
    explicit OwnedBuffer(QByteArray bytes, qint64 offset = 0) : bytes_(std::move(bytes)) {
        setBuffer(&bytes_);
        open(QIODevice::ReadOnly);
        seek(offset);
    }

private:
    QByteArray bytes_;
};

class RecordingObserver : public IObserver_FwUp {
public:
    explicit RecordingObserver(QString devIp = QString(), bool enabled = true)
        : devIp_(std::move(devIp)), enabled_(enabled) {}

    // Served to a read request from devIp, from offset on; empty: refused.
    QByteArray data;
    qint64 offset = 0;

    QList<TBootpPacket> packets;
    QList<TFwUpBinding> bindings;
    QList<TFwUpPeer> reads;
    QList<QPair<bool, TFwUpPeer>> completions;
    int grants = 0;

    void HandleBootpPkt(const TBootpPacket& p, const TFwUpBinding& b) override {
        packets << p;
        bindings << b;
    }
    void HandleTftpTransferComplete(bool ok, const TFwUpPeer& peer) override { completions.append({ok, peer}); }
    void HandleReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) override {
        reads << peer;
        if (peer.Ip != devIp_ || data.isEmpty()) return;
        stream = std::make_unique<OwnedBuffer>(data, offset);
        grant = true;
        ++grants;
    }
    void HandleTftpUdpRead(const QByteArray&, const TFwUpBinding&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&, int) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&, int) override { return false; }
    QString GetDevIp() const override { return devIp_; }
    bool GetbEnable() const override { return enabled_; }
    void SetbEnable(bool v) override { enabled_ = v; }

private:
    QString devIp_;
    bool enabled_;
};

}  // namespace kvtio::test
