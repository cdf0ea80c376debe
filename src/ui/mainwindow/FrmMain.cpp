#include "ui/mainwindow/FrmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QScrollArea>
#include <QTabWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Version.h"
#include "app/AppSettings.h"
#include "device/ModelProfile.h"
#include "i18n/CaptionTable.h"
#include "config/ConfigFile.h"
#include "i18n/LanguageChooser.h"
#include "i18n/ResStrings.h"
#include "log/RichEditCtrl.h"
#include "settings/AppPaths.h"
#include "settings/LayoutStore.h"
#include "transport/SerialSettings.h"
#include "ui/instruments/AnalogInstrument.h"
#include "ui/language/CaptionApplier.h"
#include "ui/mainwindow/ControlNames.h"
#include "ui/params/ConfigArea.h"
#include "ui/configfiles/ConfigFileButtons.h"
#include "ui/mainwindow/FlowLayout.h"
#include "ui/mainwindow/FrmSelect.h"
#include "ui/grid/GridWrites.h"
#include "ui/language/LanguageMenu.h"
#include "ui/instruments/Led.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/params/MaintenanceButtons.h"
#include "ui/instruments/Meter120.h"
#include "ui/grid/ParamGrid.h"
#include "ui/mainwindow/SearchPanel.h"
#include "ui/mainwindow/StatusPanel.h"
#include "ui/modules/ModulesPage.h"
#include "ui/modules/ModulesText.h"
#include "ui/trend/TrendTab.h"
#include "ui/upgrade/UpgradeButtons.h"
#include "ui/grid/ParamGridLayout.h"
#include "ui/mainwindow/LookupComboBox.h"
#include "ui/instruments/Thermometer.h"
#include "ui/instruments/ToggleSwitch.h"
#include "ui/mainwindow/UiText.h"

namespace kvtio {

namespace {

const QStringList kBaudRates = {QStringLiteral("300"),   QStringLiteral("600"),   QStringLiteral("1200"),
                                QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
                                QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400"),
                                QStringLiteral("43000"), QStringLiteral("56000"), QStringLiteral("57600"),
                                QStringLiteral("115200"), QStringLiteral("230400")};

QAction* makeAction(QObject* parent, const char* name, const QString& caption) {
    auto* a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QLabel* barLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setContentsMargins(5, 0, 2, 0);
    return l;
}

QComboBox* barCombo(QWidget* parent, const char* name, bool editable, int minChars) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(minChars);
    return c;
}

// The port box lists the system's ports each time it drops down and keeps a
// typed path (pseudo terminals are never listed).
class TPortCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override {
        if (beforePopup) beforePopup();
        QComboBox::showPopup();
    }
};

// A combo box whose drop-down shows every column of its model as a table.
QComboBox* lookupBox(QWidget* parent, const char* name, QStandardItemModel* model, bool editable) {
    auto* c = new TLookupComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setModel(model);
    auto* view = new QTableView(c);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setShowGrid(false);
    c->setView(view);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(editable ? 14 : 6);
    return c;
}

}  // namespace

void SetButtonAction(QToolButton* button, QAction* action) {
    for (QAction* a : button->actions())
        if (a != action) button->removeAction(a);
    button->setDefaultAction(action);
}

// ---------------------------------------------------------------------------
// Creation

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("KVT"));

    ClientDataSet1_ = new QStandardItemModel(0, 2, this);
    ClientDataSet1_->setObjectName(QStringLiteral("ClientDataSet1"));
    ClientDataSet1_->setHorizontalHeaderLabels({QStringLiteral("DevID"), QStringLiteral("DevName")});
    ClientDataSet2_ = new QStandardItemModel(0, 4, this);
    ClientDataSet2_->setObjectName(QStringLiteral("ClientDataSet2"));
    ClientDataSet2_->setHorizontalHeaderLabels(
        {QStringLiteral("DevIP"), QStringLiteral("DevName"), QStringLiteral("DevMAC"), QStringLiteral("DevID")});

    buildActions();
    buildToolBars();
    buildCentral();

    cxProgressBar1_ = new QProgressBar(this);
    cxProgressBar1_->setObjectName(QStringLiteral("cxProgressBar1"));
    cxProgressBar1_->setRange(0, 100);
    cxProgressBar1_->setMaximumWidth(320);
    cxProgressBar1_->hide();
    statusBar()->addPermanentWidget(cxProgressBar1_);

    // The session with its serial link and TCP connection; its log writers
    // (heads with kind, source and time; hexadecimal data) append to the pane.
    session_ = std::make_unique<TDeviceSession>(cxRichEditLog_);
    session_->context() = AppSettings().IniOpt.Session;
    session_->link()->setLineUser(lmModbus);
    session_->link()->setSerialMode(true);
    connectSession();
    setUpLogDecode();
    setUpRecording();
    // The Modules page takes the search's and the scan's lists and the serial
    // bar's settings, read when a job starts.
    modulesPage_->setSearchList(ClientDataSet2_, [this] { return session_->context().NetPort; });
    modulesPage_->setScanList(ClientDataSet1_, [this] { return dxBarComboCommName_->currentText().trimmed(); });
    modulesPage_->setLinkOptions([this] {
        TModuleLinkOptions o;
        bool ok = false;
        o.Baud = dxBarComboBaud_->currentText().trimmed().toUInt(&ok);
        if (!ok) o.Baud = 115200;
        o.Parity = ParityFromStr(dxBarComboParity_->currentText());
        o.ByteSize = ByteSizeFromStr(dxBarComboByteSize_->currentText());
        o.StopBits = StopBitsFromStr(dxBarComboStopBits_->currentText());
        o.DefaultModel = productType_;
        o.DefaultSensors = SensorLetters(sensors_);
        o.DelaySendMs = session_->context().DelaySendMs;
        const TLanguage* lang = language_ ? language_->GetCurrentLanguage() : nullptr;
        o.Language = lang ? lang->LocaleId : 0;
        return o;
    });
    const QString hint = TakeConfigPathHint();
    if (!hint.isEmpty()) session_->mainLog()->AddHint(hint);

    // Serial mode at start: device-id edit shown, list box hidden, network
    // box hidden.
    setModeControls(true);
    cxTextEditUart_->show();
    cxLookupUartSearch_->hide();

    layout_ = std::make_unique<TLayoutStore>(QStringLiteral("KvtIO"));
    restoreLayout();
    session_->reader()->setRefreshInterval(refreshIntervalMs_);

    // The language: "Language.ini" prepared (created from the shipped
    // translation when missing), the stored language chosen.
    language_ = std::make_unique<TLanguageChooser>(&AppSettings().IniSys);
    language_->Store().AddListener(this);
    langMenu_ = new TLanguageMenu(language_.get(), this);
    langMenu_->setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    QToolButton* langButton = langMenu_->createButton(barOperate_);
    langButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barOperate_->insertWidget(operateStretch_, langButton);
    langMenu_->prepareAndApplyStored();

    // A size that fits a 1280 x 800 screen with its panel (again once the
    // model's panels are known).
    resize(1240, 740);
    setTabOrder();

    // Last: how many copies run decides what this copy writes at exit.
    runningCopies_ = CountRunningCopies();
}

TFrmMain::~TFrmMain() {
    language_->Store().RemoveListener(this);
    // Nothing the session still does may reach controls being destroyed.
    session_->disconnect(this);
    session_->link()->disconnect(this);
    session_->state()->disconnect(this);
    session_->reader()->disconnect(this);
    storeLayout();
    layout_->save();
}

