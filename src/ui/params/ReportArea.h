#pragma once
// The report area of the parameter page: the group box "主动上报参数" inside
// the scroll box cxScrollBox2, with the enable boxes, the temperature panel and
// one panel per analog channel and sensor kind. It maps the report codecs'
// state onto the controls and back: user actions send their writes through the
// session, the session's report read-backs set the controls, and the enabled
// states follow every change and every read-back.

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <array>

#include "config/Report.h"
#include "device/RegisterMap.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kvtio {

class TDeviceSession;

class TReportArea : public QScrollArea {
    Q_OBJECT
public:
    // The model and sensors decide which controls exist; writes go through
    // session, and its report read-backs are shown here.
    TReportArea(TDeviceSession* session, int productType, const TSensorFlags& sensors,
                QWidget* parent = nullptr);

    int productType() const { return productType_; }
    // Whether the model has report settings at all (all but 18 and 20).
    bool hasReport() const;
    // What the controls show now.
    TReportState state() const;

    // The read-backs (the session's report signals call these).
    void ShowReport(quint16 startAddr, const QByteArray& data);
    void ShowReportDeltaAI(quint16 startAddr, const QByteArray& data);

    // Captions of the current language (the main window's translation pass
    // sets the same texts by control name).
    void TranslationChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One set of report controls: the temperature, or one kind of one channel.
    struct TSetCtl {
        QGroupBox* group = nullptr;  // the enable box's group box
        QCheckBox* enable = nullptr;
        QWidget* panel = nullptr;
        QRadioButton* rbChange = nullptr;
        QRadioButton* rbRange = nullptr;
        QRadioButton* rbIn = nullptr;
        QRadioButton* rbOut = nullptr;
        QRadioButton* rbTimed = nullptr;  // "定时上报", never shown
        QButtonGroup* typeGroup = nullptr;
        QButtonGroup* triggerGroup = nullptr;
        QLineEdit* change = nullptr;
        QLineEdit* lowest = nullptr;
        QLineEdit* highest = nullptr;
    };
    enum class TEditRole { Lowest, Highest, Change };
    struct TEditInfo {
        int Channel = 0;  // 0: the temperature
        TReportKind Kind = TReportKind::Voltage;
        TEditRole Role = TEditRole::Change;
    };

    void build();
    void buildSet(TSetCtl& c, int channel, TReportKind kind, QWidget* parent);
    void applyVisibility();
    TSetCtl& ctl(int channel, TReportKind kind);
    const TSetCtl& ctl(int channel, TReportKind kind) const;
    TReportSet collectSet(const TSetCtl& c, bool enabled) const;
    void pushSet(TSetCtl& c, const TReportSet& before, const TReportSet& after);
    void pushState(const TReportState& before, const TReportState& after);
    static void setEnables(TSetCtl& c, const TReportEnables& e);
    void applyAllTypeRules(const TReportState& st);
    static void setTrigger(TSetCtl& c, TReportTrigger t);

    // User actions.
    void enableClicked(int channel, TReportKind kind);
    void typeClicked(int channel, TReportKind kind, TReportType type);
    void rangeAction(int channel, bool write);
    void changeAction(int channel, TReportKind kind, bool write);
    void writeEnable(TReportSwitch which, bool on);
    void send(std::function<TEncoded(uint8_t)> make);

    QPointer<TDeviceSession> session_;
    int productType_;
    TSensorFlags sensors_;
    QGroupBox* cxGroupBoxReportParam_ = nullptr;
    QGroupBox* doGroup_ = nullptr;
    QGroupBox* diGroup_ = nullptr;
    QCheckBox* doBox_ = nullptr;
    QCheckBox* diBox_ = nullptr;
    TSetCtl temp_;
    std::array<TSetCtl, 4> cur_;
    std::array<TSetCtl, 4> volt_;
    QHash<QObject*, TEditInfo> edits_;
};

}  // namespace kvtio
