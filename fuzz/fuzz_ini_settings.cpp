// The INI profile layer and the settings objects over any file contents.
//
// The input (after two control bytes) becomes "Cfg.ini" in a scratch folder.
// Every read must work; the three settings objects load from it; then one key
// is written (into an existing section and key, an existing section, or a new
// section, as the control bytes choose) and the file is saved. Reading the
// saved file again must give the written value, every other line of the file
// must still be there byte for byte and in order, and the settings objects
// must read back what they saved.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>
#include <memory>

#include "FuzzSupport.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::fuzz::InputReader;

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

QString cfgPath() { return g_dir->filePath(QStringLiteral("Cfg.ini")); }

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a UTF-8 file as the profile layer keeps them.
QList<QByteArray> linesOf(QByteArray data) {
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    if (data.isEmpty()) return {};
    QList<QByteArray> lines = data.split('\n');
    if (data.endsWith('\n')) lines.removeLast();
    return lines;
}

// after is before with one line changed, one line inserted, or lines added at
// the end (a new section).
bool othersSurvive(const QList<QByteArray>& before, const QList<QByteArray>& after) {
    const qsizetype nb = before.size(), na = after.size();
    if (na == nb) {
        int diff = 0;
        for (qsizetype i = 0; i < nb; ++i) diff += before[i] != after[i];
        return diff <= 1;
    }
    if (na == nb + 1) {
        qsizetype i = 0;
        while (i < nb && before[i] == after[i]) ++i;
        for (qsizetype j = i; j < nb; ++j)
            if (before[j] != after[j + 1]) return false;
        return true;
    }
    if (na == nb + 2) return after.mid(0, nb) == before;
    return false;
}

// A value that reads back unchanged: no blanks at the ends, no quotes, no line
// breaks; ASCII letters, digits and a few Chinese characters.
QString valueFrom(const QByteArray& bytes) {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.:-/中文串口");
    QString v;
    for (char c : bytes) v += alphabet.at(uint8_t(c) % alphabet.size());
    return v.isEmpty() ? QStringLiteral("0") : v;
}

void exerciseReads(const TIniFile& ini) {
    const QStringList sections = ini.ReadSections();
    for (const QString& s : sections) {
        KVTIO_FUZZ_CHECK(ini.SectionExists(s));
        for (const QString& k : ini.ReadSection(s)) {
            KVTIO_FUZZ_CHECK(ini.ValueExists(s, k));
            const QString v = ini.ReadString(s, k, QStringLiteral("\x01"));
            KVTIO_FUZZ_CHECK(v.size() <= TIniFile::MaxValueLength);
            (void)ini.ReadInteger(s, k, 7);
            (void)ini.ReadBool(s, k, true);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* app = nullptr;
    if (!QCoreApplication::instance()) app = new QCoreApplication(*argc, *argv);
    (void)app;
    // Every input saves the file twice, and a save waits until the data is on
    // the disk (QSaveFile syncs before it renames): on a disk that is most of
    // the time an input takes. A folder in memory when the system has one.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        g_dir = std::make_unique<QTemporaryDir>(shm.filePath() + QStringLiteral("/kvtio-fuzz-ini-XXXXXX"));
    if (!g_dir || !g_dir->isValid()) g_dir = std::make_unique<QTemporaryDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_dir || !g_dir->isValid()) return 0;
    InputReader in(data, size);
    const uint8_t mode = in.byte();
    const QByteArray valueBytes = in.bytes(in.byte() % 48);
    const QByteArray contents = in.rest();
    const QString path = cfgPath();
    QFile::remove(path);
    if (!writeFile(path, contents)) return 0;

    ShowStream = true;
    {
        TIniFile ini(path);
        KVTIO_FUZZ_CHECK(!ini.ReadFailed());
        exerciseReads(ini);
        TIniOpt opt;
        TIniSys sys;
        TIniFwUp fwUp;
        opt.LoadSettings(&ini);
        sys.LoadSettings(&ini);
        fwUp.LoadSettings(&ini);
    }

    // One key written and saved.
    QString section = QStringLiteral("FuzzSection");
    QString key = QStringLiteral("FuzzKey");
    const QString value = valueFrom(valueBytes);
    {
        TIniFile ini(path);
        const QStringList sections = ini.ReadSections();
        if ((mode & 3) != 0 && !sections.isEmpty()) {
            section = sections.at((mode >> 2) % sections.size());
            const QStringList keys = ini.ReadSection(section);
            if ((mode & 3) == 2 && !keys.isEmpty()) key = keys.at((mode >> 4) % keys.size());
        }
        ini.WriteString(section, key, value);
        KVTIO_FUZZ_CHECK(ini.ReadString(section, key, QString()) == value);
        KVTIO_FUZZ_CHECK(ini.UpdateFile());
    }
    const QByteArray saved = readFile(path);
    {
        const TIniFile again(path);
        KVTIO_FUZZ_CHECK(again.ReadString(section, key, QString()) == value);
    }
    if (!contents.startsWith("\xFF\xFE")) {
        KVTIO_FUZZ_CHECK(contents.startsWith("\xEF\xBB\xBF") == saved.startsWith("\xEF\xBB\xBF"));
        KVTIO_FUZZ_CHECK(othersSurvive(linesOf(contents), linesOf(saved)));
    } else {
        KVTIO_FUZZ_CHECK(saved.startsWith("\xFF\xFE"));
    }

    // The settings objects read back what they save.
    {
        TIniOpt opt;
        TIniSys sys;
        TIniFwUp fwUp;
        {
            const TIniFile ini(path);
            opt.LoadSettings(&ini);
            sys.LoadSettings(&ini);
            fwUp.LoadSettings(&ini);
        }
        {
            TIniFile ini(path);
            opt.SaveSettings(&ini);
            sys.SaveSettings(&ini);
            fwUp.SaveSettings(&ini);
            KVTIO_FUZZ_CHECK(ini.UpdateFile());
        }
        ShowStream = true;
        TIniOpt opt2;
        TIniSys sys2;
        TIniFwUp fwUp2;
        const TIniFile ini(path);
        opt2.LoadSettings(&ini);
        sys2.LoadSettings(&ini);
        fwUp2.LoadSettings(&ini);
        KVTIO_FUZZ_CHECK(opt2.ATUartSendIntervalMs() == opt.ATUartSendIntervalMs());
        KVTIO_FUZZ_CHECK(opt2.ATUdpSendIntervalMs() == opt.ATUdpSendIntervalMs());
        KVTIO_FUZZ_CHECK(opt2.ATMaxReSendNum() == opt.ATMaxReSendNum());
        KVTIO_FUZZ_CHECK(opt2.Session.DevId == opt.Session.DevId && opt2.Session.ProductType == opt.Session.ProductType);
        KVTIO_FUZZ_CHECK(opt2.Session.DelaySendMs == opt.Session.DelaySendMs && opt2.Session.NetPort == opt.Session.NetPort);
        KVTIO_FUZZ_CHECK(sys2.SystemLocale() == sys.SystemLocale());
        KVTIO_FUZZ_CHECK(sys2.SystemLogShow() == sys.SystemLogShow());
        KVTIO_FUZZ_CHECK(fwUp2.FwUpChkMac() == fwUp.FwUpChkMac());
    }
    ShowStream = true;
    return 0;
}
