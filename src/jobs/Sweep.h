#pragma once
// Commissioning a serial line whose settings were forgotten.
//
// The sweep tries each line setting (baud rate x parity, 8 data bits, 1 stop
// bit) and, at each, asks every device id of a range for its name with the
// device-id scan's own probe (the name block of the model's map). A module
// that answers, with its name or with an exception reply, is found at that
// setting. A probe whose reply comes back garbled (bytes that form no frame
// with a valid CRC) is asked again; an id that gives nothing but garbled
// replies is a possible duplicate address: two modules answering at once.
//
// Garbled replies alone do not make a duplicate: at a wrong line setting, or
// on a noisy line, they come back at every id. A setting is taken for a
// garbled line instead when no id of it stayed clean silent (a control id
// outside the range is asked when the range itself has none) or when more than
// half of the ids asked there were garbled; its garbled ids are not flagged.
//
// set-address gives the one answering module a new address and confirms it
// by reading the address row at the new address.
//
// Both run as tasks on the event loop (no nested event loop): the window can
// run them as the command line does.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

#include "transport/SerialSettings.h"
#include "util/Task.h"

namespace kvtio {

class TDeviceSession;
class TModbusMaster;
class TRegisterMap;
class ILogPane;
class TRtuLink;
class TSerialTransport;
struct TSessionContext;

struct TLineSetting {
    quint32 Baud = 9600;
    TParity Parity = TParity::None;
    bool operator==(const TLineSetting& o) const { return Baud == o.Baud && Parity == o.Parity; }
};
// "none", "even", "odd", "mark", "space".
QString ParityWord(TParity p);
// A parity by its word (letter case aside; n, e, o as well); nullopt otherwise.
std::optional<TParity> ParityFromWord(const QString& word);
// "9600,19200": every rate from 300 to 4000000, in the order given, each once.
std::optional<QList<quint32>> ParseBaudList(const QString& text);
// "none,even,odd": parities in the order given, each once.
std::optional<QList<TParity>> ParseParityList(const QString& text);
QList<quint32> DefaultSweepBauds();  // 9600 19200 38400 57600 115200 4800 2400 1200
QList<TParity> DefaultSweepParities();  // none even odd

// What one probe brought.
enum class TProbeResult {
    Silent,     // nothing came back within the wait
    Answered,   // a reply of the probed id with a valid CRC (its name)
    Exception,  // the probed id's exception reply: a module is there all the same
    Garbled     // bytes came back that formed no valid reply of the probed id
};

// How the garbled ids of one setting are to be read.
enum class TGarbledVerdict {
    None,          // no id of the setting was garbled
    Duplicates,    // the garbled ids stand out against clean silent ones
    GarbledLine    // garbled everywhere (or mostly): a wrong setting or noise
};
// garbled: ids garbled on every probe; silent: ids that stayed silent;
// answered: ids whose module answered.
TGarbledVerdict ReadGarbledIds(int garbled, int silent, int answered);

struct TSweepFinding {
    TLineSetting Setting;
    int Id = 0;
    QString Name;             // the module's name (empty after an exception reply)
    bool Duplicate = false;   // garbled replies only: possibly two modules at this id
    int ExceptionCode = 0;    // the exception code when the module answered with one
};

struct TSweepOptions {
    QString Port;
    QList<quint32> Bauds = DefaultSweepBauds();
    QList<TParity> Parities = DefaultSweepParities();
    QList<int> Ids;           // empty: 1 to 253
    int ProductType = 0;      // whose name probe is sent (0: the first model's)
    int Tries = 3;            // probes of an id whose reply was garbled
    int WaitMs = 0;           // a probe's wait for its reply; 0: from the baud rate
};

// The wait for a probe's reply at a baud rate: the request and the longest
// reply on the wire (11 bits a byte), the read interval that ends a burst,
// and room for the module's turnaround.
int SweepProbeWaitMs(quint32 baud);

struct TSweepReport {
    QList<TSweepFinding> Found;          // in the order found
    QList<TLineSetting> GarbledLines;    // settings with garbled replies everywhere
    QList<TLineSetting> Probed;          // the settings the sweep worked on
    QStringList Warnings;                // line settings the port could not be opened at
    QStringList Refused;                 // settings the port did not take ("parity Even"), each once
    int Probes = 0;                      // probes sent
    bool Stopped = false;                // stop() ended it early
    bool Covered = false;                // every id asked was found
};

class TSweep : public QObject {
    Q_OBJECT
public:
    explicit TSweep(TSweepOptions options, QObject* parent = nullptr);
    ~TSweep() override;

    // Runs the sweep; once over, report() holds the outcome.
    TTask<TSweepReport> run();
    // Ends the sweep after the probe under way.
    void stop() { stopAsked_ = true; }

    // The line's events and traffic go to this pane too (-v).
    void setLogPane(ILogPane* pane);

signals:
    // A setting is being worked on (index among count).
    void settingStarted(const kvtio::TLineSetting& setting, int index, int count);
    // One probe went out and ended.
    void probed(const kvtio::TLineSetting& setting, int id, kvtio::TProbeResult result);
    void found(const kvtio::TSweepFinding& finding);

private:
    struct TIdOutcome {
        TProbeResult Result = TProbeResult::Silent;
        QString Name;
        int ExceptionCode = 0;
    };
    TTask<TIdOutcome> probe(const TLineSetting& setting, int id);
    TTask<TIdOutcome> probeId(const TLineSetting& setting, int id);
    bool openAt(const TLineSetting& setting, TSweepReport& report);

    TSweepOptions o_;
    std::unique_ptr<TSessionContext> ctx_;
    std::unique_ptr<TRegisterMap> map_;
    TSerialTransport* transport_ = nullptr;  // owned by link_
    std::unique_ptr<TRtuLink> link_;
    std::unique_ptr<TModbusMaster> master_;
    bool stopAsked_ = false;
};

// ---- set-address ----------------------------------------------------------------

enum class TSetAddressStatus {
    Confirmed,    // echoed, and the module answers at the new address with it
    Refused,      // the module answered the write with an exception
    NoAnswer,     // no echo of the write
    NotConfirmed  // echoed, but the read at the new address did not give it back
};
QString SetAddressStatusWord(TSetAddressStatus s);

struct TSetAddressResult {
    TSetAddressStatus Status = TSetAddressStatus::NoAnswer;
    int OldId = 0;
    int NewId = 0;
    int ExceptionCode = 0;   // Refused: the exception code
    int ReadBack = -1;       // the address the module gave at the new id (-1: none)
    QString Why;             // NotConfirmed: what the read at the new id brought
};

// Whether id may be given to a module (1 to 253).
bool IsAssignableAddress(int id);

// Writes the model's module-address row of the session's module (its current
// device id) and reads it back at the new address. The session's link must be
// up; the session's device id is the new one afterwards when confirmed.
TTask<TSetAddressResult> SetModuleAddress(TDeviceSession& session, int newId);

}  // namespace kvtio
