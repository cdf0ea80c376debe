#pragma once
// The main window: serial and network operating modes, the serial settings
// bar, device-id entry and scan, the read button with its progress, automatic
// refresh, the two pages ("数据操控" with the IO panel, "参数配置" with the
// parameter grid), the raw-send tool and the log pane.
//
// The window is a thin layer: the device session (engine) holds every rule;
// the window maps the session's state onto controls and user actions onto
// session calls. Object names are the control names the rest of the program
// (translation table, tests) knows them by.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <memory>

#include "device/DeviceSession.h"
#include "device/IoLayout.h"
#include "device/RegisterMap.h"
#include "i18n/TranslationStore.h"
#include "ui/mainwindow/FrmSelect.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QGridLayout;
class QTabWidget;
class QStandardItemModel;
class QToolBar;
class QToolButton;
class QWidget;

namespace kvtio {

class Led;
class LogPaneWidget;
class Meter120;
class ParamGrid;
class TFrmSelect;
class Thermometer;
class ToggleSwitch;
class TLanguageChooser;
class TLanguageMenu;
class TParamConfigArea;
class TLayoutStore;
class TModulesPage;
class TTrendTab;
class TStatusPanel;
class TRichEditCtrl;
class TLogDecoder;
class TIoRecorder;

// What a demo run hands to the window: the simulated module's links.
struct TDemoLink {
    QString PortPath;   // the simulator's pseudo terminal
    QString TcpHost;    // 127.0.0.1
    quint16 TcpPort = 0;
    int DeviceId = 1;
};

// Puts action on a button that carries one action at a time (the action
// before it leaves the button, which would otherwise show a menu arrow).
void SetButtonAction(QToolButton* button, QAction* action);

class TFrmMain : public QMainWindow, public ITranslationListener {
    Q_OBJECT
public:
    // Creation (FormCreate): controls, log writers, layout store; counts the
    // running copies last.
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // The product selection window shown when no model is stored (not owned).
    void setFrmSelect(TFrmSelect* w) { frmSelect_ = w; }
    TFrmSelect* frmSelect() const { return frmSelect_; }

    // The show sequence, run once before the window first appears: asks for
    // the model when none is stored, sets up the model's panels and rows, the
    // caption and the log pane. False when the selection window ended the
    // program (nothing is shown then).
    bool FormShow();
    bool shownOnce() const { return formShown_; }

    // A demo run: model, transducers and links of the simulator (the stored
    // model is put back by the program's end). Call before FormShow().
    void setDemo(int model, const std::array<bool, 4>& eletric, const std::array<bool, 4>& voltage,
                 const TDemoLink& link);
    bool demoMode() const { return demoMode_; }

    // Re-selection closes the window and asks for a new start of the program
    // with these arguments once the settings are saved (the program's end does
    // it). The arguments of this run: a demo keeps running as a demo.
    void setRestartArguments(const QStringList& args) { restartArgs_ = args; }
    bool restartRequested() const { return restartRequested_; }
    QStringList restartArguments() const { return pendingRestart_; }

    int productType() const { return productType_; }
    const TSensorFlags& sensors() const { return sensors_; }
    int runningCopies() const { return runningCopies_; }
    // The count taken at creation, replaced (tests that run beside copies of
    // themselves).
    void setRunningCopies(int n) { runningCopies_ = n; }
    // Whether this run writes the language file and the layout at exit.
    bool soleCopy() const { return runningCopies_ == 1; }
    TLayoutStore* layoutStore() const { return layout_.get(); }
    LogPaneWidget* logPane() const { return cxRichEditLog_; }
    TRichEditCtrl* mainLog() const { return session_->mainLog(); }
    // The session with the module: every rule of the device path is its.
    TDeviceSession* session() const { return session_.get(); }
    bool serialMode() const { return serialMode_; }
    bool logShown() const;
    int logWidth() const;
    int rememberedLogWidth() const { return rememberedLogWidth_; }

    // The language of the window: the store prepared from "Language.ini" and
    // the language stored in "Cfg.ini" (or the system's) chosen at creation.
    TLanguageChooser* language() const { return language_.get(); }
    // Every caption of the window set from the current resource strings.
    void TranslationChanged() override;

    // One module of the network device list (the search adds what it finds;
    // a demo its simulator).
    void addNetworkDevice(const QString& ip, int devId, const QString& name, const QString& mac);

