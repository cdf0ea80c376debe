#include "ui/mainwindow/SearchPanel.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "device/DeviceSession.h"
#include "device/ModelProfile.h"
#include "log/LogPane.h"
#include "net/Device.h"
#include "net/NetDevList.h"
#include "i18n/ResStrings.h"
#include "net/UdpSvr.h"
#include "net/UdpTrx.h"
#include "util/TextUtils.h"

namespace kvtio {

namespace {

// Whether the model answers the maker's host name to the search (else "VAD-AR").
bool searchesByHostName(int productType) {
    const TModelProfile* m = ModelProfileFor(productType);
    return m && m->SearchByHostName;
}

// A caption label with an edit box beside it, as one entry of a menu. The
// label carries the box's name + "_Caption", which is where the caption
// applier puts the box's caption.
QLineEdit* menuEdit(QMenu* menu, const char* name, const QString& caption, const QString& text) {
    auto* host = new QWidget(menu);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(6, 2, 6, 2);
    auto* label = new QLabel(caption, host);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("_Caption"));
    auto* edit = new QLineEdit(text, host);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(140);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(host);
    menu->addAction(action);
    return edit;
}

}  // namespace

TSearchPanel::TSearchPanel(QMainWindow* window, TDeviceSession* session, const TOptions& options)
    : QObject(window), window_(window), session_(session), options_(options) {
    setObjectName(QStringLiteral("SearchPanel"));
}

TSearchPanel::~TSearchPanel() = default;

TSearchPanel* TSearchPanel::Install(QMainWindow* window, TDeviceSession* session, ILogPane* logPane,
                                    int productType, const TOptions& options) {
    if (!window || !session) return nullptr;
    auto* panel = new TSearchPanel(window, session, options);
    if (!panel->build(logPane, productType)) {
        delete panel;
        return nullptr;
    }
    return panel;
}

bool TSearchPanel::build(ILogPane* logPane, int productType) {
    cxLookupUDPSearch_ = window_->findChild<QComboBox*>(QStringLiteral("cxLookupUDPSearch"));
    cxLabel7_ = window_->findChild<QLabel*>(QStringLiteral("cxLabel7"));
    ClientDataSet2_ = window_->findChild<QStandardItemModel*>(QStringLiteral("ClientDataSet2"));
    auto* netItem = window_->findChild<QWidget*>(QStringLiteral("netDeviceItem"));
    if (!cxLookupUDPSearch_ || !cxLabel7_ || !ClientDataSet2_ || !netItem || !netItem->layout()) return false;

    // The transceiver: its UDP server logs to the window's pane; each new
    // module becomes a row of the list.
    trx_ = new TUdpTrx(this);
    if (logPane) trx_->CreatLogCtrl(logPane);
    trx_->RegisterOnNewDev([this](TDevice* d) { DoNewDev(d); });

    ActionSearch_ = new QAction(QStringLiteral("搜索"), window_);
    ActionSearch_->setObjectName(QStringLiteral("ActionSearch"));
    ActionSearch_->setIcon(window_->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(ActionSearch_, &QAction::triggered, this, [this] { ActionSearchExecute(); });

    // The drop-down menu of both search buttons: the search parameters under
    // their separator, then the clear entry.
    searchMenu_ = new QMenu(window_);
    searchMenu_->setObjectName(QStringLiteral("dxBarSubItemSearch"));
    QAction* sep = searchMenu_->addSection(QStringLiteral("设置搜索参数"));
    sep->setObjectName(QStringLiteral("dxBarSeparatorSetUdpParam"));
    dxBarEditSearchWord_ = menuEdit(searchMenu_, "dxBarEditSearchWord", QStringLiteral(" 搜 索 字 "),
                                    searchesByHostName(productType) ? options_.EpsilonWord : DefSearchWord);
    dxBarEditSearchPort_ =
        menuEdit(searchMenu_, "dxBarEditSearchPort", QStringLiteral(" 端 口 号 "), QString::number(DefSearchPort));
    // The datagram is the word in 7-bit ASCII: nothing else can be typed.
    dxBarEditSearchWord_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,64}")), dxBarEditSearchWord_));
    dxBarEditSearchPort_->setMaxLength(5);
    searchMenu_->addSeparator();
    dxBarButton1_ = searchMenu_->addAction(QStringLiteral(" 清空搜索记录"));
    dxBarButton1_->setObjectName(QStringLiteral("dxBarButton1"));
    connect(dxBarButton1_, &QAction::triggered, this, [this] { ClearSearch(); });

    auto makeButton = [this](QWidget* parent, const char* name) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(ActionSearch_);
        b->setMenu(searchMenu_);
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    // The button beside the device box (shown with it in network mode).
    cxButtonUDPSearch_ = makeButton(netItem, "cxButtonUDPSearch");
    netItem->layout()->addWidget(cxButtonUDPSearch_);
    // Choosing a module: from the list, or an address typed and confirmed.
    connect(cxLookupUDPSearch_, &QComboBox::activated, this,
            [this](int) { SelectDevice(cxLookupUDPSearch_->currentText()); });
    if (QLineEdit* e = cxLookupUDPSearch_->lineEdit())
        connect(e, &QLineEdit::returnPressed, this, [this] { SelectDevice(cxLookupUDPSearch_->currentText()); });

    connect(session_->link(), &TSessionLink::modeChanged, this, [this](bool serial) { modeChanged(serial); });
    // The transceiver's sockets and log writer go with the session, while the
    // window's pane still exists.
    connect(session_, &QObject::destroyed, this, [this] {
        search_ = {};
        select_ = {};
        delete trx_;
        trx_ = nullptr;
    });
    modeChanged(session_->link()->isSerialMode());
    return true;
}