void TFrmMain::buildActions() {
    ActionUseUart_ = makeAction(this, "ActionUseUart", QStringLiteral("通过串口操作"));
    ActionUseTcp_ = makeAction(this, "ActionUseTcp", QStringLiteral("通过网络操作"));
    ActionUseUart_->setCheckable(true);
    ActionUseTcp_->setCheckable(true);
    ActionUseUart_->setChecked(true);
    ActionUseUart_->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    ActionUseTcp_->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    connect(ActionUseUart_, &QAction::triggered, this, [this] { ActionUseUartExecute(); });
    connect(ActionUseTcp_, &QAction::triggered, this, [this] { ActionUseTcpExecute(); });

    ActionUartOpen_ = makeAction(this, "ActionUartOpen", QStringLiteral("打开串口"));
    ActionUartClose_ = makeAction(this, "ActionUartClose", QStringLiteral("关闭串口"));
    ActionUartOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActionUartClose_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ActionUartOpen_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ActionUartClose_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    ActionUartSearch_ = makeAction(this, "ActionUartSearch", QStringLiteral("搜索"));
    ActionUartStop_ = makeAction(this, "ActionUartStop", QStringLiteral("停止"));
    ActionUartSearch_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ActionUartStop_->setShortcut(QKeySequence(Qt::Key_Escape));
    ActionUartSearch_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ActionUartStop_->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));

    actionTab1_ = makeAction(this, "actionTab1", QStringLiteral("切换到”IO控制“"));
    actionTab2_ = makeAction(this, "actionTab2", QStringLiteral("切换到”参数配置“"));
    actionTab1_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    actionTab2_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    connect(actionTab1_, &QAction::triggered, this, [this] { actionTab1Execute(); });
    connect(actionTab2_, &QAction::triggered, this, [this] { actionTab2Execute(); });
    actionTab3_ = makeAction(this, "actionTab3", QStringLiteral("模块"));
    actionTab3_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_3));
    actionTab3_->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    connect(actionTab3_, &QAction::triggered, this, [this] { actionTab3Execute(); });
    actionTrend_ = makeAction(this, "actionTrend", QStringLiteral("趋势"));
    actionTrend_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_4));
    connect(actionTrend_, &QAction::triggered, this, [this] { actionTrendExecute(); });

    // Named as the translation table knows them: the action captioned "隐藏Log"
    // is ActionShowLog, the one captioned "显示Log" is ActionHideLog.
    ActionShowLog_ = makeAction(this, "ActionShowLog", QStringLiteral("隐藏Log"));
    ActionHideLog_ = makeAction(this, "ActionHideLog", QStringLiteral("显示Log"));
    ActionShowLog_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    ActionHideLog_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(ActionShowLog_, &QAction::triggered, this, [this] { hideLogExecute(); });
    connect(ActionHideLog_, &QAction::triggered, this, [this] { showLogExecute(); });

    actionQuery_ = makeAction(this, "ActionUartQuery", QStringLiteral("读取参数"));
    actionQuery_->setShortcut(QKeySequence(Qt::Key_F5));
    actionQuery_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    actionSelect_ = makeAction(this, "ActionSelect", QStringLiteral("选择产品类型"));
    actionSelect_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(actionSelect_, &QAction::triggered, this, [this] { dxBarLargeButton3Click(); });

    actionQuit_ = makeAction(this, "actionQuit", QStringLiteral("退出"));
    actionQuit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(actionQuit_, &QAction::triggered, this, &QWidget::close);

    actionRefresh_ = makeAction(this, "actionRefresh", QStringLiteral("自动刷新"));
    actionRefresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

    // Every action with a shortcut works wherever the focus is in the window.
    for (QAction* a : {ActionUseUart_, ActionUseTcp_, ActionUartOpen_, ActionUartClose_, ActionUartSearch_,
                       ActionUartStop_, actionTab1_, actionTab2_, actionTab3_, actionTrend_, ActionShowLog_, ActionHideLog_,
                       actionQuery_, actionSelect_, actionQuit_, actionRefresh_}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    // Only the action on its button is live: the inactive one of each pair
    // must not take the shared shortcut.
    ActionUartClose_->setEnabled(false);
    ActionUartStop_->setEnabled(false);
    ActionHideLog_->setEnabled(false);
}

