// The network upgrade window, offscreen, against a scripted upgrade server:
// its texts, what the settings fill in, the start with the boxes as typed, the
// path bar through a whole upgrade, a time-out, two windows for one module,
// and the main window's entry with the firewall question.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "FwUpTestUtil.h"
#include "FwWinTestUtil.h"
#include "log/MemoryLogPane.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/upgrade/FrmDevFwUp.h"
#include "ui/upgrade/RefillComboBox.h"
#include "util/Globals.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// The MAC of the module the windows are filled for; requests carrying it match "001122334455" in
// the MAC box.
const QByteArray kMac = QByteArray::fromHex("001122334455");

// The server as the windows see it, without sockets.
class ScriptedServer : public ISubject_FwUp {
public:
    void RegisterObserver(IObserver_FwUp* o) override {
        // A second registration of the same observer is ignored.
        if (!observers.contains(o)) observers << o;
    }
    void UnregisterObserver(IObserver_FwUp* o) override {
        observers.removeAll(o);
        // The last observer leaving marks the server inactive, which
        // TwoWindowsForOneModuleAndOneForAnother checks.
        if (observers.isEmpty()) active = false;
    }
    bool ObserverDevIpExists(const QString& ip) const override {
        for (IObserver_FwUp* o : observers)
            if (o->GetDevIp() == ip) return true;
        return false;
    }
    void NotifyBootpPkt(const TBootpPacket& p, const TFwUpBinding& b) override {
        // Iterating over a copy keeps the loop valid if a handler registers or unregisters an
        // observer; disabled observers are skipped.
        for (IObserver_FwUp* o : QList<IObserver_FwUp*>(observers))
            if (o->GetbEnable()) o->HandleBootpPkt(p, b);
    }
    void NotifyReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) override {
        for (IObserver_FwUp* o : QList<IObserver_FwUp*>(observers))
            if (o->GetbEnable()) o->HandleReadFile(peer, grant, stream);
    }
    void NotifyTftpTransferComplete(bool ok, const TFwUpPeer& peer) override {
        for (IObserver_FwUp* o : QList<IObserver_FwUp*>(observers))
            if (o->GetbEnable()) o->HandleTftpTransferComplete(ok, peer);
    }
    void TurnToUpMode(const QString& mac, const QString& ip, int index) override {
        // Each start is kept as "mac ip index", the form the tests compare against.
        triggers << QStringLiteral("%1 %2 %3").arg(mac, ip).arg(index);
    }
    // Only the first length bytes of each reply are kept.
    void RespondBootp(const QByteArray& bytes, int length, int) override { replies << bytes.left(length); }
    bool GetbServerActive() const override { return active; }
    bool StopServer() override {
        active = false;
        return true;
    }
    bool StartServer() override {
        active = true;
        return true;
    }
    TRichEditCtrl* CreatLogCtrl(ILogPane*) override { return nullptr; }
    TFwUpPorts Ports() const override { return TFwUpPorts(); }

    QList<IObserver_FwUp*> observers;
    QStringList triggers;
    QList<QByteArray> replies;
    bool active = false;
};

class NetWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fw = dir.filePath(QStringLiteral("fw.bin"));
        // The firmware file starts with the tag TAG1; the tests expect the transferred stream to
        // be the file without those 4 bytes.
        ASSERT_TRUE(writeFile(fw, QByteArray("TAG1") + randomBytes(2000, 1)));
    }
    std::unique_ptr<TFrmDevFwUp> make() {
        auto w = std::make_unique<TFrmDevFwUp>(server, &ini);
        // The procedure reads time from now; tests advance it and call TimerGlbTimer to make
        // time-outs happen without waiting.
        w->procedure()->setClock([this] { return now; });
        w->findChild<TRefillComboBox*>(QStringLiteral("cxComboBoxLoIp"))->setSource([] {
            return QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.2")};
        });
        return w;
    }
    template <class T>
    static T* child(const TFrmDevFwUp& w, const char* name) {
        return w.findChild<T*>(QString::fromLatin1(name));
    }
    // The boxes as a user fills them; the local IP chosen from the list when it
    // is there.
    static void fill(TFrmDevFwUp& w, const QString& file, const QString& mac, const QString& dev,
                     const QString& lo) {
        child<QLineEdit>(w, "cxButtonEditFile")->setText(file);
        child<QLineEdit>(w, "cxTextEditDevMac")->setText(mac);
        child<QLineEdit>(w, "cxTextEditDevIp")->setText(dev);
        auto* box = child<TRefillComboBox>(w, "cxComboBoxLoIp");
        // The list is refilled before the text is set, so a typed address that is in the list can
        // be matched to its index.
        box->refill();
        box->setEditText(lo);
    }
    static void start(TFrmDevFwUp& w) { child<QPushButton>(w, "cxButtonStartUp")->click(); }
    static bool startEnabled(const TFrmDevFwUp& w) {
        return child<QPushButton>(w, "cxButtonStartUp")->isEnabled();
    }
    static TFwUpBinding fromLoader() {
        return TFwUpBinding{1, QStringLiteral("192.168.1.2"), 67, QStringLiteral("0.0.0.0"), 68};
    }

    QTemporaryDir dir;
    QString fw;
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
    TIniFwUp ini;
    qint64 now = 5000000;
};

}  // namespace

TEST_F(NetWindow, TextsInEitherLanguageFitAndTheWindowKeepsItsSize) {
    struct Case {
        bool chinese;
        const char* title;
        const char* hint;
        const char* check;
        const char* step0;
    };
    const Case cases[] = {
        {false, "FW Update", "Please turn off antivirus software and firewall, and then upgrade!",
         "Do not veify MAC", "1. Enter upgrade state"},
        {true, "固件升级", "请先关闭杀毒软件和防火墙，再进行升级！", "不校验MAC", "1. 进入升级状态"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<ChineseTexts> zh;
        // The Chinese texts last only for this iteration; the English case runs first, before any
        // are published.
        if (c.chinese) zh = std::make_unique<ChineseTexts>();
        auto w = make();
        w->show();
        QApplication::processEvents();
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(child<QLabel>(*w, "cxLabelHint")->text(), QString::fromUtf8(c.hint));
        EXPECT_EQ(child<QCheckBox>(*w, "cxCheckBoxNoChkMac")->text(), QString::fromUtf8(c.check));
        EXPECT_EQ(w->stepCaption(0), QString::fromUtf8(c.step0));
        // Joining into one string makes a failure print every cut caption with its width and
        // needed width.
        EXPECT_EQ(CutCaptions(w.get()).join('\n').toStdString(), "");
        EXPECT_EQ(w->layout()->sizeConstraint(), QLayout::SetFixedSize);
        // The longest step caption wraps inside the window instead of widening it past the screen.
        w->procedure()->SetStepText(0, QStringLiteral("超时30s,升级失败"), true);
        QApplication::processEvents();
        EXPECT_LT(w->width(), 1000);
    }
}

TEST_F(NetWindow, SettingsFillTheBoxesButNotTheLocalAddress) {
    for (bool noCheck : {true, false}) {
        SCOPED_TRACE(noCheck);
        // The check box's state follows this setting directly: checked when it is true.
        ini.setFwUpChkMac(noCheck);
        auto w = make();
        w->ParamInit(fw, QStringLiteral("0a1b2c3d4e5f"), QStringLiteral("192.168.1.20"),
                     QStringLiteral("192.168.1.2"), -1);
        EXPECT_EQ(child<QLineEdit>(*w, "cxButtonEditFile")->text(), fw);
        EXPECT_EQ(child<QLineEdit>(*w, "cxButtonEditFile")->toolTip(), fw);
        // The MAC is shown in upper case, whatever case it was given in.
        EXPECT_EQ(child<QLineEdit>(*w, "cxTextEditDevMac")->text(), QStringLiteral("0A1B2C3D4E5F"));
        EXPECT_EQ(child<QLineEdit>(*w, "cxTextEditDevIp")->text(), QStringLiteral("192.168.1.20"));
        // The local address passed to ParamInit is not put in the box.
        EXPECT_EQ(child<TRefillComboBox>(*w, "cxComboBoxLoIp")->currentText(), QString());
        EXPECT_EQ(child<QCheckBox>(*w, "cxCheckBoxNoChkMac")->isChecked(), noCheck);
    }
    auto w = make();
    child<QLineEdit>(*w, "cxButtonEditFile")->setText(dir.filePath(QStringLiteral("missing.bin")));
    // A path to a missing file turns the tooltip into a hint instead of the path.
    EXPECT_EQ(child<QLineEdit>(*w, "cxButtonEditFile")->toolTip(),
              QStringLiteral("Please specify correct file"));
    // Typing the missing path leaves the saved path at fw.
    EXPECT_EQ(ini.FwUpPath(), fw);
}

// The local address list is taken afresh at every press on the box; what was
// typed stays, and only an address from the list names a binding.
TEST_F(NetWindow, LocalAddressListIsTakenAfreshOnEveryPress) {
    auto w = make();
    w->show();
    auto* box = child<TRefillComboBox>(*w, "cxComboBoxLoIp");
    QStringList addresses{QStringLiteral("10.0.0.5")};
    int asked = 0;
    box->setSource([&] {
        ++asked;
        return addresses;
    });
    box->setEditText(QStringLiteral("192.168.7.7"));
    // Each click on the edit field asks the source again.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentText(), QStringLiteral("192.168.7.7"));
    // The typed address is not in the list, so no entry is chosen and the text stays as typed.
    EXPECT_EQ(box->chosenIndex(), -1);
    addresses << QStringLiteral("192.168.7.7");
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("192.168.7.7"));
    // Once the list holds the typed address, the same text now names entry 1.
    EXPECT_EQ(box->chosenIndex(), 1);
}