    // ---- actions (public: the keyboard, the tool bar and tests reach the same paths)
    void ActionUseUartExecute();
    void ActionUseTcpExecute();
    void actionTab1Execute();
    void actionTab2Execute();
    // The Modules page (many modules at once).
    void actionTab3Execute();
    TModulesPage* modulesPage() const { return modulesPage_; }
    // The Trend page (its own tab once the model is set up; Ctrl+4).
    TTrendTab* trendTab() const { return trendTab_; }
    void actionTrendExecute();
    // The status bar's link, module, read, refresh and counters.
    TStatusPanel* statusPanel() const { return statusPanel_; }
    // The two log actions sharing one button.
    void hideLogExecute();
    void showLogExecute();
    // "选择产品类型": code 0, close, start again.
    void dxBarLargeButton3Click();
    // The log tool bar's spacer rule: the spacer before the clear button takes
    // the free width, at least 5 pixels.
    void layoutLogToolBar();
    static int LogSpacerWidth(int barWidth, int sendButtonWidth, int helpButtonWidth, int firstSpacerWidth);
    // Writes the raw-send help text.
    void cxButton1Click();
    // "清空": both panes.
    void clearPanes();
    // Serial port, scan, read, refresh, outputs, raw send.
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void ActionUartSearchExecute();
    void ActionUartStopExecute();
    void dxBarLargeButtonQueryClick();
    void dxToggleSwitch1Click(bool on);
    void AbToggleSwitch1MouseDown(int tag);
    void cxButtonSendHexClick();
    void cxButtonSendAddCRCClick();

