/*
 * Tests the three settings objects that share one INI file (options, system and firmware-update
 * settings), and the functions that decide where settings files live. The fixture loads and saves
 * all three objects against one temporary Cfg.ini, so the tests cover how their sections coexist.
 * Missing or unreadable files give defaults, numbers accept hex and some are cut to 16 bits, and
 * hand-written keys and comments outlive a save. Every value must also survive a round trip. The
 * global ShowStream flag is shared between tests, so it is set true before and after each one. The
 * path tests change the environment variables and the override and restore them afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "settings/AppPaths.h"
#include "settings/Settings.h"
#include "util/Globals.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // ShowStream is a global that outlives each test, so every test starts from a known true
        // value.
        ShowStream = true;
        file_ = dir_.filePath(QStringLiteral("Cfg.ini"));
    }
    void TearDown() override { ShowStream = true; }
    void load() {
        opt_.LoadFromFile(file_);
        sys_.LoadFromFile(file_);
        fwUp_.LoadFromFile(file_);
    }
    bool save() {
        // Each save runs even after an earlier one failed, because the call sits left of &&. The
        // result is true only if all three succeed. All three write into the same file in turn, so
        // each must keep what the others wrote.
        bool ok = fwUp_.SaveToFile(file_);
        ok = sys_.SaveToFile(file_) && ok;
        return opt_.SaveToFile(file_) && ok;
    }
    QTemporaryDir dir_;
    QString file_;
    TIniOpt opt_;
    TIniSys sys_;
    TIniFwUp fwUp_;
};

}  // namespace

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    // Non-default values are set first to prove that loading a missing file resets fields to their
    // defaults rather than leaving them as they were.
    opt_.Session.DevId = 9;
    opt_.Session.ProductType = 12;
    opt_.Session.NetPort = 1;
    opt_.Session.DelaySendMs = 1;
    // IsEletric and IsVoltage are indexed from 0, while eletric() and voltage() take channel
    // numbers 1..4, so index 2 is channel 3.
    opt_.Session.IsEletric[2] = true;
    opt_.Session.IsVoltage[0] = false;
    opt_.CloudUserName = QStringLiteral("x");
    load();
    EXPECT_EQ(opt_.Session.DevId, 0);
    EXPECT_EQ(opt_.Session.ProductType, 0);
    EXPECT_EQ(opt_.Session.NetPort, 28899);
    EXPECT_EQ(opt_.Session.DelaySendMs, 10);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_FALSE(opt_.Session.eletric(n)) << n;
        EXPECT_TRUE(opt_.Session.voltage(n)) << n;
    }
    EXPECT_EQ(opt_.CloudUserName, QString());
    EXPECT_EQ(opt_.ATUartSendIntervalMs(), 1200);
    EXPECT_EQ(opt_.ATUdpSendIntervalMs(), 1000);
    EXPECT_EQ(opt_.ATMaxReSendNum(), 3);
    EXPECT_TRUE(opt_.ATWaitModuleRespond());
    EXPECT_TRUE(opt_.ATShowStream());
    EXPECT_EQ(sys_.SystemLocale(), -1);
    EXPECT_EQ(sys_.SystemLogShow(), 0);
    EXPECT_FALSE(sys_.LogPaneHidden());
    EXPECT_EQ(fwUp_.FwUpDevMac(), QString());
    EXPECT_EQ(fwUp_.FwUpPath(), QString());
    EXPECT_TRUE(fwUp_.FwUpChkMac());
    // Loading a missing file leaves the global ShowStream flag on.
    EXPECT_TRUE(ShowStream);
}

TEST_F(SettingsTest, ValuesOfAHandWrittenFile) {
    ASSERT_TRUE(writeBytes(file_,
                           "[AT]\n"
                           "ATUartSendIntervalMs=500\n"
                           "ATMaxReSendNum=x\n"
                           "WaitModuleRespond=0\n"
                           "ShowStream=0\n"
                           "DelaySend=65535\n"
                           "[Device]\n"
                           "DevId=0x10\n"
                           "IsEletric2=1\n"
                           "IsVoltage2=yes\n"
                           "IsVoltage3=0\n"
                           "[Cloud]\n"
                           "UserName=\xE5\xBC\xA0\xE4\xB8\x89\n"
                           "[Select]\n"
                           "SelectType=15\n"
                           "[NET]\n"
                           "NETPort=0x1F90\n"
                           "[System]\n"
                           "Locale=2052\n"
                           "[FwUp]\n"
                           "DevMac=0A1B2C3D4E5F\n"
                           "Path=/home/user/fw files/app.bin\n"
                           "ChkMac=0\n"));
    load();
    EXPECT_EQ(opt_.ATUartSendIntervalMs(), 500);
    // "x" does not convert to a number, so the default of 3 stays.
    EXPECT_EQ(opt_.ATMaxReSendNum(), 3);
    EXPECT_FALSE(opt_.ATWaitModuleRespond());
    // The file's ShowStream=0 shows in ATShowStream() but does not reach the global flag.
    EXPECT_FALSE(opt_.ATShowStream());
    EXPECT_TRUE(ShowStream) << "the file never switches traffic logging off";
    // 65535 is kept as a signed 16-bit value, which reads back as -1.
    EXPECT_EQ(opt_.Session.DelaySendMs, -1) << "16 bits kept";
    // Hex is accepted: 0x10 gives 16.
    EXPECT_EQ(opt_.Session.DevId, 16);
    // The key IsEletric2 fills index 1, because key numbers count channels from 1.
    EXPECT_TRUE(opt_.Session.IsEletric[1]);
    EXPECT_TRUE(opt_.Session.IsVoltage[1]) << "\"yes\" does not convert: default";
    // IsVoltage3=0 clears index 2, the third channel.
    EXPECT_FALSE(opt_.Session.IsVoltage[2]);
    EXPECT_EQ(opt_.CloudUserName, QString::fromUtf8("张三"));
    // ProductType comes from SelectType in the [Select] section.
    EXPECT_EQ(opt_.Session.ProductType, 15);
    // Hex again: 0x1F90 is 8080.
    EXPECT_EQ(opt_.Session.NetPort, 8080);
    EXPECT_EQ(sys_.SystemLocale(), 2052);
    EXPECT_EQ(fwUp_.FwUpDevMac(), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_EQ(fwUp_.FwUpPath(), QStringLiteral("/home/user/fw files/app.bin"));
    EXPECT_FALSE(fwUp_.FwUpChkMac());
}

TEST_F(SettingsTest, SavingKeepsHandWrittenKeysAndWritesTheSwitch) {
    const QByteArray before =
        "[AT]\n"
        "WaitModuleRespond=0\n"
        "ShowStream=0\n"
        "; kept\n"
        "[Mine]\n"
        "Anything=as typed\n";
    ASSERT_TRUE(writeBytes(file_, before));
    load();
    ASSERT_TRUE(save());
    const QByteArray after = readBytes(file_);
    // The loaded WaitModuleRespond=0 is written back unchanged. ShowStream comes out as 1 even
    // though both the file and the loaded value said 0.
    EXPECT_TRUE(after.contains("\nWaitModuleRespond=0\n"));
    EXPECT_TRUE(after.contains("\nShowStream=1\n"));
    EXPECT_FALSE(after.contains("ShowStream=0"));
    // A comment line and a section that no object knows stay in place, in their original order.
    EXPECT_TRUE(after.contains("; kept\n[Mine]\nAnything=as typed\n"));
    TIniOpt again;
    again.LoadFromFile(file_);
    // The kept WaitModuleRespond=0 still loads as false after the save.
    EXPECT_FALSE(again.ATWaitModuleRespond());
}

// LogShow hides the pane only when it converts to exactly 1. Hex "0x1" counts, while 2, -1, text
// and an empty value do not.
TEST_F(SettingsTest, LogShowOnlyOneHides) {
    const struct {
        const char* value;
        bool hidden;
    } cases[] = {{"1", true}, {"0x1", true}, {"0", false}, {"2", false}, {"-1", false}, {"abc", false}, {"", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBytes(file_, QByteArray("[System]\nLogShow=") + c.value + "\n"));
        TIniSys sys;
        sys.LoadFromFile(file_);
        EXPECT_EQ(sys.LogPaneHidden(), c.hidden) << c.value;
    }
}

// LogMaxLines falls back to 100000 for zero, negative or unreadable values, and also when the key
// is absent. A value that was set is written and read back.
TEST_F(SettingsTest, LogMaxLinesBoundsTheLogPanes) {
    const struct {
        const char* value;
        int lines;
    } cases[] = {{"500", 500}, {"0x10", 16}, {"0", 100000}, {"-3", 100000}, {"abc", 100000}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBytes(file_, QByteArray("[System]\nLogMaxLines=") + c.value + "\n"));
        TIniSys sys;
        sys.LoadFromFile(file_);
        EXPECT_EQ(sys.SystemLogMaxLines(), c.lines) << c.value;
    }
    // An empty file has no LogMaxLines key at all, so the default applies.
    ASSERT_TRUE(writeBytes(file_, QByteArray()));
    TIniSys sys;
    sys.LoadFromFile(file_);
    EXPECT_EQ(sys.SystemLogMaxLines(), 100000);
    sys.setSystemLogMaxLines(2500);
    ASSERT_TRUE(sys.SaveToFile(file_));
    TIniSys back;
    back.LoadFromFile(file_);
    EXPECT_EQ(back.SystemLogMaxLines(), 2500);
}

TEST_F(SettingsTest, EveryValueSurvivesASaveAndLoad) {
    opt_.Session.DevId = 253;
    opt_.Session.ProductType = 20;
    opt_.Session.NetPort = 65535;
    opt_.Session.DelaySendMs = 250;
    opt_.Session.IsEletric[0] = opt_.Session.IsEletric[3] = true;
    opt_.Session.IsVoltage[1] = false;
    // The blanks around the name are written to the file but trimmed on reading, as the check
    // below shows.
    opt_.CloudUserName = QString::fromUtf8(" 用户 name ");
    opt_.setATUartSendIntervalMs(111);
    opt_.setATUdpSendIntervalMs(222);
    opt_.setATMaxReSendNum(7);
    sys_.setSystemLocale(1033);
    // LogShow 1 is the only value that LogPaneHidden() reports as true.
    sys_.setSystemLogShow(1);
    fwUp_.setFwUpDevMac(QStringLiteral("ACCF23000001"));
    fwUp_.setFwUpDevIp(QStringLiteral("192.168.1.50"));
    fwUp_.setFwUpLoIp(QStringLiteral("192.168.1.2"));
    fwUp_.setFwUpPath(QString::fromUtf8("/固件/app.bin"));
    fwUp_.setFwUpChkMac(false);
    ASSERT_TRUE(save());

    // The global is reset before reloading, so the reload does not depend on what saving left in
    // it.
    ShowStream = true;
    TIniOpt opt;
    TIniSys sys;
    TIniFwUp fw;
    opt.LoadFromFile(file_);
    sys.LoadFromFile(file_);
    fw.LoadFromFile(file_);
    EXPECT_EQ(opt.Session.DevId, 253);
    EXPECT_EQ(opt.Session.ProductType, 20);
    EXPECT_EQ(opt.Session.NetPort, 65535);
    EXPECT_EQ(opt.Session.DelaySendMs, 250);
    EXPECT_TRUE(opt.Session.IsEletric[0] && opt.Session.IsEletric[3] && !opt.Session.IsEletric[1] && !opt.Session.IsEletric[2]);
    EXPECT_TRUE(!opt.Session.IsVoltage[1] && opt.Session.IsVoltage[0] && opt.Session.IsVoltage[2] && opt.Session.IsVoltage[3]);
    // Blanks around a text are trimmed when read, as the profile functions do.
    EXPECT_EQ(opt.CloudUserName, QString::fromUtf8("用户 name"));
    EXPECT_EQ(opt.ATUartSendIntervalMs(), 111);
    EXPECT_EQ(opt.ATUdpSendIntervalMs(), 222);
    EXPECT_EQ(opt.ATMaxReSendNum(), 7);
    EXPECT_EQ(sys.SystemLocale(), 1033);
    EXPECT_TRUE(sys.LogPaneHidden());
    EXPECT_EQ(fw.FwUpDevMac(), QStringLiteral("ACCF23000001"));
    EXPECT_EQ(fw.FwUpDevIp(), QStringLiteral("192.168.1.50"));
    EXPECT_EQ(fw.FwUpLoIp(), QStringLiteral("192.168.1.2"));
    EXPECT_EQ(fw.FwUpPath(), QString::fromUtf8("/固件/app.bin"));
    EXPECT_FALSE(fw.FwUpChkMac());
}

TEST_F(SettingsTest, SixteenBitValuesAndNoFileObject) {
    ASSERT_TRUE(writeBytes(file_, "[NET]\nNETPort=70000\n[AT]\nDelaySend=-20\n"));
    opt_.LoadFromFile(file_);
    // 70000 does not fit in 16 bits, so only the low bits remain: 70000 - 65536 = 4464.
    EXPECT_EQ(opt_.Session.NetPort, 70000 & 0xFFFF);
    // -20 fits in a signed 16-bit value and is kept.
    EXPECT_EQ(opt_.Session.DelaySendMs, -20);
    opt_.Session.DevId = 5;
    // Every load and save accepts a null settings object and changes nothing, so DevId stays 5.
    opt_.LoadSettings(nullptr);
    opt_.SaveSettings(nullptr);
    sys_.LoadSettings(nullptr);
    sys_.SaveSettings(nullptr);
    fwUp_.LoadSettings(nullptr);
    fwUp_.SaveSettings(nullptr);
    EXPECT_EQ(opt_.Session.DevId, 5);
}

TEST_F(SettingsTest, GarbageFileAndUnwritableFile) {
    QByteArray garbage(4000, '\0');
    // A fixed formula makes 4000 bytes that are the same on every run and cannot be read as INI.
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919) & 0xFF);
    ASSERT_TRUE(writeBytes(file_, garbage));
    load();
    EXPECT_EQ(opt_.Session.NetPort, 28899);
    EXPECT_EQ(sys_.SystemLocale(), -1);
    ASSERT_TRUE(save());
    // Saving appends after the unreadable content instead of replacing it, so the file still
    // begins with the same 4000 bytes.
    EXPECT_TRUE(readBytes(file_).startsWith(garbage));
    ShowStream = true;
    opt_.LoadFromFile(file_);
    // DelaySendMs was saved at its default of 10, so reading the file back gives 10.
    EXPECT_EQ(opt_.Session.DelaySendMs, 10);

    const QString folderFile = dir_.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folderFile));
    // A folder named like the file cannot be written, and a file in a missing folder is not
    // created; both saves report false.
    EXPECT_FALSE(opt_.SaveToFile(folderFile));
    EXPECT_FALSE(sys_.SaveToFile(dir_.filePath(QStringLiteral("missing/Cfg.ini"))));
}

TEST(AppPaths, ProgramFolderAndOverrides) {
    // The environment variable and the override are cleared, so the program folder is the only
    // candidate.
    qunsetenv("KVTIO_CONFIG_DIR");
    SetConfigPathOverride(QString());
    const QString app = GetAppPath();
    // GetAppPath ends with a slash, so file names are appended to it directly.
    EXPECT_EQ(app, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // The build folder is writable here, so the files sit next to the program.
    EXPECT_EQ(GetConfigPath(), app);
    EXPECT_EQ(GetCfgFileName(), app + QStringLiteral("Cfg.ini"));
    EXPECT_EQ(GetLanguageFileName(), app + QStringLiteral("Language.ini"));
    // No fallback happened, so there is no hint to show.
    EXPECT_EQ(TakeConfigPathHint(), QString());

    qputenv("KVTIO_CONFIG_DIR", "/tmp/kvtio-env-dir");
    // The environment variable's folder is chosen over the program folder, and a slash is added
    // before the file name.
    EXPECT_EQ(GetCfgFileName(), QStringLiteral("/tmp/kvtio-env-dir/Cfg.ini"));
    SetConfigPathOverride(QStringLiteral("/tmp/kvtio-override/"));
    // With both set, the override wins, and its trailing slash is not doubled.
    EXPECT_EQ(GetLanguageFileName(), QStringLiteral("/tmp/kvtio-override/Language.ini"));
    SetConfigPathOverride(QString());
    qunsetenv("KVTIO_CONFIG_DIR");
    EXPECT_EQ(GetConfigPath(), app);
}

TEST(AppPaths, UnwritableProgramFolderFallsBackToTheUserFolder) {
    qunsetenv("KVTIO_CONFIG_DIR");
    SetConfigPathOverride(QString());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // 0x7777 grants every permission bit, so the unprivileged user can create the settings folder
    // inside.
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    // RestoreXdg puts XDG_CONFIG_HOME back on every exit from the test, including GTEST_SKIP's
    // early return. A null saved value means the variable was unset before.
    struct RestoreXdg {
        QByteArray value;
        ~RestoreXdg() {
            if (value.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", value);
        }
    } restore{oldXdg};
    // The user configuration folder points into the temporary folder, so the fallback lands in a
    // known place.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QString folder, hint, secondHint;
    {
        Unprivileged nobody;
        if (!nobody.ok()) GTEST_SKIP() << "cannot drop root privileges to make the program folder unwritable";
        // The test is skipped when even the dropped user can write the program folder, since no
        // fallback would happen.
        if (QFileInfo(GetAppPath()).isWritable()) GTEST_SKIP() << "the program folder is writable for this user";
        folder = GetConfigPath();
        // The first call returns the hint and the second returns empty, so the user is told only
        // once.
        hint = TakeConfigPathHint();
        secondHint = TakeConfigPathHint();
        GetCfgFileName();
    }
    // The fallback is "kvtio/" under XDG_CONFIG_HOME, and it is created when chosen, as the isDir
    // check confirms.
    const QString expected = home.path() + QStringLiteral("/kvtio/");
    EXPECT_EQ(folder, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // The hint names both the new folder and the unwritable program folder.
    EXPECT_TRUE(hint.contains(expected)) << hint.toStdString();
    EXPECT_TRUE(hint.contains(GetAppPath()));
    EXPECT_EQ(secondHint, QString()) << "the hint is given once";
}

TEST(AppPaths, SystemProgramFoldersNeverHoldSettings) {
    const struct {
        const char* folder;
        bool system;
    } cases[] = {
        {"/usr/bin", true},          {"/usr/bin/", true},       {"/usr/local/bin/", true},
        {"/bin", true},              {"/usr/../usr/bin", true}, {"/opt/kvtio/", false},
        {"/home/me/kvtio/", false},  {"/tmp/usr/bin/", false},  {"/usrx/bin/", false},
    };
    // Matching works on whole path components after normalising. A trailing slash and ".." do not
    // matter, while /tmp/usr/bin and /usrx/bin are not system folders.
    for (const auto& c : cases)
        EXPECT_EQ(IsSystemProgramFolder(QString::fromLatin1(c.folder)), c.system) << c.folder;
}
