#pragma once
// The command buttons above the parameter grid: restore default settings
// (cxButtonRestore), factory reset (cxButtonReset, EPSILON), restart
// (cxButtonRestart), clock synchronisation from the PC clock (cxButtonTiming)
// and the module's built-in web page (cxBtnWebpage), each shown as the model
// has it. Restore defaults and factory reset wipe the module's settings and
// ask first.
//
// One call installs them on the parameter page (above its grid):
//
//   InstallMaintenanceButtons(cxTabSheet2, session, productType);
//
// Their captions are named resource strings, set with the window's others.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

#include "config/Maintenance.h"

class QBoxLayout;
class QPushButton;
class QWidget;

namespace kvtio {

class TDeviceSession;
class TModbusRequest;

// The row of command buttons at the top of the parameter page (object name
// "RzToolbarParamCmd"), made on first use. Maintenance buttons go on its
// left, the configuration-file buttons on its right.
QBoxLayout* ParamCommandRow(QWidget* paramPage);

class TMaintenanceButtons : public QObject {
    Q_OBJECT
public:
    using TUrlOpener = std::function<bool(const QUrl&)>;
    using TConfirm = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

    TMaintenanceButtons(QWidget* paramPage, TDeviceSession* session, int productType);

    // What opens the web page (the desktop's default browser unless set).
    void setUrlOpener(TUrlOpener opener) { openUrl_ = std::move(opener); }
    // What asks before restore defaults and factory reset (a question box
    // unless set).
    void setConfirm(TConfirm confirm) { confirm_ = std::move(confirm); }

    QPushButton* button(TMaintCmd cmd) const;
    QPushButton* webPageButton() const { return web_; }

    // The click handlers: the request that went out (nullptr when the user
    // declined, the model lacks the command or the link refused it).
    TModbusRequest* cxButtonRestoreClick();
    TModbusRequest* cxButtonResetClick();
    TModbusRequest* cxButtonRestartClick();
    TModbusRequest* cxButtonTimingClick();
    // False when the module's address is no IPv4 address (nothing is opened).
    bool cxBtnWebpageClick();

    // Questions asked before the two commands that wipe settings.
    static QString confirmText(TMaintCmd cmd);

signals:
    // A command was handed to the session (it may still time out).
    void commandQueued(kvtio::TMaintCmd cmd, kvtio::TModbusRequest* request);

private:
    TModbusRequest* run(TMaintCmd cmd);

    QPointer<QWidget> page_;
    QPointer<TDeviceSession> session_;
    int productType_;
    QPushButton* restore_ = nullptr;
    QPushButton* reset_ = nullptr;
    QWidget* spacer_ = nullptr;
    QPushButton* restart_ = nullptr;
    QPushButton* timing_ = nullptr;
    QPushButton* web_ = nullptr;
    TUrlOpener openUrl_;
    TConfirm confirm_;
};

TMaintenanceButtons* InstallMaintenanceButtons(QWidget* paramPage, TDeviceSession* session, int productType);

}  // namespace kvtio