void TFrmMain::buildToolBars() {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));

    // ---- operation bar: modes, model, read, refresh, page, log --------------
    barOperate_ = new QToolBar(QStringLiteral("操作"), this);
    barOperate_->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    barOperate_->setMovable(false);
    barOperate_->addAction(ActionUseUart_);
    barOperate_->addAction(ActionUseTcp_);
    barOperate_->addSeparator();

    dxBarLargeButton3_ = new QToolButton(barOperate_);
    dxBarLargeButton3_->setObjectName(QStringLiteral("dxBarLargeButton3"));
    SetButtonAction(dxBarLargeButton3_, actionSelect_);
    dxBarLargeButton3_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barOperate_->addWidget(dxBarLargeButton3_);
    barOperate_->addSeparator();

    dxBarLargeButtonQuery_ = new QToolButton(barOperate_);
    dxBarLargeButtonQuery_->setObjectName(QStringLiteral("dxBarLargeButtonQuery"));
    SetButtonAction(dxBarLargeButtonQuery_, actionQuery_);
    dxBarLargeButtonQuery_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dxBarLargeButtonQuery_->setToolTip(QStringLiteral("读取参数 (F5)"));
    barOperate_->addWidget(dxBarLargeButtonQuery_);

    dxToggleSwitch1_ = new QCheckBox(QStringLiteral("自动刷新"), barOperate_);
    dxToggleSwitch1_->setObjectName(QStringLiteral("dxToggleSwitch1"));
    dxToggleSwitch1_->setToolTip(QStringLiteral("自动刷新 (Ctrl+R)"));
    connect(actionRefresh_, &QAction::triggered, dxToggleSwitch1_, &QCheckBox::click);
    barOperate_->addWidget(dxToggleSwitch1_);
    barOperate_->addSeparator();

    cxButtonchangepage_ = new QToolButton(barOperate_);
    cxButtonchangepage_->setObjectName(QStringLiteral("cxButtonchangepage"));
    cxButtonchangepage_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetButtonAction(cxButtonchangepage_, actionTab2_);
    barOperate_->addWidget(cxButtonchangepage_);

    auto* stretch = new QWidget(barOperate_);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    operateStretch_ = barOperate_->addWidget(stretch);
    logSwitchButton_ = new QToolButton(barOperate_);
    logSwitchButton_->setObjectName(QStringLiteral("dxBarLargeButtonLog"));
    logSwitchButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetButtonAction(logSwitchButton_, ActionShowLog_);
    barOperate_->addWidget(logSwitchButton_);
    addToolBar(Qt::TopToolBarArea, barOperate_);
    addToolBarBreak();

    // ---- serial settings bar -------------------------------------------------
    barUart_ = new QToolBar(QStringLiteral("串口设置"), this);
    barUart_->setObjectName(QStringLiteral("dxBarSeparatorSetUartParam"));
    barUart_->setMovable(false);
    auto* port = new TPortCombo(barUart_);
    port->setObjectName(QStringLiteral("dxBarComboCommName"));
    port->setEditable(true);
    port->setInsertPolicy(QComboBox::NoInsert);
    port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port->setMinimumContentsLength(10);
    port->beforePopup = [this] { refreshPortList(); };
    dxBarComboCommName_ = port;
    auto* portLabel = barLabel(barUart_, "dxBarComboCommName_Caption", QStringLiteral("串口号"));
    portLabel->setBuddy(port);
    barUart_->addWidget(portLabel);
    barUart_->addWidget(port);

    dxBarComboBaud_ = barCombo(barUart_, "dxBarComboBaud", true, 6);
    dxBarComboBaud_->addItems(kBaudRates);
    dxBarComboBaud_->setCurrentText(QStringLiteral("9600"));
    barUart_->addWidget(barLabel(barUart_, "dxBarComboBaud_Caption", QStringLiteral("波特率")));
    barUart_->addWidget(dxBarComboBaud_);

    dxBarComboParity_ = barCombo(barUart_, "dxBarComboParity", false, 5);
    barUart_->addWidget(barLabel(barUart_, "dxBarComboParity_Caption", QStringLiteral("校验位")));
    barUart_->addWidget(dxBarComboParity_);
    dxBarComboByteSize_ = barCombo(barUart_, "dxBarComboByteSize", false, 2);
    barUart_->addWidget(barLabel(barUart_, "dxBarComboByteSize_Caption", QStringLiteral("数据位")));
    barUart_->addWidget(dxBarComboByteSize_);
    dxBarComboStopBits_ = barCombo(barUart_, "dxBarComboStopBits", false, 4);
    barUart_->addWidget(barLabel(barUart_, "dxBarComboStopBits_Caption", QStringLiteral("停止位")));
    barUart_->addWidget(dxBarComboStopBits_);
    dxBarComboFC_ = barCombo(barUart_, "dxBarComboFC", false, 3);
    dxBarComboFC_->addItems({QStringLiteral("NFC"), QStringLiteral("FC")});
    barUart_->addWidget(barLabel(barUart_, "dxBarComboFC_Caption", QStringLiteral("流   控")));
    barUart_->addWidget(dxBarComboFC_);

    dxBarLargeButtonUartSwitch_ = new QToolButton(barUart_);
    dxBarLargeButtonUartSwitch_->setObjectName(QStringLiteral("dxBarLargeButtonUartSwitch"));
    dxBarLargeButtonUartSwitch_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetButtonAction(dxBarLargeButtonUartSwitch_, ActionUartOpen_);
    barUart_->addWidget(dxBarLargeButtonUartSwitch_);
    // The bars take their whole row, so a longer caption after a change of
    // language never pushes an item into the overflow menu.
    auto* uartFill = new QWidget(barUart_);
    uartFill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barUart_->addWidget(uartFill);
    addToolBar(Qt::TopToolBarArea, barUart_);
    addToolBarBreak();

    // ---- device bar: device id, scan, network device, TCP port ----------------
    barDevice_ = new QToolBar(QStringLiteral("设备"), this);
    barDevice_->setObjectName(QStringLiteral("dxBarManager1Bar3"));
    barDevice_->setMovable(false);

    cxBarEditItem3_ = new QWidget(barDevice_);
    cxBarEditItem3_->setObjectName(QStringLiteral("cxBarEditItem3"));
    cxBarEditItem3_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* idRow = new QHBoxLayout(cxBarEditItem3_);
    idRow->setContentsMargins(0, 0, 0, 0);
    cxLabel2_ = barLabel(cxBarEditItem3_, "cxLabel2", QStringLiteral("设备ID"));
    cxTextEditUart_ = new QLineEdit(cxBarEditItem3_);
    cxTextEditUart_->setObjectName(QStringLiteral("cxTextEditUart"));
    cxTextEditUart_->setMaximumWidth(90);
    // Digits only; the range rule (1..253, warned but taken) belongs to the session.
    cxTextEditUart_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), cxTextEditUart_));
    cxLookupUartSearch_ = lookupBox(cxBarEditItem3_, "cxLookupUartSearch", ClientDataSet1_, false);
    cxLookupUartSearch_->installEventFilter(this);
    cxLabel2_->setBuddy(cxTextEditUart_);
    idRow->addWidget(cxLabel2_);
    idRow->addWidget(cxTextEditUart_);
    idRow->addWidget(cxLookupUartSearch_);
    barDevice_->addWidget(cxBarEditItem3_);

    dxBarButtonUartSearch_ = new QToolButton(barDevice_);
    dxBarButtonUartSearch_->setObjectName(QStringLiteral("dxBarButtonUartSearch"));
    dxBarButtonUartSearch_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetButtonAction(dxBarButtonUartSearch_, ActionUartSearch_);
    barDevice_->addWidget(dxBarButtonUartSearch_);

    netItem_ = new QWidget(barDevice_);
    netItem_->setObjectName(QStringLiteral("netDeviceItem"));
    netItem_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* netRow = new QHBoxLayout(netItem_);
    netRow->setContentsMargins(0, 0, 0, 0);
    auto* netLabel = barLabel(netItem_, "cxLookupUDPSearch_Caption", QStringLiteral("设备IP"));
    // The network device list (filled by the search, or an address typed in).
    cxLookupUDPSearch_ = lookupBox(netItem_, "cxLookupUDPSearch", ClientDataSet2_, true);
    netLabel->setBuddy(cxLookupUDPSearch_);
    netRow->addWidget(netLabel);
    netRow->addWidget(cxLookupUDPSearch_);
    barDevice_->addWidget(netItem_);

    cxLabelSearchCount_ = barLabel(barDevice_, "cxLabelSearchCount", QStringLiteral("搜索到的设备数："));
    barDevice_->addWidget(cxLabelSearchCount_);
    cxLabel7_ = barLabel(barDevice_, "cxLabel7", QStringLiteral("0"));
    cxLabel7_->setMinimumWidth(28);
    barDevice_->addWidget(cxLabel7_);
    barDevice_->addSeparator();

    auto* tcpLabel = barLabel(barDevice_, "dxBarEditTcpSPort_Caption", QStringLiteral("TCPS端口"));
    dxBarEditTcpSPort_ = new QLineEdit(barDevice_);
    dxBarEditTcpSPort_->setObjectName(QStringLiteral("dxBarEditTcpSPort"));
    dxBarEditTcpSPort_->setMaximumWidth(80);
    dxBarEditTcpSPort_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), dxBarEditTcpSPort_));
    tcpLabel->setBuddy(dxBarEditTcpSPort_);
    barDevice_->addWidget(tcpLabel);
    barDevice_->addWidget(dxBarEditTcpSPort_);
    auto* deviceFill = new QWidget(barDevice_);
    deviceFill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barDevice_->addWidget(deviceFill);
    // The Modules page, at the right of the device bar (the operation bar is full).
    modulesButton_ = new QToolButton(barDevice_);
    modulesButton_->setObjectName(QStringLiteral("modulesPageButton"));
    modulesButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetButtonAction(modulesButton_, actionTab3_);
    barDevice_->addWidget(modulesButton_);
    addToolBar(Qt::TopToolBarArea, barDevice_);

    // Parity, byte size and stop bits: the enumeration names; the stored text
    // (restored later) picks the entry.
    dxBarComboParity_->addItems(ParityNames());
    dxBarComboByteSize_->addItems(ByteSizeNames());
    dxBarComboStopBits_->addItems(StopBitsNames());
    QStringList list;
    dxBarComboParity_->setCurrentIndex(GetParityList(list, QString()));
    dxBarComboByteSize_->setCurrentIndex(GetByteSizeList(list, QString()));
    dxBarComboStopBits_->setCurrentIndex(GetStopBitsList(list, QString()));
}

void TFrmMain::buildCentral() {
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("leftColumn"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 2, 2, 2);
    leftLayout->setSpacing(4);

    // The module's identity as the read brought it.
    cxGroupBox3_ = new QGroupBox(QStringLiteral("设备信息"), left);
    cxGroupBox3_->setObjectName(QStringLiteral("cxGroupBox3"));
    // One line where the width allows: name, clock, versions, MAC; the
    // pages get the height.
    auto* info = new TFlowLayout(cxGroupBox3_, 16, 2);
    info->setContentsMargins(8, 2, 8, 4);
    cxLabel3_ = new QLabel(QStringLiteral("设备名称:"), cxGroupBox3_);
    cxLabel3_->setObjectName(QStringLiteral("cxLabel3"));
    cxLabelDateTime_ = new QLabel(QString(), cxGroupBox3_);
    cxLabelDateTime_->setObjectName(QStringLiteral("cxLabelDateTime"));
    cxLabel1_ = new QLabel(QStringLiteral("MCU软件版本:"), cxGroupBox3_);
    cxLabel1_->setObjectName(QStringLiteral("cxLabel1"));
    cxLabel6_ = new QLabel(QStringLiteral("MCU硬件版本:"), cxGroupBox3_);
    cxLabel6_->setObjectName(QStringLiteral("cxLabel6"));
    cxLabel24_ = new QLabel(QStringLiteral("MAC: "), cxGroupBox3_);
    cxLabel24_->setObjectName(QStringLiteral("cxLabel24"));
    for (QLabel* l : {cxLabel3_, cxLabelDateTime_, cxLabel1_, cxLabel6_, cxLabel24_})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* l : {cxLabel3_, cxLabelDateTime_, cxLabel1_, cxLabel6_, cxLabel24_}) info->addWidget(l);
    leftLayout->addWidget(cxGroupBox3_);

    // The pages as tabs; each scrolls rather than push anything off screen.
    cxPageControl1_ = new QTabWidget(left);
    cxPageControl1_->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1_->setDocumentMode(true);
    cxTabSheet1_ = buildIoPage();
    cxTabSheet2_ = buildParamPage();
    cxPageControl1_->addTab(cxTabSheet1_, cxTabSheet1_->windowTitle());
    cxPageControl1_->addTab(cxTabSheet2_, cxTabSheet2_->windowTitle());
    // The Modules page scrolls too (its rows of buttons are wide).
    auto* modulesScroll = new QScrollArea(cxPageControl1_);
    modulesScroll->setObjectName(QStringLiteral("cxTabSheetModulesScroll"));
    modulesScroll->setWidgetResizable(true);
    modulesScroll->setFrameShape(QFrame::NoFrame);
    modulesPage_ = new TModulesPage(modulesScroll);
    modulesScroll->setWidget(modulesPage_);
    cxPageControl1_->addTab(modulesScroll, ModulesText("action"));
    connect(cxPageControl1_, &QTabWidget::currentChanged, this, [this](int index) { pageShown(index); });
    leftLayout->addWidget(cxPageControl1_, 1);

    mainSplitter_ = new QSplitter(Qt::Horizontal, this);
    mainSplitter_->setObjectName(QStringLiteral("RzSplitterMain"));
    mainSplitter_->setChildrenCollapsible(false);
    mainSplitter_->addWidget(left);
    mainSplitter_->addWidget(buildLogGroup());
    mainSplitter_->setStretchFactor(0, 1);
    mainSplitter_->setStretchFactor(1, 0);
    mainSplitter_->setSizes({820, 400});
    setCentralWidget(mainSplitter_);
}

