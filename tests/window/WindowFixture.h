#pragma once
// Each window test runs in a folder of its own (the layout store "KvtIO" lives
// in the working folder, "Cfg.ini" in the configuration folder) with the
// program-wide values at their start values.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

#include "app/AppSettings.h"
#include "settings/AppPaths.h"

namespace kvtio::test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        SetConfigPathOverride(dir_.path());
        AppSettings() = TAppSettings{};
        // English unless a test chooses otherwise, whatever the machine's locale.
        AppSettings().IniSys.setSystemLocale(0);
    }
    void TearDown() override {
        QDir::setCurrent(oldCwd_);
        SetConfigPathOverride(QString());
        AppSettings() = TAppSettings{};
    }
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    QTemporaryDir dir_;
    QString oldCwd_;
};

// Runs the event loop until pred holds or timeoutMs passed.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <typename T>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << "no control " << name;
    return c;
}

}  // namespace kvtio::test
