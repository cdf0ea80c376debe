/*
 * Builds a parameter page the way the main window does and drives it from a simulator session.
 * start() launches the simulator and connects two signals before build() lays out the grid and
 * installs the writes, maintenance and config-file buttons. The first signal copies each row value
 * the session reports into the grid editor. The second records every ended write as its encoded
 * RTU frame and outcome. The confirm and URL hooks only record their text and return answer or
 * true, so no dialog or browser opens. Tests then wait on the Qt event loop through waitUntil and
 * its wrappers.
 */
#pragma once
// A parameter page as the main window builds it (a page whose layout holds the
// grid) over a session talking to kvtio-sim: the grid writes, the command
// buttons and the configuration-file buttons installed on it, and every
// request that ends recorded with its frame and outcome.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "EngineSim.h"
#include "ui/configfiles/ConfigFileButtons.h"
#include "ui/grid/GridWrites.h"
#include "ui/params/MaintenanceButtons.h"
#include "ui/grid/ParamGrid.h"
#include "ui/grid/ParamGridLayout.h"

namespace kvtio::test {

// One finished write: the request encoded by EncodeRtuRequest and how the session ended it, so
// tests can compare exact bytes.
struct TEnded {
    QByteArray Frame;
    TRequestOutcome Outcome;
};

class ParamPage {
public:
    // The page alone, for a model without a module.
    void build(TDeviceSession* session, int model) {
        page = std::make_unique<QWidget>();
        page->setObjectName(QStringLiteral("cxTabSheet2"));
        auto* v = new QVBoxLayout(page.get());
        auto* box = new QGroupBox(QStringLiteral("参数区"), page.get());
        auto* gv = new QVBoxLayout(box);
        grid = new ParamGrid(box);
        grid->setObjectName(QStringLiteral("cxVerticalGridParams"));
        PopulateParamGrid(*grid);
        // Visibility is applied only when the session already has a register map. Without one,
        // every row stays as PopulateParamGrid left it.
        if (const TRegisterMap* map = session->registerMap()) ApplyGridVisibility(*grid, *map);
        gv->addWidget(grid);
        v->addWidget(box, 1);
        writes = InstallGridWrites(grid, session);
        maint = InstallMaintenanceButtons(page.get(), session, model);
        files = InstallConfigFileButtons(page.get(), session);
        // Records each question's text and answers with the answer field, so a test sets answer to
        // false to decline.
        maint->setConfirm([this](QWidget*, const QString&, const QString& text) {
            questions << text;
            return answer;
        });
        maint->setUrlOpener([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        // The page is sized and shown so its editors are laid out and can take focus and key
        // events.
        page->resize(1000, 700);
        page->show();
    }

    // The page over a simulator of the model.
    bool start(int model, const QString& sensors = QString(), Link link = Link::Pty,
               const QStringList& extra = {}) {
        // On failure nothing is connected or built, and e.error holds the reason that START_PAGE
        // prints.
        if (!e.start(model, sensors, link, extra)) return false;
        QObject::connect(e.session->state(), &TSessionState::rowValueChanged,
                         [this](const QString& row, int editor, const QString& text) {
                             grid->setValue(row, editor, text);
                         });
        QObject::connect(e.session.get(), &TDeviceSession::requestEnded,
                         [this](const TDataBind& req, TRequestOutcome outcome) {
                             // Only writes are recorded. Reads end without leaving an entry.
                             if (req.Opera == TWrite) ended.append({EncodeRtuRequest(req.Request), outcome});
                         });
        build(e.session.get(), model);
        return true;
    }

    template <typename F>
    static bool waitUntil(F done, int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
    bool waitWrites(int n, int timeoutMs = 5000) {
        // ended only grows, so n counts writes since start, not since the last call.
        return waitUntil([&] { return ended.size() >= n; }, timeoutMs);
    }
    bool idle() {
        return waitUntil([&] { return e.session->queueSize() == 0; }, 3000);
    }
    // Reads holding register addr from a fresh dump of the simulator's registers.
    int holding(int addr) { return SimProcess::holding(e.sim.dump(), addr); }

    QLineEdit* lineEditor(const char* row, int editor = 0) {
        auto* ed = qobject_cast<QLineEdit*>(grid->editor(QLatin1String(row), editor));
        EXPECT_NE(ed, nullptr) << row;
        return ed;
    }
    // What a user does: select the text, type over it, press Enter.
    static void typeOver(QLineEdit* ed, const QString& text) {
        // Focusing and selecting everything first makes the typed text replace the old value
        // instead of adding to it.
        ed->setFocus();
        ed->selectAll();
        QTest::keyClicks(ed, text);
        QTest::keyClick(ed, Qt::Key_Return);
    }

    EngineSim e;
    std::unique_ptr<QWidget> page;
    ParamGrid* grid = nullptr;
    TGridWrites* writes = nullptr;
    TMaintenanceButtons* maint = nullptr;
    TConfigFileButtons* files = nullptr;
    QList<TEnded> ended;
    QStringList questions;
    QStringList opened;
    bool answer = true;
};

inline QByteArray Hex(const char* h) {
    // Spaces are removed before decoding, so "01 06" gives the two bytes 0x01 and 0x06.
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// Declares the page as p and skips the test, instead of failing it, when the simulator does not
// start.
#define START_PAGE(p, ...) \
    ParamPage p;           \
    if (!(p).start(__VA_ARGS__)) GTEST_SKIP() << "simulator did not start: " << (p).e.error.toStdString()

}  // namespace kvtio::test