namespace {

// A page whose content scrolls when the window is smaller than the content's
// minimum; content is the page's own layout's only item.
QWidget* scrollingPage(QWidget* parent, const QString& name, const QString& title, QWidget** content) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    page->setWindowTitle(title);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(name + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    *content = new QWidget(scroll);
    (*content)->setObjectName(name + QStringLiteral("Content"));
    scroll->setWidget(*content);
    v->addWidget(scroll);
    return page;
}

}  // namespace

QWidget* TFrmMain::buildIoPage() {
    QWidget* content = nullptr;
    QWidget* page = scrollingPage(this, QStringLiteral("cxTabSheet1"), QStringLiteral("数据操控"), &content);
    auto* grid = new QGridLayout(content);
    ioGrid_ = grid;
    grid->setContentsMargins(4, 4, 4, 4);
    // Lamps and switches are titled by kind; the instruments carry their own titles.
    const char* captions[6] = {"DI", "", "DO", "", "DO", ""};
    for (int i = 0; i < 6; ++i) {
        auto* p = new QGroupBox(QString::fromUtf8(captions[i]), content);
        p->setObjectName(QStringLiteral("RzPanel%1").arg(i + 1));
        RzPanel_[i] = p;
    }
    // Lamps and switches across the top, the analog instruments side by side
    // below (a model shows at most two of the three analog panels).
    grid->addWidget(RzPanel_[0], 0, 0, 1, 3);  // DI
    grid->addWidget(RzPanel_[2], 1, 0, 1, 3);  // DO 1-8
    grid->addWidget(RzPanel_[4], 2, 0, 1, 3);  // DO 9-16
    grid->addWidget(RzPanel_[1], 3, 0);        // thermometers
    grid->addWidget(RzPanel_[3], 3, 1);        // meters of channels 1 and 2
    grid->addWidget(RzPanel_[5], 3, 2);        // meters of channels 3 and 4
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    buildInstruments();
    return page;
}

void TFrmMain::buildInstruments() {
    // DI lamps and DO switches, one row each.
    auto* di = new QHBoxLayout(RzPanel_[0]);
    for (int k = 1; k <= 8; ++k) {
        auto* led = new Led(RzPanel_[0]);
        led->setObjectName(QStringLiteral("AbLED%1").arg(k));
        led->setCaption(QStringLiteral("DI-%1").arg(k));
        AbLED_[k - 1] = led;
        di->addWidget(led);
    }
    for (int half = 0; half < 2; ++half) {
        QGroupBox* panel = RzPanel_[half == 0 ? 2 : 4];
        auto* row = new QHBoxLayout(panel);
        for (int k = half * 8 + 1; k <= half * 8 + 8; ++k) {
            auto* sw = new ToggleSwitch(panel);
            sw->setObjectName(QStringLiteral("AbToggleSwitch%1").arg(k));
            sw->setCaption(QStringLiteral("DO-%1").arg(k));
            sw->setTag(k);
            AbToggleSwitch_[k - 1] = sw;
            row->addWidget(sw);
        }
    }

    // Thermometers: the live one first; the second always looks disabled.
    auto* temp = new QHBoxLayout(RzPanel_[1]);
    AbThermometer4_ = new Thermometer(RzPanel_[1]);
    AbThermometer4_->setObjectName(QStringLiteral("AbThermometer4"));
    AbThermometer3_ = new Thermometer(RzPanel_[1]);
    AbThermometer3_->setObjectName(QStringLiteral("AbThermometer3"));
    for (Thermometer* t : {AbThermometer4_, AbThermometer3_}) {
        t->setTemperatureScale();
        t->setCaption(QStringLiteral("温度(℃)"));
        temp->addWidget(t);
    }

    // Meters: voltage above current, channels 1 and 2 in RzPanel4, 3 and 4 in RzPanel6.
    const char* captions[8] = {"电压1（V）", "电压2（V）", "电压3（V）", "电压4（V）",
                               "电流1（mA）", "电流2（mA）", "电流3（mA）", "电流4（mA）"};
    for (int k = 1; k <= 8; ++k) {
        auto* m = new Meter120(this);
        m->setObjectName(QStringLiteral("Ab120Meter%1").arg(k));
        if (k <= 4) m->setVoltageScale();
        else m->setCurrentScale();
        m->setCaption(QString::fromUtf8(captions[k - 1]));
        Ab120Meter_[k - 1] = m;
    }
    auto placeMeters = [this](QGroupBox* panel, int v1, int v2) {
        auto* g = new QGridLayout(panel);
        g->addWidget(Ab120Meter_[v1 - 1], 0, 0);
        g->addWidget(Ab120Meter_[v2 - 1], 0, 1);
        g->addWidget(Ab120Meter_[v1 + 3], 1, 0);
        g->addWidget(Ab120Meter_[v2 + 3], 1, 1);
        for (Meter120* m : {Ab120Meter_[v1 - 1], Ab120Meter_[v2 - 1], Ab120Meter_[v1 + 3], Ab120Meter_[v2 + 3]})
            m->setParent(panel);
    };
    placeMeters(RzPanel_[3], 1, 2);
    placeMeters(RzPanel_[5], 3, 4);
}

QWidget* TFrmMain::buildParamPage() {
    QWidget* page = scrollingPage(this, QStringLiteral("cxTabSheet2"), QStringLiteral("参数配置"), &paramContent_);
    auto* v = new QVBoxLayout(paramContent_);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    // The grid above the logic rows and the report area; the grid takes
    // what the window grows by.
    paramSplitter_ = new QSplitter(Qt::Vertical, paramContent_);
    paramSplitter_->setObjectName(QStringLiteral("paramSplitter"));
    paramSplitter_->setChildrenCollapsible(false);
    cxGroupBoxGridParam_ = new QGroupBox(QStringLiteral("参数区"), paramSplitter_);
    cxGroupBoxGridParam_->setObjectName(QStringLiteral("cxGroupBoxGridParam"));
    auto* gv = new QVBoxLayout(cxGroupBoxGridParam_);
    gv->setContentsMargins(2, 2, 2, 2);
    cxVerticalGridParams_ = new ParamGrid(cxGroupBoxGridParam_);
    cxVerticalGridParams_->setObjectName(QStringLiteral("cxVerticalGridParams"));
    PopulateParamGrid(*cxVerticalGridParams_);
    gv->addWidget(cxVerticalGridParams_);
    cxVerticalGridParams_->setMinimumHeight(120);
    paramSplitter_->addWidget(cxGroupBoxGridParam_);
    paramSplitter_->setStretchFactor(0, 1);
    v->addWidget(paramSplitter_, 1);
    return page;
}

