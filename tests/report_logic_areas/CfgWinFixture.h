#pragma once
// The parameter page's report and logic areas on a session talking to
// kvtio-sim: every write the areas send is recorded with its frame.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "EngineSim.h"
#include "ui/params/ConfigArea.h"
#include "ui/params/FrameLogicCmd.h"
#include "ui/params/LogicCmdRows.h"
#include "ui/params/ReportArea.h"

namespace kvtio::test {

class CfgWin {
public:
    bool start(int model, const QString& sensors, Link link = Link::Pty) {
        model_ = model;
        sensors_ = sensors;
        if (!e.start(model, sensors, link)) return false;
        QObject::connect(e.session.get(), &TDeviceSession::requestEnded,
                         [this](const TDataBind& req, TRequestOutcome outcome) {
                             if (req.Opera == TWrite && outcome == TRequestOutcome::Answered)
                                 writes.append(EncodeRtuRequest(req.Request));
                         });
        area = newArea();
        return true;
    }
    std::unique_ptr<TParamConfigArea> newArea() {
        auto a = std::make_unique<TParamConfigArea>(
            e.session.get(), model_,
            TSensorFlags::FromLetters(sensors_.isEmpty() ? QStringLiteral("V,V,V,V") : sensors_));
        a->resize(1000, 700);
        return a;
    }

    // Runs the event loop until n writes have been answered (or 5 s pass).
    bool waitWrites(int n, int timeoutMs = 5000) {
        const bool ok = waitUntil([&] { return writes.size() >= n; }, timeoutMs);
        seen_ = int(writes.size());
        return ok;
    }
    // Once the queue has run empty, no write beyond those waited for went out.
    // (Writes are queued at once on a serial link, so one that an action
    // queued keeps the queue busy until it has been answered.)
    bool idle() {
        waitUntil([&] { return e.session->queueSize() == 0; }, 3000);
        return writes.size() == seen_;
    }
    template <typename F>
    static bool waitUntil(F done, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
    QByteArray lastWrite() const { return writes.isEmpty() ? QByteArray() : writes.last(); }
    int holding(int addr) { return SimProcess::holding(e.sim.dump(), addr); }

    template <typename T>
    T* find(const char* name, QWidget* in = nullptr) {
        QWidget* root = in ? in : area.get();
        T* w = root->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return find<QLineEdit>(name); }
    QCheckBox* box(const char* name) { return find<QCheckBox>(name); }
    QRadioButton* radio(const char* name) { return find<QRadioButton>(name); }

    // Types text into an edit key by key and, when asked, presses Enter.
    static void type(QLineEdit* edit, const QString& text, bool enter) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
        if (enter) QTest::keyClick(edit, Qt::Key_Return);
    }

    EngineSim e;
    std::unique_ptr<TParamConfigArea> area;
    QList<QByteArray> writes;

private:
    int model_ = 0;
    int seen_ = 0;
    QString sensors_;
};

inline QByteArray Hex(const char* h) {
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

}  // namespace kvtio::test