    // ---- decoded frames in the log and the IO record (FrmMainLogRecord.cpp)
    // The log's switch: each Modbus frame in words under its bytes (kept in
    // the settings).
    void setLogDecode(bool on);
    bool logDecode() const;
    // The record button: on asks for a CSV file and starts; off stops.
    void recordExecute(bool on);
    // Records the IO to path, one row per poll; false when the file cannot be
    // written (a message box, not waited for, says why).
    bool startRecording(const QString& path);
    void stopRecording();
    TIoRecorder* recorder() const { return recorder_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildToolBars();
    void buildCentral();
    QWidget* buildLogGroup();
    QWidget* buildIoPage();
    void buildInstruments();
    QWidget* buildParamPage();
    void restoreLayout();
    void storeLayout();
    void applyModel();
    void applyIoLayout(const TIoLayout& io);
    void applyGrid();
    void titleOutputPanels();
    // Honest values: what the last read did not confirm is greyed with a
    // tooltip saying since when and why (reasonKey: a status text key), until
    // read again.
    void markStale(bool grid, bool io, bool header, const char* reasonKey, const TDataBind* only = nullptr);
    void markFresh(const TDataBind& answered);
    void setWidgetStale(QWidget* w, bool stale, const QString& tip);
    void setTabOrder();
    void updateCountLabel();
    void refreshPortList();
    void setModeControls(bool serial);
    void fitToScreen();
    void settleLayouts();
    void connectSession();
    void setUartSwitch(bool open);
    void setScanButton(bool running);
    // The network device box as the session needs it: the chosen address and
    // the list behind it.
    void syncNetworkBox();
    // A tab chosen (by the user, a shortcut or the page switch): the page
    // switch and the page actions follow.
    void pageShown(int index);
    // The Modules page's tab (the last).
    int modulesTab() const;
    // The log's decode switch and the record button, their texts.
    void setUpLogDecode();
    void setUpRecording();
    void retranslateLogRecord();
    // A message box in the window's language, not waited for.
    void showRecordProblem(const QString& text);

    // ---- settings and state ------------------------------------------------
    std::unique_ptr<TLayoutStore> layout_;
    std::unique_ptr<TDeviceSession> session_;
    std::unique_ptr<TLanguageChooser> language_;
    TLanguageMenu* langMenu_ = nullptr;
    QPointer<TFrmSelect> frmSelect_;
    QStringList restartArgs_;
    QStringList pendingRestart_;
    bool restartRequested_ = false;
    TDemoLink demo_;
    bool demoMode_ = false;
    bool formShown_ = false;
    bool restarting_ = false;
    bool fitted_ = false;
    int productType_ = 0;
    TSensorFlags sensors_;
    TIoLayout io_;
    int runningCopies_ = 0;
    bool serialMode_ = true;
    int rememberedLogWidth_ = 0;
    int storedLogWidth_ = 0;
    int refreshIntervalMs_ = 1000;

    // ---- actions -----------------------------------------------------------
    QAction* ActionUseUart_ = nullptr;
    QAction* ActionUseTcp_ = nullptr;
    QAction* ActionUartOpen_ = nullptr;
    QAction* ActionUartClose_ = nullptr;
    QAction* ActionUartSearch_ = nullptr;
    QAction* ActionUartStop_ = nullptr;
    QAction* actionTab1_ = nullptr;
    QAction* actionTab2_ = nullptr;
    QAction* actionTab3_ = nullptr;
    QAction* ActionShowLog_ = nullptr;  // caption "隐藏Log": hides the pane
    QAction* ActionHideLog_ = nullptr;  // caption "显示Log": shows it again
    QAction* actionQuery_ = nullptr;
    QAction* actionSelect_ = nullptr;
    QAction* actionQuit_ = nullptr;
    QAction* actionRefresh_ = nullptr;

    // ---- tool bars ---------------------------------------------------------
    QToolBar* barOperate_ = nullptr;
    QToolBar* barUart_ = nullptr;
    QToolBar* barDevice_ = nullptr;
    QComboBox* dxBarComboCommName_ = nullptr;
    QComboBox* dxBarComboBaud_ = nullptr;
    QComboBox* dxBarComboParity_ = nullptr;
    QComboBox* dxBarComboByteSize_ = nullptr;
    QComboBox* dxBarComboStopBits_ = nullptr;
    QComboBox* dxBarComboFC_ = nullptr;
    QToolButton* dxBarLargeButtonUartSwitch_ = nullptr;
    QWidget* cxBarEditItem3_ = nullptr;
    QLabel* cxLabel2_ = nullptr;
    QLineEdit* cxTextEditUart_ = nullptr;
    QComboBox* cxLookupUartSearch_ = nullptr;
    QToolButton* dxBarButtonUartSearch_ = nullptr;
    QLabel* cxLabelSearchCount_ = nullptr;
    QLabel* cxLabel7_ = nullptr;
    QWidget* netItem_ = nullptr;
    QComboBox* cxLookupUDPSearch_ = nullptr;
    QLineEdit* dxBarEditTcpSPort_ = nullptr;
    QToolButton* dxBarLargeButtonQuery_ = nullptr;
    QToolButton* dxBarLargeButton3_ = nullptr;
    QCheckBox* dxToggleSwitch1_ = nullptr;
    QToolButton* cxButtonchangepage_ = nullptr;
    QToolButton* modulesButton_ = nullptr;
    QToolButton* logSwitchButton_ = nullptr;
    QAction* operateStretch_ = nullptr;
    QProgressBar* cxProgressBar1_ = nullptr;
    QStandardItemModel* ClientDataSet1_ = nullptr;
    QStandardItemModel* ClientDataSet2_ = nullptr;

    // ---- central -----------------------------------------------------------
    QSplitter* mainSplitter_ = nullptr;
    QGroupBox* cxGroupBox3_ = nullptr;
    QLabel* cxLabel3_ = nullptr;
    QLabel* cxLabel1_ = nullptr;
    QLabel* cxLabel6_ = nullptr;
    QLabel* cxLabel24_ = nullptr;
    QLabel* cxLabelDateTime_ = nullptr;
    QTabWidget* cxPageControl1_ = nullptr;
    QGridLayout* ioGrid_ = nullptr;          // the IO page's panels
    QWidget* paramContent_ = nullptr;        // the parameter page's scrolled content
    QSplitter* paramSplitter_ = nullptr;     // grid above the logic rows and report area
    QWidget* cxTabSheet1_ = nullptr;
    QWidget* cxTabSheet2_ = nullptr;
    TModulesPage* modulesPage_ = nullptr;
    TTrendTab* trendTab_ = nullptr;
    QAction* actionTrend_ = nullptr;
    TStatusPanel* statusPanel_ = nullptr;
    std::array<QGroupBox*, 6> RzPanel_{};
    std::array<Led*, 8> AbLED_{};
    std::array<ToggleSwitch*, 16> AbToggleSwitch_{};
    std::array<Meter120*, 8> Ab120Meter_{};
    Thermometer* AbThermometer3_ = nullptr;
    Thermometer* AbThermometer4_ = nullptr;
    QGroupBox* cxGroupBoxGridParam_ = nullptr;
    ParamGrid* cxVerticalGridParams_ = nullptr;
    // The report area and the logic instruction rows below the grid, built
    // for the model by the show sequence.
    TParamConfigArea* configArea_ = nullptr;

    // ---- log group ---------------------------------------------------------
    QGroupBox* cxGroupBoxLog_ = nullptr;
    LogPaneWidget* cxRichEditLog_ = nullptr;
    QPlainTextEdit* cxRichEditSend_ = nullptr;
    QComboBox* logKindFilter_ = nullptr;
    QLineEdit* logTextFilter_ = nullptr;
    QToolBar* logToolBar_ = nullptr;
    QPushButton* cxButtonSendHex_ = nullptr;
    QPushButton* cxButtonSendAddCRC_ = nullptr;
    QPushButton* cxButton1_ = nullptr;
    QPushButton* cxButton5_ = nullptr;
    QWidget* RzSpacer1_ = nullptr;  // between the send buttons and the help button
    QWidget* RzSpacer3_ = nullptr;  // before the clear button: takes the free width

    // ---- decoded frames and the IO record ------------------------------------
    TLogDecoder* logDecoder_ = nullptr;
    QAction* actionLogDecode_ = nullptr;
    QToolButton* logDecodeButton_ = nullptr;
    TIoRecorder* recorder_ = nullptr;
    QAction* actionRecord_ = nullptr;
};

}  // namespace kvtio