QWidget* TFrmMain::buildLogGroup() {
    cxGroupBoxLog_ = new QGroupBox(QStringLiteral("LOG"), this);
    cxGroupBoxLog_->setObjectName(QStringLiteral("cxGroupBoxLog"));
    cxGroupBoxLog_->setMinimumWidth(260);
    auto* v = new QVBoxLayout(cxGroupBoxLog_);
    v->setContentsMargins(4, 4, 4, 4);

    // What the log shows: the kinds of lines and a text to find.
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    logKindFilter_ = new QComboBox(cxGroupBoxLog_);
    logKindFilter_->setObjectName(QStringLiteral("logKindFilter"));
    logKindFilter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    logTextFilter_ = new QLineEdit(cxGroupBoxLog_);
    logTextFilter_->setObjectName(QStringLiteral("logTextFilter"));
    logTextFilter_->setClearButtonEnabled(true);
    logTextFilter_->setMinimumWidth(60);
    filterRow->addWidget(logKindFilter_);
    filterRow->addWidget(logTextFilter_, 1);
    v->addLayout(filterRow);

    auto* split = new QSplitter(Qt::Vertical, cxGroupBoxLog_);
    split->setObjectName(QStringLiteral("RzSplitterLog"));
    split->setChildrenCollapsible(false);
    cxRichEditLog_ = new LogPaneWidget(split);
    cxRichEditLog_->setLineLimit(AppSettings().IniSys.SystemLogMaxLines());
    cxRichEditLog_->setObjectName(QStringLiteral("cxRichEditLog"));
    cxRichEditSend_ = new QPlainTextEdit(split);
    cxRichEditSend_->setObjectName(QStringLiteral("cxRichEditSend"));
    cxRichEditSend_->setPlaceholderText(QStringLiteral("01 03 00 00 00 01"));
    cxRichEditSend_->setTabChangesFocus(true);
    cxRichEditSend_->installEventFilter(this);
    split->addWidget(cxRichEditLog_);
    split->addWidget(cxRichEditSend_);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    split->setSizes({460, 90});
    v->addWidget(split, 1);

    logToolBar_ = new QToolBar(cxGroupBoxLog_);
    logToolBar_->setObjectName(QStringLiteral("RzToolbarLog"));
    logToolBar_->setIconSize(QSize(16, 16));
    cxButtonSendHex_ = new QPushButton(QStringLiteral("发送"), logToolBar_);
    cxButtonSendHex_->setObjectName(QStringLiteral("cxButtonSendHex"));
    cxButtonSendAddCRC_ = new QPushButton(QStringLiteral("校验并发送"), logToolBar_);
    cxButtonSendAddCRC_->setObjectName(QStringLiteral("cxButtonSendAddCRC"));
    cxButton1_ = new QPushButton(QStringLiteral("?"), logToolBar_);
    cxButton1_->setObjectName(QStringLiteral("cxButton1"));
    cxButton1_->setToolTip(QStringLiteral("CRC16"));
    cxButton1_->setFixedWidth(cxButton1_->fontMetrics().horizontalAdvance(QStringLiteral("??")) + 16);
    cxButton5_ = new QPushButton(QStringLiteral("清空"), logToolBar_);
    cxButton5_->setObjectName(QStringLiteral("cxButton5"));
    cxButton5_->setToolTip(QStringLiteral("清空 (Ctrl+Delete)"));
    RzSpacer1_ = new QWidget(logToolBar_);
    RzSpacer1_->setObjectName(QStringLiteral("RzSpacer1"));
    RzSpacer1_->setFixedWidth(6);
    RzSpacer3_ = new QWidget(logToolBar_);
    RzSpacer3_->setObjectName(QStringLiteral("RzSpacer3"));
    RzSpacer3_->setFixedWidth(5);
    logToolBar_->addWidget(cxButtonSendHex_);
    logToolBar_->addWidget(cxButtonSendAddCRC_);
    logToolBar_->addWidget(RzSpacer1_);
    logToolBar_->addWidget(cxButton1_);
    logToolBar_->addWidget(RzSpacer3_);
    logToolBar_->addWidget(cxButton5_);
    logToolBar_->installEventFilter(this);
    v->addWidget(logToolBar_);

    auto filter = [this] {
        static const int kinds[] = {LogPaneWidget::AllKinds, LogPaneWidget::Traffic, LogPaneWidget::Hints,
                                    LogPaneWidget::Warnings};
        cxRichEditLog_->setFilter(kinds[std::clamp(logKindFilter_->currentIndex(), 0, 3)], logTextFilter_->text());
    };
    connect(logKindFilter_, &QComboBox::currentIndexChanged, this, filter);
    connect(logTextFilter_, &QLineEdit::textChanged, this, filter);
    connect(cxButton1_, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(cxButton5_, &QPushButton::clicked, this, [this] { clearPanes(); });
    return cxGroupBoxLog_;
}

void TFrmMain::setTabOrder() {
    // Left to right, top to bottom, as the bars and panes are laid out.
    QList<QWidget*> order = {dxBarLargeButton3_,  dxBarLargeButtonQuery_, dxToggleSwitch1_,   cxButtonchangepage_,
                             logSwitchButton_,    dxBarComboCommName_,    dxBarComboBaud_,    dxBarComboParity_,
                             dxBarComboByteSize_, dxBarComboStopBits_,    dxBarComboFC_,      dxBarLargeButtonUartSwitch_,
                             cxTextEditUart_,     cxLookupUartSearch_,    dxBarButtonUartSearch_, cxLookupUDPSearch_,
                             dxBarEditTcpSPort_};
    // The IO page's switches left to right, the grid, then the log group.
    for (ToggleSwitch* sw : AbToggleSwitch_) order << sw;
    order << cxVerticalGridParams_ << cxRichEditLog_ << cxRichEditSend_ << cxButtonSendHex_ << cxButtonSendAddCRC_
          << cxButton1_ << cxButton5_;
    for (QWidget* w : order) {
        if (w->focusPolicy() == Qt::NoFocus) w->setFocusPolicy(Qt::TabFocus);
    }
    for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

// ---------------------------------------------------------------------------
// Layout store

void TFrmMain::restoreLayout() {
    TLayoutStore& s = *layout_;
    const int w = s.value(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")).toInt();
    if (w > 0) {
        storedLogWidth_ = w;
        cxGroupBoxLog_->resize(w, cxGroupBoxLog_->height());
        mainSplitter_->setSizes({qMax(400, 1240 - w), w});
    }
    auto restoreText = [&](QComboBox* c) {
        if (s.contains(c->objectName(), QStringLiteral("Text")))
            c->setCurrentText(s.value(c->objectName(), QStringLiteral("Text")).toString());
    };
    restoreText(dxBarComboBaud_);
    restoreText(dxBarComboCommName_);
    restoreText(dxBarComboFC_);
    // The three enumeration fields select the entry matching the stored text,
    // letter case aside, or the default name.
    QStringList list;
    dxBarComboParity_->setCurrentIndex(
        GetParityList(list, s.value(QStringLiteral("dxBarComboParity"), QStringLiteral("Text")).toString()));
    dxBarComboByteSize_->setCurrentIndex(GetByteSizeList(
        list, s.value(QStringLiteral("dxBarComboByteSize"), QStringLiteral("Text")).toString()));
    dxBarComboStopBits_->setCurrentIndex(GetStopBitsList(
        list, s.value(QStringLiteral("dxBarComboStopBits"), QStringLiteral("Text")).toString()));
    // The send timer's stored interval is not restored: the session sets it
    // before every send.
    bool ok = false;
    const int refresh = s.value(QStringLiteral("tmrRefresh"), QStringLiteral("Interval")).toInt(&ok);
    if (ok && refresh > 0) refreshIntervalMs_ = refresh;
}

void TFrmMain::storeLayout() {
    TLayoutStore& s = *layout_;
    const int w = logShown() ? logWidth() : rememberedLogWidth_;
    if (w > 0) s.setValue(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width"), w);
    for (QComboBox* c : {dxBarComboBaud_, dxBarComboByteSize_, dxBarComboCommName_, dxBarComboFC_, dxBarComboParity_,
                         dxBarComboStopBits_}) {
        // A demo's pseudo terminal is no port to remember.
        if (demoMode_ && c == dxBarComboCommName_) continue;
        s.setValue(c->objectName(), QStringLiteral("Text"), c->currentText());
    }
    s.setValue(QStringLiteral("TimerSend"), QStringLiteral("Interval"), session_->master()->sendInterval());
    s.setValue(QStringLiteral("tmrRefresh"), QStringLiteral("Interval"), refreshIntervalMs_);
}

// ---------------------------------------------------------------------------
// Showing

bool TFrmMain::FormShow() {
    if (formShown_) return true;
    TSessionContext& ctx = session_->context();
    // A demo's simulated module: its links fill the boxes.
    if (demoMode_) {
        dxBarComboCommName_->setCurrentText(demo_.PortPath);
        addNetworkDevice(demo_.TcpHost, demo_.DeviceId, QStringLiteral("kvtio-sim"), QString());
        cxLookupUDPSearch_->setCurrentIndex(0);
    }
    // 1. the TCP port field
    dxBarEditTcpSPort_->setText(QString::number(ctx.NetPort));

    // 2. the model, asked for when none is stored
    if (ctx.ProductType == 0 || ctx.ProductType == 2) {
        TFrmSelect* sel = frmSelect_;
        const int code = sel ? sel->execSelect() : 0;
        if (!IsValidProductType(code)) {
            ctx.ProductType = 0;
            AppSettings().IniOpt.Session.ProductType = 0;
            return false;
        }
        ctx.ProductType = code;
        ctx.IsEletric = sel->flags().Eletric;
        ctx.IsVoltage = sel->flags().Voltage;
    }
    productType_ = ctx.ProductType;
    sensors_ = TSensorFlags::FromContext(ctx);

    // 3. panels, caption, rows of the model
    applyModel();

    // 5. the IO page first, its tabs hidden
    actionTab1Execute();

    // 6. the log pane as stored
    if (AppSettings().IniSys.SystemLogShow() == 1) hideLogExecute();
    else showLogExecute();

    // 7. the device id
    cxTextEditUart_->setText(ctx.DevId > 0 ? QString::number(ctx.DevId) : QString());

    // 9. the network search (the word by model) and the two upgrade buttons
    TSearchPanel::Install(this, session_.get(), cxRichEditLog_, productType_);
    TUpgradeButtons::Install(this, session_.get(), cxRichEditLog_, productType_);

    // 11. the captions of the language in force
    TranslationChanged();

    // Let the layouts take in what the model hid before the window first
    // appears, so that it opens at its own size, not at the minimum of every
    // panel together.

    formShown_ = true;
    // A demo is ready to read: its port is open.
    if (demoMode_) ActionUartOpenExecute();
    return true;
}

void TFrmMain::setDemo(int model, const std::array<bool, 4>& eletric, const std::array<bool, 4>& voltage,
                       const TDemoLink& link) {
    demo_ = link;
    demoMode_ = true;
    TSessionContext& ctx = session_->context();
    ctx.ProductType = model;
    ctx.IsEletric = eletric;
    ctx.IsVoltage = voltage;
    ctx.DevId = link.DeviceId;
    ctx.NetPort = link.TcpPort;
}

void TFrmMain::settleLayouts() {
    // Layouts learn of shown and hidden children through posted requests;
    // size decisions made now need them taken in first.
    QCoreApplication::sendPostedEvents();
    mainSplitter_->updateGeometry();
    for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
    if (layout()) layout()->activate();
}

void TFrmMain::fitToScreen() {
    QSize want(1240, 740);
    if (const QScreen* screen = this->screen()) {
        const QSize avail = screen->availableGeometry().size();
        // The frame and title bar take some of the screen as well.
        want = want.boundedTo(QSize(avail.width() - 16, avail.height() - 40));
    }
    // The minimum of what is shown now, not of what was shown before.
    settleLayouts();
    resize(want.expandedTo(minimumSizeHint()));
    // The log pane keeps its stored width; the pages take the rest.
    settleLayouts();
    if (logShown()) {
        const int logW = qBound(cxGroupBoxLog_->minimumWidth(), storedLogWidth_ > 0 ? storedLogWidth_ : 400, width() / 2);
        mainSplitter_->setSizes({mainSplitter_->width() - logW - mainSplitter_->handleWidth(), logW});
    }
}

void TFrmMain::applyModel() {
    setWindowTitle(QStringLiteral("%1-%2 V%3").arg(QStringLiteral("KVT"), ProductName(productType_),
                                                   QStringLiteral(KVTIO_VERSION_TEXT)));
    session_->setupModel(productType_, sensors_);
    io_ = session_->ioLayout();
    // The Trend page beside the IO and parameter pages, fed by the IO's polls.
    trendTab_ = new TTrendTab(session_.get(), cxPageControl1_);
    cxPageControl1_->insertTab(2, trendTab_, TrendText("tab"));
    applyIoLayout(io_);
    applyGrid();
    // The report area and the logic rows of the model, below the grid.
    configArea_ = new TParamConfigArea(session_.get(), productType_, sensors_, paramSplitter_);
    paramSplitter_->addWidget(configArea_);
    paramSplitter_->setStretchFactor(1, 0);
    // The logic rows shown or hidden: the area gets the height it asks for,
    // the grid the rest.
    auto fitConfigArea = [this] {
        const int total = paramSplitter_->height() - paramSplitter_->handleWidth();
        if (total <= 0) return;
        const int want = qMin(configArea_->sizeHint().height(), total - cxGroupBoxGridParam_->minimumSizeHint().height());
        paramSplitter_->setSizes({total - want, want});
    };
    connect(configArea_, &TParamConfigArea::preferredHeightChanged, this, fitConfigArea);
    // Edits of the grid written to the module; the command row above the grid
    // (maintenance commands, configuration files).
    InstallGridWrites(cxVerticalGridParams_, session_.get());
    TMaintenanceButtons* maintenance = InstallMaintenanceButtons(paramContent_, session_.get(), productType_);
    // After a command the module took, what is shown is no longer what it
    // holds: stale until read again; restored defaults and a set clock are
    // read back at once (a restarting module is read when the user says).
    connect(maintenance, &TMaintenanceButtons::commandQueued, this, [this](TMaintCmd cmd, TModbusRequest* r) {
        connect(r, &TModbusRequest::finished, this, [this, cmd, r] {
            if (r->outcome() != TRequestOutcome::Answered) return;
            const char* why = cmd == TMaintCmd::SyncClock ? "stale.clock"
                              : cmd == TMaintCmd::Restart ? "stale.restarted"
                                                          : "stale.restored";
            markStale(true, true, true, why);
            if (cmd == TMaintCmd::SyncClock || cmd == TMaintCmd::RestoreDefaults)
                QTimer::singleShot(0, this, [this] { dxBarLargeButtonQueryClick(); });
        });
    });
    InstallConfigFileButtons(paramContent_, session_.get());
    // The logic rows' check box joins the command row, after the maintenance
    // buttons: the grid keeps the height of a line.
    if (QBoxLayout* row = ParamCommandRow(paramContent_)) {
        int at = 0;
        while (at < row->count() && !row->itemAt(at)->spacerItem()) ++at;
        row->insertWidget(at, configArea_->cxCheckBoxCondition());
    }

    statusPanel_ = new TStatusPanel(statusBar(), session_.get(), productType_);
    statusPanel_->attachRecorder(recorder_);

    // Header labels by model: the MAC where the model reports one, the module
    // clock where it has one.
    const TModelProfile* m = ModelProfileFor(productType_);
    cxLabel24_->setVisible(m && m->showsMac());
    cxLabelDateTime_->setVisible(m && m->hasClock());
}

void TFrmMain::applyIoLayout(const TIoLayout& io) {
    // The model's panels; every other one hidden.
    QSet<QString> shown;
    for (TIoPanel p : io.ShownPanels) shown.insert(PanelControlName(p));
    for (QGroupBox* panel : RzPanel_) panel->setVisible(shown.contains(panel->objectName()));
    // The analog panels the model shows share the width.
    ioGrid_->setColumnStretch(1, RzPanel_[3]->isHidden() ? 0 : 1);
    ioGrid_->setColumnStretch(2, RzPanel_[5]->isHidden() ? 0 : 1);
    // The model's disabled looks: inputs and outputs it lacks, meters without
    // a transducer, the second thermometer always.
    auto disabled = [&io](const QWidget* w) {
        const std::optional<TIoKey> key = IoKeyOfControl(w->objectName());
        return key && io.disabled(*key);
    };
    // What the model or its transducers lack is disabled and hidden, never
    // shown greyed beside live values; a model without an input block has no
    // lamps at all.
    const TModelProfile* profile = ModelProfileFor(productType_);
    bool hasInputs = false;
    if (profile)
        for (const TBlockDef& b : profile->IoBlocks) hasInputs = hasInputs || b.Kind == TDtaType::TPanelDI;
    auto apply = [&disabled](auto* w, bool off) {
        w->setDisabledLook(off || disabled(w));
        w->setHidden(off || disabled(w));
    };
    for (Led* l : AbLED_) apply(l, !hasInputs);
    for (ToggleSwitch* sw : AbToggleSwitch_) apply(sw, false);
    for (Meter120* m : Ab120Meter_) apply(m, false);
    apply(AbThermometer3_, false);
    apply(AbThermometer4_, false);
    // A panel left with nothing to show goes too.
    for (QGroupBox* panel : RzPanel_) {
        bool any = false;
        for (QWidget* c : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) any = any || !c->isHidden();
        if (!any) panel->hide();
    }
    titleOutputPanels();
}

void TFrmMain::titleOutputPanels() {
    // Two groups of outputs are told apart by their ranges.
    const bool both = !RzPanel_[2]->isHidden() && !RzPanel_[4]->isHidden();
    RzPanel_[2]->setTitle(both ? QStringLiteral("DO 1-8") : QStringLiteral("DO"));
    RzPanel_[4]->setTitle(both ? QStringLiteral("DO 9-16") : QStringLiteral("DO"));
}

void TFrmMain::applyGrid() {
    // The model's categories and exactly the rows its register map reads.
    if (const TRegisterMap* map = session_->registerMap()) ApplyGridVisibility(*cxVerticalGridParams_, *map);
}

// ---------------------------------------------------------------------------
// Operating modes

namespace {

// A tool bar shows and hides its widgets through their actions: hiding the
// widget alone lasts only until the bar lays itself out again.
void setBarWidgetVisible(QWidget* w, bool on) {
    if (auto* bar = qobject_cast<QToolBar*>(w->parentWidget())) {
        for (QAction* a : bar->actions()) {
            if (bar->widgetForAction(a) == w) a->setVisible(on);
        }
    }
    w->setVisible(on);
}

}  // namespace

void TFrmMain::setModeControls(bool serial) {
    serialMode_ = serial;
    ActionUseUart_->setChecked(serial);
    ActionUseTcp_->setChecked(!serial);
    ActionUartSearch_->setEnabled(serial);
    setBarWidgetVisible(cxBarEditItem3_, serial);
    setBarWidgetVisible(dxBarLargeButtonUartSwitch_, serial);
    setBarWidgetVisible(dxBarButtonUartSearch_, serial);
    setBarWidgetVisible(netItem_, !serial);
    if (!serial) cxTextEditUart_->hide();
    updateCountLabel();
}

void TFrmMain::ActionUseUartExecute() {
    session_->useSerial();
    setModeControls(true);
    cxLookupUartSearch_->show();
    const int id = session_->link()->curDevId();
    cxLookupUartSearch_->setEditText(id > 0 ? QString::number(id) : QString());
    if (cxLookupUartSearch_->currentIndex() < 0 || cxLookupUartSearch_->currentText() != QString::number(id))
        cxLookupUartSearch_->setCurrentIndex(cxLookupUartSearch_->findText(QString::number(id)));
}

void TFrmMain::ActionUseTcpExecute() {
    session_->useNetwork();
    setModeControls(false);
    cxLookupUartSearch_->hide();
    // The session closed the serial port.
    setUartSwitch(false);
}

void TFrmMain::addNetworkDevice(const QString& ip, int devId, const QString& name, const QString& mac) {
    QList<QStandardItem*> row{new QStandardItem(ip), new QStandardItem(name), new QStandardItem(mac),
                              new QStandardItem(QString::number(devId))};
    ClientDataSet2_->appendRow(row);
    if (!serialMode_) updateCountLabel();
}

void TFrmMain::updateCountLabel() {
    cxLabel7_->setText(QString::number(serialMode_ ? ClientDataSet1_->rowCount() : ClientDataSet2_->rowCount()));
}

void TFrmMain::refreshPortList() {
    const QString typed = dxBarComboCommName_->currentText();
    dxBarComboCommName_->clear();
    dxBarComboCommName_->addItems(ComPortNames());
    dxBarComboCommName_->setCurrentText(typed);
}

// ---------------------------------------------------------------------------
// Pages

void TFrmMain::actionTab1Execute() { cxPageControl1_->setCurrentWidget(cxTabSheet1_); }

void TFrmMain::actionTab2Execute() { cxPageControl1_->setCurrentWidget(cxTabSheet2_); }

void TFrmMain::actionTab3Execute() { cxPageControl1_->setCurrentIndex(modulesTab()); }

void TFrmMain::actionTrendExecute() {
    if (!trendTab_) return;
    cxPageControl1_->setCurrentWidget(trendTab_);
    trendTab_->setFocus(Qt::ShortcutFocusReason);
}

int TFrmMain::modulesTab() const { return cxPageControl1_->count() - 1; }

void TFrmMain::pageShown(int index) {
    QWidget* page = cxPageControl1_->widget(index);
    // The page switch carries the other of the IO and parameter pages; from
    // the Modules page it leads back to the IO page.
    SetButtonAction(cxButtonchangepage_, page == cxTabSheet1_ ? actionTab2_ : actionTab1_);
    actionTab1_->setEnabled(page != cxTabSheet1_);
    actionTab2_->setEnabled(page != cxTabSheet2_);
    actionTab3_->setEnabled(index != modulesTab());
}

// ---------------------------------------------------------------------------
// Log pane

bool TFrmMain::logShown() const { return !cxGroupBoxLog_->isHidden(); }

int TFrmMain::logWidth() const { return cxGroupBoxLog_->width(); }

void TFrmMain::hideLogExecute() {
    // The window keeps its size: the pages take the log's width.
    rememberedLogWidth_ = logShown() ? logWidth() : rememberedLogWidth_;
    cxGroupBoxLog_->hide();
    SetButtonAction(logSwitchButton_, ActionHideLog_);
    ActionShowLog_->setEnabled(false);
    ActionHideLog_->setEnabled(true);
    AppSettings().IniSys.setSystemLogShow(1);
}

void TFrmMain::showLogExecute() {
    const bool wasHidden = !logShown();
    cxGroupBoxLog_->show();
    if (wasHidden && rememberedLogWidth_ > 0) {
        // The log gets its width back from the pages, never more than half.
        const int total = mainSplitter_->width() - mainSplitter_->handleWidth();
        const int logW = qBound(cxGroupBoxLog_->minimumWidth(), rememberedLogWidth_, qMax(cxGroupBoxLog_->minimumWidth(), total / 2));
        mainSplitter_->setSizes({qMax(0, total - logW), logW});
    }
    SetButtonAction(logSwitchButton_, ActionShowLog_);
    ActionHideLog_->setEnabled(false);
    ActionShowLog_->setEnabled(true);
    AppSettings().IniSys.setSystemLogShow(0);
}

int TFrmMain::LogSpacerWidth(int barWidth, int sendButtonWidth, int helpButtonWidth, int firstSpacerWidth) {
    const int w = barWidth - 3 * sendButtonWidth - helpButtonWidth - 2 * firstSpacerWidth - 25;
    return w < 0 ? 5 : w;
}

void TFrmMain::layoutLogToolBar() {
    // The free width goes to the spacer before the clear button, which so
    // stays at the right end.
    RzSpacer3_->setFixedWidth(
        LogSpacerWidth(logToolBar_->width(), cxButtonSendHex_->width(), cxButton1_->width(), RzSpacer1_->width()));
}

void TFrmMain::cxButton1Click() { session_->showCrcHelp(); }

void TFrmMain::clearPanes() {
    cxRichEditLog_->clear();
    cxRichEditSend_->clear();
}

// ---------------------------------------------------------------------------
// Device-id entry and key handling

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == logToolBar_ && event->type() == QEvent::Resize) {
        layoutLogToolBar();
    } else if (watched == cxRichEditSend_ && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Delete && (ke->modifiers() & Qt::ControlModifier)) {
            cxRichEditSend_->clear();
            return true;
        }
    } else if (watched == cxLookupUartSearch_ && event->type() == QEvent::KeyPress) {
        // A key in the device list turns it back into the edit; a digit starts
        // the new text.
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab || ke->key() == Qt::Key_Up ||
            ke->key() == Qt::Key_Down || ke->key() == Qt::Key_F4 || ke->key() == Qt::Key_Escape)
            return false;
        if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        cxLookupUartSearch_->hide();
        cxTextEditUart_->show();
        cxTextEditUart_->setFocus();
        cxLabel7_->setText(QStringLiteral("0"));
        ClientDataSet1_->removeRows(0, ClientDataSet1_->rowCount());
        const QString t = ke->text();
        if (t.size() == 1 && t[0].isDigit()) {
            cxTextEditUart_->setText(t);
            cxTextEditUart_->setCursorPosition(1);
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Re-selection and closing

void TFrmMain::dxBarLargeButton3Click() {
    // The demo's model was never stored: a demo asks again without touching it.
    if (!demoMode_) session_->context().ProductType = 0;
    restarting_ = true;
    close();
}

void TFrmMain::TranslationChanged() {
    // Device Information keeps what was read; only its captions change.
    const auto readValues =
        LabelValues(this, {QStringLiteral("cxLabel3"), QStringLiteral("cxLabel1"), QStringLiteral("cxLabel6")});
    ApplyCaptions(this, productType_);
    RestoreLabelValues(this, readValues);
    ActionUartStop_->setText(CurrentLanguageIsChinese() ? QStringLiteral("停止") : QStringLiteral("Stop"));
    ApplyCaptions(this, {TCaption{QStringLiteral("cxLookupUDPSearch"), -1,
                                  ResText("resCptcxLabelDevIp", QStringLiteral("设备IP"))}});
    if (configArea_) configArea_->TranslationChanged();
    titleOutputPanels();
    if (auto* files = findChild<TConfigFileButtons*>()) files->retranslate();
    actionTab3_->setText(ModulesText("action"));
    actionTab3_->setToolTip(ModulesText("action") + QStringLiteral(" (Ctrl+3)"));
    modulesPage_->retranslate();
    cxPageControl1_->setTabText(modulesTab(), ModulesText("action"));
    actionTrend_->setText(TrendText("tab"));
    if (trendTab_) {
        cxPageControl1_->setTabText(cxPageControl1_->indexOf(trendTab_), TrendText("tab"));
        trendTab_->retranslate();
    }
    {
        const QSignalBlocker block(logKindFilter_);
        const int at = std::max(0, logKindFilter_->currentIndex());
        logKindFilter_->clear();
        logKindFilter_->addItems({StatusText("log.all"), StatusText("log.traffic"), StatusText("log.hints"),
                                  StatusText("log.warnings")});
        logKindFilter_->setCurrentIndex(at);
        logTextFilter_->setPlaceholderText(StatusText("log.filter"));
    }
    retranslateLogRecord();
    // The IO and parameter tabs: the pages' own titles in Chinese, otherwise
    // the page the switch action names ("Switch to "Parameters"").
    auto pageName = [](const QAction* a, const QString& chinese) {
        if (CurrentLanguageIsChinese()) return chinese;
        static const QRegularExpression quoted(QStringLiteral("[\"“”](.+)[\"“”]"));
        const QRegularExpressionMatch m = quoted.match(a->text());
        return m.hasMatch() ? m.captured(1) : a->text();
    };
    cxPageControl1_->setTabText(0, pageName(actionTab1_, cxTabSheet1_->windowTitle()));
    cxPageControl1_->setTabText(1, pageName(actionTab2_, cxTabSheet2_->windowTitle()));
    // Every action's tooltip names its shortcut, in the words of the language.
    for (QAction* a : actions()) {
        if (a->shortcut().isEmpty()) continue;
        const QString text = a->text().remove(QLatin1Char('&'));
        a->setToolTip(QStringLiteral("%1 (%2)").arg(text, a->shortcut().toString(QKeySequence::NativeText)));
    }
    for (QToolButton* b : {dxBarLargeButtonQuery_, cxButtonchangepage_, logSwitchButton_, modulesButton_,
                           dxBarLargeButtonUartSwitch_, dxBarButtonUartSearch_})
        if (b->defaultAction()) b->setToolTip(b->defaultAction()->toolTip());
    dxToggleSwitch1_->setToolTip(actionRefresh_->toolTip());
    if (statusPanel_) statusPanel_->refresh();
    // The label texts the session writes follow the language too.
    const TLanguage* lang = language_->GetCurrentLanguage();
    session_->setLanguage(lang ? lang->LocaleId : 0);
    // The send, send-with-CRC and clear buttons share one width, which the
    // log tool bar's spacer rule counts on.
    int w = 0;
    for (QPushButton* b : {cxButtonSendHex_, cxButtonSendAddCRC_, cxButton5_}) {
        b->setMinimumWidth(0);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        w = qMax(w, b->sizeHint().width());
    }
    for (QPushButton* b : {cxButtonSendHex_, cxButtonSendAddCRC_, cxButton5_}) b->setFixedWidth(w);
    // The log group never gets so narrow that the clear button leaves the bar.
    const QMargins m = cxGroupBoxLog_->contentsMargins() + cxGroupBoxLog_->layout()->contentsMargins();
    cxGroupBoxLog_->setMinimumWidth(qMax(260, 3 * w + cxButton1_->width() + 2 * RzSpacer1_->width() + 25 + 5 +
                                                  m.left() + m.right() + 8));
    settleLayouts();
    layoutLogToolBar();
    NotifyLanguageChange(this);  // open dialogs and upgrade windows follow
}

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first show sizes the window by every panel's minimum, the model's
    // hidden ones included; once the layouts have taken in what the model
    // shows, it gets its own size.
    if (!fitted_) {
        fitted_ = true;
        QTimer::singleShot(0, this, [this] { fitToScreen(); });
    }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    // The session's context goes back to the settings, saved at the end.
    session_->reader()->setAutoRefresh(false);
    TSessionContext ctx = session_->context();
    ctx.LinkMode = lmModbus;
    ctx.UseUart = true;
    ctx.AppendCrc = false;
    AppSettings().IniOpt.Session = ctx;
    // A sole copy writes the language file and its layout at exit.
    language_->SaveAtExit(runningCopies_);
    layout_->setStoreEnabled(runningCopies_ == 1);
    event->accept();
    if (restarting_) {
        restarting_ = false;
        QStringList args = restartArgs_;
        if (demoMode_) {
            // Keep the demo, without its model: the new run asks for one.
            QStringList kept;
            for (int i = 0; i < args.size(); ++i) {
                if (args[i] == QLatin1String("--model") || args[i] == QLatin1String("--sensors")) {
                    ++i;
                    continue;
                }
                if (args[i].startsWith(QLatin1String("--model=")) || args[i].startsWith(QLatin1String("--sensors=")) ||
                    args[i] == QLatin1String("--select"))
                    continue;
                kept << args[i];
            }
            args = kept << QStringLiteral("--select");
        }
        // Started once this copy's settings are written: the program's end
        // saves them before the process exits, and the new copy reads them.
        pendingRestart_ = args;
        restartRequested_ = true;
    }
}

}  // namespace kvtio
