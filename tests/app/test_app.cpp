/*
 * Tests two things: counting running processes by executable name, and saving and loading the
 * settings file. The process tests start copies of /bin/sleep under a random name and compare the
 * counts. SleepCopies owns those processes and kills and reaps them in stopAll or in its
 * destructor, so no copy outlives its test. The settings tests use a fresh temporary folder for
 * each test. They check the sections and keys of a first save, that the last of two saves wins
 * while another program's section stays, that the program-wide load and save follow
 * SetConfigPathOverride, and that a save onto a folder fails.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "app/AppSettings.h"
#include "settings/AppPaths.h"
#include "settings/IniFile.h"
#include "util/Globals.h"

using namespace kvtio;

namespace {

// Copies of /bin/sleep under names of our own, started and ended by the test.
class SleepCopies {
public:
    explicit SleepCopies(const QString& folder) : folder_(folder) {}
    // Kills and reaps every process still held, so a copy keeps no sleep running after an
    // assertion ends the test early.
    ~SleepCopies() {
        for (auto& p : procs_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Returns the new copy's path, or an empty text when the copy fails (QFile::copy does not
    // replace an existing file); the owner execute bit is added so the copy can be started.
    QString install(const QString& name) {
        const QString path = QDir(folder_).filePath(name);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), path)) return QString();
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    // The argument 120 keeps each copy asleep for two minutes, far longer than the test; only a
    // process that started within 10 s is kept and counted on.
    bool start(const QString& path) {
        auto p = std::make_unique<QProcess>();
        p->start(path, {QStringLiteral("120")});
        if (!p->waitForStarted(10000)) return false;
        procs_.push_back(std::move(p));
        return true;
    }
    // Waits for each killed process to end, so that a count taken right afterwards no longer sees
    // it; the list is cleared so the destructor has nothing left to do.
    void stopAll() {
        for (auto& p : procs_) {
            p->kill();
            p->waitForFinished(5000);
        }
        procs_.clear();
    }

private:
    QString folder_;
    std::vector<std::unique_ptr<QProcess>> procs_;
};

}  // namespace

TEST(ProcessCount, CountsCopiesByExecutableName) {
    if (!QFileInfo(QStringLiteral("/proc/self/exe")).exists()) GTEST_SKIP() << "no /proc on this system";
    if (!QFileInfo::exists(QStringLiteral("/bin/sleep"))) GTEST_SKIP() << "/bin/sleep is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An eight-digit zero-padded hexadecimal suffix (for example kvtioCopy0000abcd) keeps other
    // runs and leftovers from matching the name.
    const QString name = QStringLiteral("kvtioCopy%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The canonical folder makes the full path passed to the counter equal the resolved path of
    // the running executable, even when the temporary folder lies under a link.
    SleepCopies copies(QDir(dir.path()).canonicalPath());
    const QString path = copies.install(name);
    // The second copy's name only begins with the first one's, so it checks that a longer name is
    // not counted as a match.
    const QString other = copies.install(name + QStringLiteral("b"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(other.isEmpty());

    EXPECT_EQ(GetProcessCountByExeName(name), 0);
    ASSERT_TRUE(copies.start(path));
    EXPECT_EQ(GetProcessCountByExeName(name), 1);
    ASSERT_TRUE(copies.start(path));
    ASSERT_TRUE(copies.start(other));

    // Two processes run from path and one from other, so the name alone must give exactly 2.
    EXPECT_EQ(GetProcessCountByExeName(name), 2);
    EXPECT_EQ(GetProcessCountByExeName(name.toUpper()), 2) << "letter case is ignored";
    EXPECT_EQ(GetProcessCountByExeName(path), 2) << "the whole path matches too";
    EXPECT_EQ(GetProcessCountByExeName(other), 1) << "a copy under another name is not counted";
    EXPECT_EQ(GetProcessCountByExeName(name + QStringLiteral("x")), 0);
    EXPECT_EQ(GetProcessCountByExeName(QString()), 0);

    copies.stopAll();
    // stopAll has reaped both copies by now, so the count is back to 0 without any wait.
    EXPECT_EQ(GetProcessCountByExeName(name), 0);
}

TEST(ProcessCount, ThisProgramCountsItself) {
    if (!QFileInfo(QStringLiteral("/proc/self/exe")).exists()) GTEST_SKIP() << "no /proc on this system";
    // Other runs of this test binary may be going on in parallel.
    EXPECT_GE(CountRunningCopies(), 1);
    // Only the file name of this test binary is passed, which exercises matching by name rather
    // than by full path.
    EXPECT_GE(GetProcessCountByExeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()), 1);
}

namespace {

// Each test gets its own empty folder, and file_ names a Cfg.ini in it that does not exist yet.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("Cfg.ini"));
    }
    // Clears the program-wide path override so later tests do not keep pointing at this test's
    // deleted folder.
    void TearDown() override {
        SetConfigPathOverride(QString());
    }
    QTemporaryDir dir_;
    QString file_;
};

}  // namespace

// Loading a file that does not exist must not create it. The first save then writes every section
// with its defaults, in the order FwUp, System, AT, Device, Cloud, Select, NET.
TEST_F(AppSettingsTest, FirstExitWritesEverySectionInOrder) {
    TAppSettings settings;
    settings.Load(file_);
    EXPECT_FALSE(QFile::exists(file_));
    ASSERT_TRUE(settings.Save(file_));
    const TIniFile ini(file_);
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("FwUp"), QStringLiteral("System"), QStringLiteral("AT"),
                                               QStringLiteral("Device"), QStringLiteral("Cloud"), QStringLiteral("Select"),
                                               QStringLiteral("NET")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("AT")),
              (QStringList{QStringLiteral("ATUartSendIntervalMs"), QStringLiteral("ATUdpSendIntervalMs"),
                           QStringLiteral("ATMaxReSendNum"), QStringLiteral("ShowStream"), QStringLiteral("DelaySend")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Device")),
              (QStringList{QStringLiteral("DevId"), QStringLiteral("IsEletric1"), QStringLiteral("IsEletric2"),
                           QStringLiteral("IsEletric3"), QStringLiteral("IsEletric4"), QStringLiteral("IsVoltage1"),
                           QStringLiteral("IsVoltage2"), QStringLiteral("IsVoltage3"), QStringLiteral("IsVoltage4")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("FwUp")),
              (QStringList{QStringLiteral("DevMac"), QStringLiteral("DevIp"), QStringLiteral("LoIp"),
                           QStringLiteral("Path"), QStringLiteral("ChkMac")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("System")), (QStringList{QStringLiteral("Locale"), QStringLiteral("LogShow"), QStringLiteral("LogMaxLines"),
                                                                     QStringLiteral("LogDecode"), QStringLiteral("RecordDir")}));
    // Default values as written: DelaySend 10, NETPort 28899, Locale -1, ChkMac 1. The Cloud user
    // name is written as an empty value, so the fallback "x" is not returned.
    EXPECT_EQ(ini.ReadString(QStringLiteral("AT"), QStringLiteral("DelaySend"), QString()), QStringLiteral("10"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("NET"), QStringLiteral("NETPort"), QString()), QStringLiteral("28899"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("System"), QStringLiteral("Locale"), QString()), QStringLiteral("-1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("FwUp"), QStringLiteral("ChkMac"), QString()), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QStringLiteral("x")), QString());
}

// Both objects load before any save, and the second save sets DevId and the locale. The section
// added in between must survive both saves, so a save may not simply rewrite the file from what
// was read at load time.
TEST_F(AppSettingsTest, TheCopyThatEndsLastWinsAndOthersKeysStay) {
    TAppSettings first;
    TAppSettings second;
    first.Load(file_);
    second.Load(file_);

    // Another program adds its own section while both run.
    {
        TIniFile other(file_);
        other.WriteString(QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("v"));
        ASSERT_TRUE(other.UpdateFile());
    }
    first.IniOpt.Session.DevId = 3;
    first.IniSys.setSystemLocale(2052);
    ASSERT_TRUE(first.Save(file_));
    second.IniOpt.Session.DevId = 7;
    second.IniSys.setSystemLocale(1033);
    ASSERT_TRUE(second.Save(file_));

    TAppSettings third;
    third.Load(file_);
    EXPECT_EQ(third.IniOpt.Session.DevId, 7);
    EXPECT_EQ(third.IniSys.SystemLocale(), 1033);
    EXPECT_EQ(TIniFile(file_).ReadString(QStringLiteral("Other"), QStringLiteral("Key"), QString()), QStringLiteral("v"));
}

TEST_F(AppSettingsTest, ProgramWideLoadAndSaveUseTheSettingsFile) {
    // With the override set to the folder, GetCfgFileName must give that folder's Cfg.ini, the
    // same path as file_.
    SetConfigPathOverride(dir_.path());
    ASSERT_EQ(GetCfgFileName(), file_);
    {
        TIniFile ini(file_);
        ini.WriteInteger(QStringLiteral("Select"), QStringLiteral("SelectType"), 13);
        ini.WriteInteger(QStringLiteral("System"), QStringLiteral("LogShow"), 1);
        ini.WriteString(QStringLiteral("FwUp"), QStringLiteral("LoIp"), QStringLiteral("10.0.0.2"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    LoadAllSettings();
    EXPECT_EQ(AppSettings().IniOpt.Session.ProductType, 13);
    // A stored LogShow of 1 reads back as a hidden log pane.
    EXPECT_TRUE(AppSettings().IniSys.LogPaneHidden());
    EXPECT_EQ(AppSettings().IniFwUp.FwUpLoIp(), QStringLiteral("10.0.0.2"));
    AppSettings().IniOpt.Session.ProductType = 16;
    AppSettings().IniFwUp.setFwUpLoIp(QStringLiteral("10.0.0.3"));
    ASSERT_TRUE(SaveAllSettings());
    const TIniFile ini(file_);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Select"), QStringLiteral("SelectType"), 0), 16);
    EXPECT_EQ(ini.ReadString(QStringLiteral("FwUp"), QStringLiteral("LoIp"), QString()), QStringLiteral("10.0.0.3"));
}

// A folder named like a settings file: loading it gives the defaults (NetPort 28899), and saving
// onto it reports failure and leaves the folder as it was.
TEST_F(AppSettingsTest, ASaveThatCannotWriteReportsIt) {
    const QString folder = dir_.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    TAppSettings settings;
    settings.Load(folder);
    EXPECT_EQ(settings.IniOpt.Session.NetPort, 28899);
    EXPECT_FALSE(settings.Save(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
