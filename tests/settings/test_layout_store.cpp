/*
 * Checks the layout store against real files in a temporary working folder. It writes nothing
 * until storing is switched on, and then puts a "[Main]" section with Version=2 ahead of the
 * values. It reads values back exactly as they were set and ignores files of another version or
 * with unreadable content. When the working folder cannot be written, it uses the configuration
 * folder instead. Each test changes into its own temporary folder in SetUp, so the store's default
 * relative file name resolves there, and TearDown changes back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "settings/AppPaths.h"
#include "settings/LayoutStore.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Runs each test in a fresh working folder.
class LayoutStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Kept so TearDown can return to the previous working folder; otherwise later tests would
        // keep running inside a folder that QTemporaryDir deletes.
        old_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    }
    void TearDown() override { QDir::setCurrent(old_); }
    // Expected default store path: the name "KvtIO" resolved against the working folder chosen in
    // SetUp.
    QString file() const { return dir_.filePath(QStringLiteral("KvtIO")); }
    QTemporaryDir dir_;
    QString old_;
};

}  // namespace

TEST_F(LayoutStoreTest, StoresOnlyWhenSwitchedOnAndRestores) {
    {
        // The inner block ends this store's lifetime before the file is read, so the checks below
        // see only what save() put on disk.
        TLayoutStore store;
        EXPECT_EQ(store.fileName(), file());
        EXPECT_FALSE(store.storeEnabled());
        store.setValue(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width"), 300);
        store.setValue(QStringLiteral("dxBarComboCommName"), QStringLiteral("Text"), QStringLiteral(" /dev/pts/3 "));
        store.setValue(QStringLiteral("dxBarComboParity"), QStringLiteral("Text"), QString::fromUtf8("偶校验"));
        store.setValue(QStringLiteral("TimerSend"), QStringLiteral("Interval"), 200);
        // With storing off, save() still reports success but creates no file.
        EXPECT_TRUE(store.save());
        EXPECT_FALSE(QFile::exists(file())) << "storing is off";
        store.setStoreEnabled(true);
        ASSERT_TRUE(store.save());
    }
    const QByteArray text = readBytes(file());
    // The header section must come first, before any control's section.
    EXPECT_TRUE(text.startsWith("[Main]\nVersion=2\n")) << text.constData();

    // This store is built after the file exists and already holds the saved values without further
    // calls, so the file is read on construction.
    const TLayoutStore again;
    EXPECT_EQ(again.value(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")).toInt(), 300);
    // Leading and trailing blanks survive the round trip here, unlike text in the settings files,
    // which is trimmed when read.
    EXPECT_EQ(again.value(QStringLiteral("dxBarComboCommName"), QStringLiteral("Text")).toString(),
              QStringLiteral(" /dev/pts/3 "));
    EXPECT_EQ(again.value(QStringLiteral("dxBarComboParity"), QStringLiteral("Text")).toString(), QString::fromUtf8("偶校验"));
    EXPECT_EQ(again.value(QStringLiteral("TimerSend"), QStringLiteral("Interval")).toInt(), 200);
    EXPECT_FALSE(again.contains(QStringLiteral("tmrRefresh"), QStringLiteral("Interval")));
    // A missing key yields the caller's default, here 1000.
    EXPECT_EQ(again.value(QStringLiteral("tmrRefresh"), QStringLiteral("Interval"), 1000).toInt(), 1000);
}

TEST_F(LayoutStoreTest, AStoreWithoutValuesKeepsTheOthers) {
    {
        TLayoutStore main;
        main.setValue(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width"), 280);
        main.setStoreEnabled(true);
        ASSERT_TRUE(main.save());
    }
    {
        // The product selection window's store has the same name and no controls.
        TLayoutStore select;
        select.setStoreEnabled(true);
        // Saving a store that holds no values must not replace the file with an empty one; the
        // other store's width of 280 has to remain readable.
        ASSERT_TRUE(select.save());
    }
    EXPECT_EQ(TLayoutStore().value(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")).toInt(), 280);
}

TEST_F(LayoutStoreTest, OtherVersionsAndBadFilesAreIgnored) {
    // Version=3 is not the expected 2, so the whole file is ignored, including its well-formed
    // section.
    ASSERT_TRUE(writeBytes(file(), "[Main]\nVersion=3\n[cxGroupBoxLog]\nWidth=999\n"));
    EXPECT_FALSE(TLayoutStore().contains(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")));

    QByteArray garbage(3000, '\0');
    // A fixed formula fills 3000 bytes, so the content is the same on every run and cannot be read
    // as a layout file.
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) & 0xFF);
    ASSERT_TRUE(writeBytes(file(), garbage));
    TLayoutStore store;
    EXPECT_FALSE(store.contains(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")));
    store.setValue(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width"), 10);
    store.setStoreEnabled(true);
    // The unreadable file is replaced by a valid one that a new store can read.
    ASSERT_TRUE(store.save());
    EXPECT_EQ(TLayoutStore().value(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")).toInt(), 10);

    QFile::remove(file());
    // A folder where the file should be makes writing impossible, so save() must return false.
    ASSERT_TRUE(QDir().mkdir(file()));
    TLayoutStore onFolder;
    onFolder.setValue(QStringLiteral("a"), QStringLiteral("b"), 1);
    onFolder.setStoreEnabled(true);
    EXPECT_FALSE(onFolder.save());
}

TEST_F(LayoutStoreTest, AbsoluteNameAndUnwritableWorkingFolder) {
    const QString abs = dir_.filePath(QStringLiteral("elsewhere/Layout"));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("elsewhere"))));
    // An absolute name is used as given, not joined to the working folder.
    EXPECT_EQ(TLayoutStore(abs).fileName(), abs);

    // In Qt's permission flags, 0x7777 sets read, write and execute for owner, user, group and
    // others, so the unprivileged user can still reach and write the folders below.
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7777)));
    const QString cwd = dir_.filePath(QStringLiteral("readonly"));
    const QString cfg = dir_.filePath(QStringLiteral("cfg"));
    ASSERT_TRUE(QDir().mkdir(cwd));
    ASSERT_TRUE(QDir().mkdir(cfg));
    ASSERT_TRUE(QFile::setPermissions(cfg, QFileDevice::Permissions(0x7777)));
    // 0x5555 keeps read and execute but removes every write bit, so the working folder becomes
    // unwritable.
    ASSERT_TRUE(QFile::setPermissions(cwd, QFileDevice::Permissions(0x5555)));
    ASSERT_TRUE(QDir::setCurrent(cwd));
    SetConfigPathOverride(cfg);
    QString name;
    bool saved = false;
    {
        Unprivileged nobody;
        // The override is cleared before skipping because GTEST_SKIP returns from the test body,
        // and the override would otherwise reach later tests.
        if (!nobody.ok()) {
            SetConfigPathOverride(QString());
            GTEST_SKIP() << "cannot drop root privileges to make the working folder unwritable";
        }
        TLayoutStore store;
        name = store.fileName();
        store.setValue(QStringLiteral("a"), QStringLiteral("b"), 1);
        store.setStoreEnabled(true);
        saved = store.save();
    }
    SetConfigPathOverride(QString());
    // Because the working folder was unwritable, the store took the overridden configuration
    // folder for its file.
    EXPECT_EQ(name, cfg + QStringLiteral("/KvtIO"));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(QFile::exists(cfg + QStringLiteral("/KvtIO")));
    // Write permission is restored so QTemporaryDir can delete the folder.
    QFile::setPermissions(cwd, QFileDevice::Permissions(0x7777));
}