void TSearchPanel::modeChanged(bool serial) {
    ActionSearch_->setEnabled(!serial && !searching_);
    if (!serial) ApplySearchParams();
}

void TSearchPanel::ApplySearchParams() {
    if (!trx_) return;
    TrUdpTrxParam p;
    p._sSearchWord = dxBarEditSearchWord_->text();
    p._iSearchPort = SearchPortFromText(dxBarEditSearchPort_->text());
    p._iBindPort = p._iSearchPort;
    trx_->SetTrxParam(&p);
}

void TSearchPanel::setCount() { cxLabel7_->setText(QString::number(ClientDataSet2_->rowCount())); }

void TSearchPanel::ClearSearch() {
    {
        const QSignalBlocker block(cxLookupUDPSearch_);
        ClientDataSet2_->removeRows(0, ClientDataSet2_->rowCount());
        cxLookupUDPSearch_->setCurrentIndex(-1);
        cxLookupUDPSearch_->setEditText(QString());
    }
    if (trx_) trx_->ClearDevices();
    cxLabel7_->setText(QStringLiteral("0"));
    if (session_) {
        session_->link()->setCurDevId(0);
        session_->link()->setNetworkDevices({});
        session_->link()->setNetworkAddress(QString());
    }
}

void TSearchPanel::ActionSearchExecute() {
    if (searching_ || !trx_) return;
    search_ = search();
    search_.start();
}

TTask<> TSearchPanel::search() {
    searching_ = true;
    ActionSearch_->setEnabled(false);
    // Search first: replies are handled only once the event loop runs, so
    // emptying the list right after loses none. A search that could not send
    // (its port held by another program) keeps the list and the choice.
    trx_->Search();
    if (!trx_->GetIsActive()) {
        if (TRichEditCtrl* log = trx_->UdpSvr()->LogCtrl())
            log->AddWarn(FormatText(QStringLiteral("%s: %d"), {GetResString("resPortIsOccupied"),
                                                              int(trx_->iSearchPort())}));
        // Like a search that ran, it ends from the event loop, not inside the click.
        co_await Delay(1);
        searching_ = false;
        ActionSearch_->setEnabled(session_ && !session_->link()->isSerialMode());
        emit searchFinished(ClientDataSet2_->rowCount());
        co_return;
    }
    ClearSearch();
    // Replies arriving meanwhile are listed at once.
    co_await Delay(options_.WaitMs);
    searching_ = false;
    ActionSearch_->setEnabled(session_ && !session_->link()->isSerialMode());
    emit searchFinished(ClientDataSet2_->rowCount());
}

void TSearchPanel::DoNewDev(TDevice* device) {
    if (!device) return;
    // The four columns are cut to 20 characters; the device id is listed as the
    // number it reads as ("$1F" and "0x1F" both give 31), which every later
    // use of the row takes.
    TNetDevList cut;
    cut.AddDev(*device);
    const TNetDevRow& r = cut.Row(0);
    const int id = StrToIntDef(device->DsVer, 0);
    ClientDataSet2_->appendRow({new QStandardItem(r.DevIP), new QStandardItem(r.DevName), new QStandardItem(r.DevMAC),
                                new QStandardItem(QString::number(id))});
    setCount();
    if (session_) session_->link()->addNetworkDevice(r.DevIP, id);
}

void TSearchPanel::SelectDevice(const QString& text) {
    select_ = selectDevice(text);
    select_.start();
}

TTask<> TSearchPanel::selectDevice(QString text) {
    if (!session_) co_return;
    const QString ip = text.trimmed();
    TSessionContext& ctx = session_->context();
    int devId = 0;
    bool listed = false;
    for (int row = 0; row < ClientDataSet2_->rowCount(); ++row) {
        if (ClientDataSet2_->item(row, 0)->text() != ip) continue;
        devId = StrToIntDef(ClientDataSet2_->item(row, 3)->text(), 0);
        listed = true;
        break;
    }
    if (listed) {
        session_->link()->setCurDevId(devId);
        ctx.DevIp = ip;
        emit session_->link()->webPageAvailable(ip);
    }
    // The TCP link goes to the chosen address on the module's TCP port.
    if (session_->link()->tcpActive()) session_->link()->networkCarrier()->disconnectFrom();
    session_->link()->setNetworkAddress(ip);
    if (!ip.isEmpty()) {
        // Armed before connecting: an attempt can be over at once.
        auto over = Signal(session_->link(), &TSessionLink::connectFinished, options_.ConnectWaitMs);
        if (session_->link()->connectTcp(ip, ctx.NetPort)) co_await over;
    }
    emit deviceSelected(ip, devId);
}

}  // namespace kvtio
