// The network upgrade task's refusals: what it checks before it opens the
// upgrade server, each with its reason, without root and without a datagram
// (no server is made for a refused module).

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "i18n/ResStrings.h"
#include "i18n/TranslationStore.h"
#include "jobs/FwNetTask.h"
#include "util/TextUtils.h"

using namespace kvtio;

namespace {

struct Case {
    const char* what;
    const char* mac;
    const char* devIp;
    const char* localIp;  // "@": this computer's first address
    const char* file;     // in the test's folder; "" none
    const char* reasonHas;
    bool needsLocal;      // the case needs an address of this computer
};

}  // namespace

TEST(FwNetTask, RefusesWhatItCannotUpgradeWithTheReason) {
    UseBuiltInLanguage(1033);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<QPair<QString, QByteArray>> files = {{"fw.bin", QByteArray("K7\x01\x02\x55", 5)}, {"tag.bin", "K7\x01\x02"}};
    for (const auto& [name, bytes] : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString local = GetLocalIpList().value(0);
    // 203.0.113.0/24 is kept for documentation: no interface is on it.
    const Case cases[] = {
        {"no MAC", "", "203.0.113.5", "203.0.113.9", "fw.bin", "no MAC on its line", false},
        {"a MAC of colons only", ":::::", "203.0.113.5", "203.0.113.9", "fw.bin", "no MAC on its line", false},
        {"no address on the module's network", "001122334455", "203.0.113.5", "", "fw.bin",
         "no address of this computer on the network of 203.0.113.5", false},
        {"an address of another computer", "001122334455", "203.0.113.5", "203.0.113.9", "fw.bin",
         "203.0.113.9 is not an address of this computer", false},
        {"a missing file", "001122334455", "203.0.113.5", "@", "none.bin", "none.bin is no firmware file", true},
        {"a file of its tag alone", "001122334455", "203.0.113.5", "@", "tag.bin", "tag.bin is no firmware file", true},
        {"a folder", "001122334455", "203.0.113.5", "@", "", "is no firmware file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases that need one come last.
        if (c.needsLocal && local.isEmpty())
            GTEST_SKIP() << "this computer has no IPv4 address besides loopback to try the file checks with";
        TFwNetOptions o;
        o.Mac = QString::fromLatin1(c.mac);
        o.DevIp = QString::fromLatin1(c.devIp);
        o.LocalIp = QString::fromLatin1(c.localIp) == QLatin1String("@") ? local : QString::fromLatin1(c.localIp);
        o.File = dir.filePath(QString::fromLatin1(c.file));
        TFwNetTask task(o);
        QSignalSpy ended(&task, &TJobTask::finished);
        task.start();
        EXPECT_EQ(ended.count(), 0) << "finished from within start()";
        ASSERT_TRUE(ended.wait(5000));
        ASSERT_EQ(ended.count(), 1);
        const auto r = ended.first().first().value<TJobResult>();
        EXPECT_EQ(r.Outcome, TJobOutcome::Refused);
        EXPECT_TRUE(r.Reason.contains(QString::fromUtf8(c.reasonHas))) << r.Reason.toStdString();
        EXPECT_EQ(task.end(), TFwNetTask::TEnd::Refused);
        EXPECT_TRUE(r.Changed.isEmpty());
        // Refused before any server: nothing logged, nothing sent.
        EXPECT_EQ(task.log().lineCount(), 0);
    }
}

// Given no address of its own, the task takes this computer's address on the
// module's network.
TEST(FwNetTask, FindsThisComputersAddressOnTheModulesNetwork) {
    const QString local = GetLocalIpList().value(0);
    if (local.isEmpty()) GTEST_SKIP() << "this computer has no IPv4 address besides loopback";
    EXPECT_EQ(LocalAddressFor(local), local);
    EXPECT_EQ(LocalAddressFor(QStringLiteral("203.0.113.5")), QString());
    EXPECT_EQ(LocalAddressFor(QStringLiteral("not an address")), QString());
}