TEST_F(NetWindow, StartTakesTheBoxesAsTypedAndSaysWhyItRefuses) {
    struct Case {
        const char* what;
        QString file, mac, dev, lo;
        QString trigger;  // empty: refused
        QString why = {};  // what the window's log says then
    };
    const Case cases[] = {
        {"MAC with blanks, local IP from the list", fw, "00 11 22 33 44 55", "192.168.1.20", "192.168.1.2",
         "001122334455 192.168.1.20 1"},
        {"typed local IP", fw, "001122334455", "192.168.1.21", "172.16.0.9", "001122334455 192.168.1.21 -1"},
        {"MAC too short", fw, "0011223344", "192.168.1.20", "192.168.1.2", "", "Invalid device MAC: 0011223344"},
        {"bad device IP", fw, "001122334455", "192.168.1.256", "192.168.1.2", "",
         "Invalid device IP: 192.168.1.256"},
        {"no local IP", fw, "001122334455", "192.168.1.20", "", "", "Invalid local IP: "},
        {"missing file", dir.filePath("none.bin"), "001122334455", "192.168.1.20", "192.168.1.2", "",
         "Please specify correct file: " + dir.filePath("none.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->triggers.clear();
        auto w = make();
        fill(*w, c.file, c.mac, c.dev, c.lo);
        start(*w);
        EXPECT_EQ(server->triggers, c.trigger.isEmpty() ? QStringList() : QStringList{c.trigger});
        // Start stays enabled exactly when the press was refused.
        EXPECT_EQ(startEnabled(*w), c.trigger.isEmpty());
        // A refusal marks no step as failed.
        for (int s = 0; s < 3; ++s) EXPECT_FALSE(w->stepError(s));
        if (c.trigger.isEmpty()) {
            EXPECT_EQ(w->stepCaption(0), QStringLiteral("1. Enter upgrade state"));
        }
        // A refusal says why in the window itself.
        const QStringList lines = w->logPane()->lines();
        if (c.why.isEmpty())
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        else
            EXPECT_TRUE(lines.contains(c.why)) << lines.join('\n').toStdString();
    }
}

// A whole upgrade as the server reports it, with a request from another module
// first: the path bar follows every step, and the start button comes back at
// the end.
TEST_F(NetWindow, PathBarFollowsAWholeUpgrade) {
    auto w = make();
    w->show();
    // Unchecked means the MAC is compared, so the other module's request below is not taken.
    child<QCheckBox>(*w, "cxCheckBoxNoChkMac")->setChecked(false);
    fill(*w, fw, "001122334455", "192.168.1.20", "192.168.1.2");
    start(*w);
    ASSERT_FALSE(startEnabled(*w));
    now += 4000;
    w->procedure()->TimerGlbTimer();
    // 4 s after the start, the 30 s wait shows 30 - 4 = 26 s left.
    EXPECT_EQ(w->stepCaption(0), QStringLiteral("1. Enter upgrade state(26s,Please wait a moment)"));

    server->NotifyBootpPkt(
        *TBootpPacket::fromBytes(bootpRequest(QByteArray::fromHex("AABBCCDDEEFF"), "TAG1")), fromLoader());
    // A request from another MAC is reported on step 2 but is not an error, and no reply is sent.
    EXPECT_EQ(w->stepCaption(1), QStringLiteral("2. Verify upgrade info(MAC does not match)"));
    EXPECT_FALSE(w->stepError(1));
    EXPECT_TRUE(server->replies.isEmpty());

    server->NotifyBootpPkt(*TBootpPacket::fromBytes(bootpRequest(kMac, "TAG1")), fromLoader());
    EXPECT_EQ(w->stepCaption(0), QStringLiteral("1. Enter upgrade state(Update success and repower)"));
    ASSERT_EQ(server->replies.size(), 1);
    EXPECT_EQ(server->replies[0].mid(12, 12).toHex(), QByteArray("c0a80114c0a80114c0a80102"));

    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    server->NotifyReadFile(TFwUpPeer{QStringLiteral("192.168.1.20"), 2000}, grant, stream);
    ASSERT_TRUE(grant);
    // A read request from the device's IP is granted, and the stream serves the file without its
    // 4-byte tag.
    EXPECT_EQ(stream->readAll(), readFile(fw).mid(4));
    EXPECT_EQ(w->stepCaption(2), QStringLiteral("3. Transfer the file(Please wait patiently...)"));
    EXPECT_FALSE(startEnabled(*w));

    // A successful transfer marks every step as a success and gives the start button back.
    server->NotifyTftpTransferComplete(true, TFwUpPeer{QStringLiteral("192.168.1.20"), 2000});
    EXPECT_EQ(w->stepCaption(1), QStringLiteral("2. Verify upgrade info(Update success and repower)"));
    EXPECT_EQ(w->stepCaption(2), QStringLiteral("3. Transfer the file(Update success and repower)"));
    for (int s = 0; s < 3; ++s) EXPECT_FALSE(w->stepError(s));
    EXPECT_TRUE(startEnabled(*w));
}

TEST_F(NetWindow, EndsShowTheirErrorMarks) {
    struct Case {
        const char* what;
        int step;
        QString caption;
    };
    const Case cases[] = {
        {"no BOOTP request in 30 s", 0, "1. Enter upgrade state(Timeout30s,failure)"},
        {"wrong firmware tag", 1, "2. Verify upgrade info(Firmware does not match)"},
        {"no read request in 30 s", 1, "2. Verify upgrade info(Timeout30s,failure)"},
        {"transfer failed", 2, "3. Transfer the file(failure)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = make();
        w->show();
        fill(*w, fw, "001122334455", "192.168.1.20", "192.168.1.2");
        start(*w);
        const QString what = QString::fromLatin1(c.what);
        // The case text chooses which stage the upgrade is stopped at.
        if (what.contains("tag")) {
            server->NotifyBootpPkt(*TBootpPacket::fromBytes(bootpRequest(kMac, "XXXX")), fromLoader());
        } else if (what.contains("BOOTP")) {
            // 31 s passes the 30 s limit on the next timer call.
            now += 31000;
            w->procedure()->TimerGlbTimer();
        } else {
            server->NotifyBootpPkt(*TBootpPacket::fromBytes(bootpRequest(kMac, "TAG1")), fromLoader());
            if (what.contains("read request")) {
                now += 31000;
                w->procedure()->TimerGlbTimer();
            } else {
                bool grant = false;
                std::unique_ptr<QIODevice> stream;
                server->NotifyReadFile(TFwUpPeer{QStringLiteral("192.168.1.20"), 2000}, grant, stream);
                server->NotifyTftpTransferComplete(false, TFwUpPeer{QStringLiteral("192.168.1.20"), 2000});
            }
        }
        EXPECT_EQ(w->stepCaption(c.step), c.caption);
        EXPECT_TRUE(w->stepError(c.step));
        // Each step has its own mark label, named after the step number.
        EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("RzPathBar1Mark%1").arg(c.step))->isVisible());
        EXPECT_TRUE(startEnabled(*w));
    }
}

TEST_F(NetWindow, TwoWindowsForOneModuleAndOneForAnother) {
    const QString fw2 = dir.filePath(QStringLiteral("fw2.bin"));
    ASSERT_TRUE(writeFile(fw2, QByteArray("TAG2") + randomBytes(100, 2)));
    // a and b are filled for the same device IP with different MACs; c uses its own IP.
    auto a = make(), b = make(), c = make();
    // Each compares the MAC: with the check off, a window would take another
    // module's request for its own.
    for (auto* w : {a.get(), b.get(), c.get()}) child<QCheckBox>(*w, "cxCheckBoxNoChkMac")->setChecked(false);
    fill(*a, fw, "001122334455", "192.168.1.20", "192.168.1.2");
    fill(*b, fw2, "001122334466", "192.168.1.20", "192.168.1.2");
    fill(*c, fw2, "001122334466", "192.168.1.30", "192.168.1.2");
    start(*a);
    start(*b);
    start(*c);
    EXPECT_FALSE(startEnabled(*a));
    EXPECT_TRUE(startEnabled(*b));
    EXPECT_FALSE(startEnabled(*c));
    EXPECT_EQ(server->triggers, (QStringList{"001122334455 192.168.1.20 1", "001122334466 192.168.1.30 1"}));
    // Each answers its own module only.
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    server->NotifyBootpPkt(*TBootpPacket::fromBytes(bootpRequest(kMac, "TAG1")), fromLoader());
    // A read request from .30 is granted by c and served fw2.
    server->NotifyReadFile(TFwUpPeer{QStringLiteral("192.168.1.30"), 3000}, grant, stream);
    ASSERT_TRUE(grant);
    EXPECT_EQ(stream->readAll(), readFile(fw2).mid(4));
    // Closing a window leaves the server; the last one to leave stops it.
    a.reset();
    // The server stays active while any window is still registered.
    EXPECT_TRUE(server->active);
    b.reset();
    c.reset();
    EXPECT_FALSE(server->active);
}

TEST_F(NetWindow, MainWindowEntryAsksToCloseTheFirewallOrOpensAWindowPerPress) {
    QWidget mainWindow;
    MemoryLogPane pane;
    bool firewall = true;
    QStringList asked;
    int closes = 0;
    auto host = std::make_unique<TDevFwUpHost>();
    host->window = &mainWindow;
    host->closeSerialLink = [&] { ++closes; };
    host->logPane = &pane;
    host->ini = &ini;
    host->ports = TFwUpPorts{40009, 40009, 40067, 40068, 40069};
    host->firewallOn = [&] {
        // The firewall is asked about while ShowStream is still false; OpenFromMain sets it to
        // true afterwards, whether or not a window opens.
        EXPECT_FALSE(ShowStream.load());
        return firewall;
    };
    host->askToCloseFirewall = [&](QWidget* parent, const QString& text) {
        EXPECT_EQ(parent, &mainWindow);
        asked << text;
    };
    ini.setFwUpPath(fw);
    ini.setFwUpDevMac(QStringLiteral("001122334455"));
    ini.setFwUpDevIp(QStringLiteral("192.168.1.20"));
    ini.setFwUpLoIp(QStringLiteral("192.168.1.2"));
    ini.setFwUpChkMac(false);

    // With the firewall on, no window opens, no server is made, and the question is asked with the
    // main window as parent.
    EXPECT_EQ(TFrmDevFwUp::OpenFromMain(*host), nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("请关闭防火墙！\r\nPlease close firewall!")});
    EXPECT_EQ(host->server, nullptr);
    EXPECT_TRUE(ShowStream.load());

    firewall = false;
    TFrmDevFwUp* first = TFrmDevFwUp::OpenFromMain(*host);
    ASSERT_NE(first, nullptr);
    ISubject_FwUp* const server1 = host->server.get();
    // A second press opens a second window that shares the first one's server.
    TFrmDevFwUp* second = TFrmDevFwUp::OpenFromMain(*host);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(host->server.get(), server1);
    // The server takes its ports from the host; Tftp is the last of the five given.
    EXPECT_EQ(server1->Ports().Tftp, 40069);
    EXPECT_TRUE(ShowStream.load());
    for (TFrmDevFwUp* w : {first, second}) {
        EXPECT_EQ(w->parentWidget(), &mainWindow);
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isModal());
        EXPECT_EQ(child<QLineEdit>(*w, "cxTextEditDevMac")->text(), QStringLiteral("001122334455"));
        EXPECT_EQ(child<QLineEdit>(*w, "cxButtonEditFile")->text(), fw);
        EXPECT_FALSE(child<QCheckBox>(*w, "cxCheckBoxNoChkMac")->isChecked());
    }
    EXPECT_EQ(closes, 0);  // no serial link was open
    QPointer<TFrmDevFwUp> gone = first, open = second;
    first->close();
    // Closing the window schedules its deletion; sending the deferred deletes carries it out so
    // the QPointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The host (the main window) going closes what is still open.
    std::weak_ptr<ISubject_FwUp> weakServer = host->server;
    // Destroying the host closes the window still open and releases the last owner of the server.
    host.reset();
    EXPECT_TRUE(open.isNull());
    EXPECT_TRUE(weakServer.expired());
}

