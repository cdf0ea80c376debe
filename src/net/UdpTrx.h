#pragma once
// The transceiver of the network search: owns the device collection, runs the
// search over its UDP server and raises the new-device event for each module
// that answers. TTrx is the part that does not depend on the transport.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "net/Device.h"
#include "net/MultiOrderParse.h"
#include "net/UdpSvr.h"
#include "util/Task.h"

namespace kvtio {

inline const QString DefSearchWord = QStringLiteral("VAD-AR");
inline constexpr quint16 DefSearchPort = 48899;

// Search parameters handed to the transceiver. _iBindPort is filled with the
// search port and not used otherwise.
struct TrUdpTrxParam {
    QString _sSearchWord = DefSearchWord;
    quint16 _iSearchPort = DefSearchPort;
    quint16 _iBindPort = DefSearchPort;
};

using TNewDevEvent = std::function<void(TDevice* device)>;

class TTrx : public QObject {
    Q_OBJECT
public:
    explicit TTrx(QObject* owner = nullptr);
    ~TTrx() override;

    TDevices& Devices() { return FDevices; }
    const TDevices& Devices() const { return FDevices; }

    // Sends a text to one found module.
    virtual void DoSendStrToDev(TDevice* device, const QString& text) = 0;
    virtual void SendStrToDev(TDevice* device, const QString& text);
    // Sets the new-device event; a later call replaces the handler.
    virtual void RegisterOnNewDev(TNewDevEvent handler);

    // Empty when no device is selected (DbChecked), " [ MAC ]" for one,
    // " [ first MAC .. last MAC ]" for several, in collection order.
    QString GetDevsRowCaption() const;

protected:
    TDevices FDevices;
    TNewDevEvent FOnNewDev;
    std::unique_ptr<IParseSearch> FParseSearch;
};

class TUdpTrx : public TTrx {
    Q_OBJECT
public:
    // No devices, search word "VAD-AR", search port 48899, the UDP server
    // inactive and without log writer.
    explicit TUdpTrx(QObject* owner = nullptr);

    TUdpSvr* UdpSvr() const { return FUdpSvr; }

    TDevice* GetCurrentDev() const { return FCurrentDev; }
    void SetCurrentDev(TDevice* device) { FCurrentDev = device; }
    TDevices& GetDevices() { return FDevices; }
    // Forgets every found device (and the current one).
    void ClearDevices();

    // Takes the search word and port from param; nullptr changes nothing.
    void SetTrxParam(const TrUdpTrxParam* param);
    QString sSearchWord() const { return FsSearchWord; }
    // Also gives the transceiver a reply parser made for the new word.
    void SetSearchWord(const QString& word);
    quint16 iSearchPort() const { return FiSearchPort; }
    void SetSearchPort(quint16 port) { FiSearchPort = port; }

    bool GetIsActive() const;
    // Sets the server's Active; true when it then equals b.
    bool SetIsActive(bool b);

    // Broadcasts the search word on the search port from every local address.
    void Search();
    // What a search button does without a window: forget the devices, search,
    // and end after waitMs; the event loop handles the replies meanwhile (new
    // devices arrive through the new-device event). Replies after the wait
    // are still handled whenever the event loop runs.
    TTask<> SearchAndWait(int waitMs = 500);

    TRichEditCtrl* CreatLogCtrl(ILogPane* pane) { return FUdpSvr->CreatLogCtrl(pane); }

    // Sends the text back to the address and port the device answered from, on
    // the binding that received its answer.
    void DoSendStrToDev(TDevice* device, const QString& text) override;

    // A reply that makes a new device raises the new-device event.
    void PerformParseSearch(const QString& text, const TUdpBinding& binding);

private:
    void UdpRead(const QByteArray& data, const TUdpBinding& binding);

    TUdpSvr* FUdpSvr;
    TDevice* FCurrentDev = nullptr;
    QString FsSearchWord;
    quint16 FiSearchPort = DefSearchPort;
};

// The search port a text box holds: a whole number from 1 to 65535, else 48899.
quint16 SearchPortFromText(const QString& text);

}  // namespace kvtio
