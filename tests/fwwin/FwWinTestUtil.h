#pragma once
// Helpers of the upgrade window tests: the shipped Chinese texts switched on
// for a scope, a check that no caption is cut, and socat offering a pseudo
// terminal with a program on its far side.

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "WaitUntil.h"
#include "i18n/ResStrings.h"

namespace kvtio::test {

// The shipped Chinese translation is the current language while this lives.
class ChineseTexts {
public:
    ChineseTexts() {
        auto snap = std::make_shared<TResTextSnapshot>();
        snap->LocaleId = 2052;
        for (const TResString& r : ResourceStrings())
            snap->Texts.insert(QString::fromLatin1(r.Name), QString::fromUtf8(r.Chinese));
        PublishResStringTexts(snap);
    }
    ~ChineseTexts() { PublishResStringTexts(nullptr); }
    ChineseTexts(const ChineseTexts&) = delete;
    ChineseTexts& operator=(const ChineseTexts&) = delete;
};

// The visible labels and buttons of w whose text needs more room than they
// have (word-wrapping labels grow in height instead and are left out).
inline QStringList CutCaptions(QWidget* w) {
    QStringList cut;
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
        if (l->width() < l->sizeHint().width())
            cut << QStringLiteral("%1 \"%2\" %3 < %4")
                       .arg(l->objectName(), l->text())
                       .arg(l->width())
                       .arg(l->sizeHint().width());
    }
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->text().isEmpty()) continue;
        if (b->width() < b->sizeHint().width())
            cut << QStringLiteral("%1 \"%2\" %3 < %4")
                       .arg(b->objectName(), b->text())
                       .arg(b->width())
                       .arg(b->sizeHint().width());
    }
    return cut;
}

inline QString MissingTool(const QStringList& tools) {
    for (const QString& t : tools) {
        if (t.startsWith(QLatin1Char('/')) ? !QFileInfo(t).isExecutable()
                                           : QStandardPaths::findExecutable(t).isEmpty())
            return t;
    }
    return QString();
}

// socat offering a pseudo terminal at link, with exec on the far side running
// in dir.
class SocatLine {
public:
    bool start(const QString& dir, const QString& link, const QString& exec) {
        proc_.setWorkingDirectory(dir);
        proc_.setProgram(QStringLiteral("socat"));
        proc_.setArguments({QStringLiteral("PTY,raw,echo=0,link=") + link, QStringLiteral("EXEC:") + exec});
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start();
        if (!proc_.waitForStarted(5000)) return false;
        return WaitUntil([&] { return QFileInfo::exists(link) || proc_.state() == QProcess::NotRunning; },
                         5000) &&
               QFileInfo::exists(link);
    }
    bool waitForEnd(int ms) {
        return WaitUntil([&] { return proc_.state() == QProcess::NotRunning; }, ms);
    }
    QString output() { return QString::fromLocal8Bit(proc_.readAll()); }
    ~SocatLine() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000)) proc_.kill();
            proc_.waitForFinished(1000);
        }
    }

private:
    QProcess proc_;
};

}  // namespace kvtio::test