// The server cannot listen (the trigger's port is taken): the window that
// pressed start shows why, and so does the main log.
TEST_F(NetWindow, APortThatCannotBeBoundShowsInTheWindowAndInTheMainLog) {
    QUdpSocket taken;
    // Holding the port bound keeps the upgrade server from binding it.
    ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, 0));
    const quint16 port = taken.localPort();
    QWidget mainWindow;
    MemoryLogPane pane;
    auto host = std::make_unique<TDevFwUpHost>();
    host->window = &mainWindow;
    host->logPane = &pane;
    host->ini = &ini;
    // Only loopback: nothing is sent, the server only tries to bind.
    host->localAddresses = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
    // The taken port is given in the first two places and 0 in the rest.
    host->ports = TFwUpPorts{port, port, 0, 0, 0};
    host->firewallOn = [] { return false; };
    ini.setFwUpPath(fw);
    ini.setFwUpDevMac(QStringLiteral("001122334455"));
    ini.setFwUpDevIp(QStringLiteral("192.168.1.20"));
    TFrmDevFwUp* w = TFrmDevFwUp::OpenFromMain(*host);
    ASSERT_NE(w, nullptr);
    fill(*w, fw, QStringLiteral("001122334455"), QStringLiteral("192.168.1.20"), QStringLiteral("127.0.0.1"));
    start(*w);
    // A failed start gives the button back at once.
    EXPECT_TRUE(startEnabled(*w));
    const QString portText = QString::number(port);
    auto says = [&](const QStringList& lines) {
        const QString text = lines.join('\n');
        // Either wording of the bind failure is accepted, as long as the port number appears with
        // it.
        return text.contains(portText) && (text.contains(QStringLiteral("Port is occupied")) ||
                                           text.contains(QStringLiteral("in use")));
    };
    ASSERT_TRUE(waitFor([&] { return says(w->logPane()->lines()); }, 5000))
        << w->logPane()->lines().join('\n').toStdString();
    EXPECT_TRUE(says(pane.lines())) << pane.lines().join('\n').toStdString();
    // The host goes before the main window and the log pane it points to.
    host.reset();
}
