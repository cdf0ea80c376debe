#pragma once
// The state model of a session: what the module was last seen to hold (grid
// rows by row name, header fields, lamps, switches, meters, logic
// instructions), when each value was last set, the progress of a read-all and
// the modules the id scan found, with the signals the window and the command
// line follow. Read answers are turned into these values here.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

#include "device/DataBind.h"
#include "device/Decode.h"
#include "device/DeviceState.h"
#include "device/IoLayout.h"
#include "device/RegisterMap.h"

namespace kvtio {

// One module that answered the device-id scan.
struct TScanRecord {
    int DevId = 0;
    QString DevName;
    bool operator==(const TScanRecord&) const = default;
};

class TSessionState : public QObject {
    Q_OBJECT
public:
    explicit TSessionState(QObject* parent = nullptr);

    // The rows, IO channels and logic instructions of one model.
    void setModel(std::shared_ptr<const TRegisterMap> map, const TIoLayout& layout);
    // Interface language of the label texts: 2052, 1033 or 0 (built-in English).
    void setLanguage(int lcid) { lang_ = lcid; }
    int language() const { return lang_; }

    // ---- values ---------------------------------------------------------------
    QString rowValue(const QString& row, int editor = 0) const;
    QStringList rowValues(const QString& row) const { return rows_.value(row).Texts; }
    QString header(THeaderField f) const { return header_.value(int(f)).Text; }
    bool lamp(int k) const;
    bool switchOn(int k) const;
    // Whether lamp k / switch k has been read from the module (or set by an
    // answered write) in this session.
    bool lampKnown(int k) const;
    bool switchKnown(int k) const;
    bool switchEnabled(int k) const;
    // Analog readings by key (voltage n, current n, temperature); has: read at
    // least once in this session.
    bool hasMeter(const TIoKey& key) const { return meters_.contains(key); }
    TMeterReading meter(const TIoKey& key) const { return meters_.value(key).Reading; }
    bool progressVisible() const { return progressVisible_; }
    int progress() const { return progress_; }
    const QList<TScanRecord>& scanList() const { return scanList_; }
    const TOrderedDict<TrLogicCmd>& logicDictionary() const { return logic_; }

    // ---- ages: how long ago a value was last set (nullopt: never) --------------
    std::optional<qint64> rowAgeMs(const QString& row) const;
    std::optional<qint64> headerAgeMs(THeaderField f) const;
    // Lamps, switches and meters.
    std::optional<qint64> ioAgeMs(const TIoKey& key) const;

    // ---- changes ----------------------------------------------------------------
    // An answered read: its value bytes shown where the request's kind and
    // row say (header fields, grid rows, IO panel, logic and report blocks).
    void showRead(const TDataBind& request, const QByteArray& value);
    void setRowValue(const QString& row, int editor, const QString& text);
    void setHeader(THeaderField field, const QString& text);
    void setLamp(int k, bool on);
    void setSwitch(int k, bool on);
    void setSwitchEnabled(int k, bool enabled);
    void setMeter(const TIoKey& key, uint16_t raw);
    void setProgress(bool visible, int value);
    void clearScanList() { scanList_.clear(); }
    // A module the scan found (the scan count follows); false when it is
    // the one found last.
    bool addScanRecord(const TScanRecord& record);

signals:
    void rowValueChanged(const QString& row, int editor, const QString& text);
    void headerChanged(kvtio::THeaderField field, const QString& text);
    void lampChanged(int k, bool on);
    void switchChanged(int k, bool on);
    void switchEnabledChanged(int k, bool enabled);
    void meterChanged(const kvtio::TIoKey& key, double value, const QString& text);
    void progressChanged(bool visible, int value);
    void scanDeviceAdded(int id, const QString& name);
    void logicCmdReceived(quint16 startAddr, const kvtio::TrLogicCmd& cmd);
    void reportReceived(quint16 startAddr, const QByteArray& value);
    void reportDeltaAIReceived(quint16 startAddr, const QByteArray& value);
    // A read of the TCP port row or block gave the module's port.
    void tcpPortRead(quint16 port);

private:
    struct Row {
        QStringList Texts;
        qint64 At = -1;  // when last set (ms on the session's clock), -1: never
    };
    struct Text {
        QString Text;
        qint64 At = -1;
    };
    struct Meter {
        TMeterReading Reading;
        qint64 At = -1;
    };
    std::optional<qint64> ageOf(qint64 at) const;
    void updateDI(const QByteArray& v);
    void updateDO(const QByteArray& v);
    void updateAI(uint16_t startAddr, const QByteArray& v);

    QElapsedTimer clock_;
    std::shared_ptr<const TRegisterMap> map_;
    TIoLayout layout_;
    int lang_ = LangChinese;
    QHash<QString, Row> rows_;
    QHash<int, Text> header_;
    std::array<bool, 8> lamps_{};
    std::array<bool, 16> switches_{};
    std::array<qint64, 8> lampsAt_{};
    std::array<qint64, 16> switchesAt_{};
    std::array<bool, 16> switchEnabled_{};
    QHash<TIoKey, Meter> meters_;
    TOrderedDict<TrLogicCmd> logic_;
    bool progressVisible_ = false;
    int progress_ = 0;
    QList<TScanRecord> scanList_;
};

}  // namespace kvtio
