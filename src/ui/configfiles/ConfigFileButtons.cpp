/*
 * Adds three buttons to the parameter page's command row and sends each press through a
 * replaceable opener that, by default, runs the matching configuration-file dialog over the
 * session. The object is a child of the page and is destroyed with it; page and session are held
 * through guarded pointers, and the save task kept in saving_ makes every press a no-op while it
 * runs.
 */
#include "ui/configfiles/ConfigFileButtons.h"

#include <QBoxLayout>
#include <QPushButton>

#include "device/DeviceSession.h"
#include "ui/configfiles/ConfigFileDialogs.h"
#include "ui/params/MaintenanceButtons.h"

namespace kvtio {

TConfigFileButtons::TConfigFileButtons(QWidget* paramPage, TDeviceSession* session)
    : QObject(paramPage), page_(paramPage), session_(session) {
    setObjectName(QStringLiteral("ConfigFileButtons"));
    // The buttons are parented to the row's own widget, so they sit in that bar rather than
    // directly on the page.
    QBoxLayout* row = ParamCommandRow(paramPage);
    QWidget* bar = row->parentWidget();
    const auto make = [bar, row](const char* name) {
        auto* b = new QPushButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    save_ = make("cxButtonSaveConfig");
    load_ = make("cxButtonLoadConfig");
    compare_ = make("cxButtonCompareConfig");
    retranslate();

    open_ = [this](Kind kind, QWidget* parent, TDeviceSession& s) {
        switch (kind) {
            case Kind::Save:
                // The task is stored in saving_ so it outlives this lambda; open() only gets here
                // once any earlier save has ended.
                saving_ = SaveConfigurationDialog(parent, s);
                saving_.start();
                break;
            case Kind::Load:
                LoadConfigurationDialog(parent, s);
                break;
            case Kind::Compare:
                CompareConfigurationDialog(parent, s);
                break;
        }
    };
    connect(save_, &QPushButton::clicked, this, [this] { open(Kind::Save); });
    connect(load_, &QPushButton::clicked, this, [this] { open(Kind::Load); });
    connect(compare_, &QPushButton::clicked, this, [this] { open(Kind::Compare); });
}

void TConfigFileButtons::retranslate() {
    save_->setText(SaveConfigCaption());
    load_->setText(LoadConfigCaption());
    compare_->setText(CompareConfigCaption());
}

void TConfigFileButtons::open(Kind kind) {
    // A press does nothing once the session is gone, after setOpener() cleared the opener, or
    // while a save is still waiting on the module.
    if (!session_ || !open_ || saving_.isRunning()) return;
    // Dialogs are parented to the page's top-level window, or get no parent once the page has been
    // destroyed.
    open_(kind, page_ ? page_->window() : nullptr, *session_);
}

TConfigFileButtons* InstallConfigFileButtons(QWidget* paramPage, TDeviceSession* session) {
    // Nothing is created without both a page and a session.
    if (!paramPage || !session) return nullptr;
    return new TConfigFileButtons(paramPage, session);
}

}  // namespace kvtio
