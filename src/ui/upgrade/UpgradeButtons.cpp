#include "ui/upgrade/UpgradeButtons.h"

#include <QAction>
#include <QMainWindow>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "device/DeviceSession.h"
#include "device/ModelProfile.h"
#include "ui/upgrade/FrmDevFwUp.h"
#include "ui/upgrade/FrmFwUp.h"

namespace kvtio {

TUpgradeButtons::TUpgradeButtons(QMainWindow* window, TDeviceSession* session, int productType)
    : QObject(window), window_(window), session_(session), productType_(productType),
      host_(std::make_unique<TDevFwUpHost>()) {
    setObjectName(QStringLiteral("UpgradeButtons"));
}

// The network windows are closed (and the upgrade server let go) with the
// session, while the log pane they write to still exists.
TUpgradeButtons::~TUpgradeButtons() = default;

TUpgradeButtons* TUpgradeButtons::Install(QMainWindow* window, TDeviceSession* session, ILogPane* logPane,
                                          int productType) {
    if (!window || !session) return nullptr;
    // The device bar has room in either mode and language; the operation bar
    // is full on the narrower models.
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("dxBarManager1Bar3"));
    if (!bar) return nullptr;
    auto* b = new TUpgradeButtons(window, session, productType);

    // The close-port action of the window when it has one (it also puts its
    // switch button back), the link's own Close() otherwise.
    QPointer<QAction> closeAction = window->findChild<QAction*>(QStringLiteral("ActionUartClose"));
    std::function<void()> closeLink;
    if (closeAction)
        closeLink = [closeAction, session = QPointer<TDeviceSession>(session)] {
            if (closeAction && closeAction->isEnabled())
                closeAction->trigger();
            else if (session)
                session->closeSerial();
        };
    // Opened again after the serial upgrade the same way, so that the
    // window's buttons follow.
    QPointer<QAction> openAction = window->findChild<QAction*>(QStringLiteral("ActionUartOpen"));
    b->reopenLink_ = [openAction, session = QPointer<TDeviceSession>(session)] {
        if (openAction && openAction->isEnabled())
            openAction->trigger();
        else if (session)
            session->link()->serialLink()->open();
    };
    b->host_->window = window;
    b->host_->serialLink = session->link()->serialLink();
    b->host_->closeSerialLink = closeLink;
    b->host_->logPane = logPane;

    auto make = [&](const char* name, QStyle::StandardPixmap icon, QAction** item) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QStringLiteral("固件升级"));
        button->setIcon(window->style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Before the filler that takes the rest of the bar's row.
        QAction* before = nullptr;
        for (QAction* a : bar->actions()) {
            QWidget* w = bar->widgetForAction(a);
            if (w && w->objectName().isEmpty() && w->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
                before = a;
        }
        *item = before ? bar->insertWidget(before, button) : bar->addWidget(button);
        return button;
    };
    b->dxBarLargeButtonFwUp_ = make("dxBarLargeButtonFwUp", QStyle::SP_ArrowUp, &b->fwUpItem_);
    b->dxBarLargeButtonEthFwUp_ = make("dxBarLargeButtonEthFwUp", QStyle::SP_ArrowUp, &b->ethFwUpItem_);
    connect(b->dxBarLargeButtonFwUp_, &QToolButton::clicked, b, [b] { b->dxBarLargeButtonFwUpClick(); });
    connect(b->dxBarLargeButtonEthFwUp_, &QToolButton::clicked, b, [b] { b->dxBarLargeButtonEthFwUpClick(); });

    connect(session->link(), &TSessionLink::modeChanged, b, [b](bool serial) { b->modeChanged(serial); });
    connect(session, &QObject::destroyed, b, [b] { b->host_ = std::make_unique<TDevFwUpHost>(); });
    b->modeChanged(session->link()->isSerialMode());
    return b;
}

void TUpgradeButtons::modeChanged(bool serial) {
    // The model's upgrade path, offered in its own operating mode.
    const TModelProfile* m = ModelProfileFor(productType_);
    fwUpItem_->setVisible(m && m->Upgrade == TUpgradePath::Serial && serial);
    ethFwUpItem_->setVisible(m && m->Upgrade == TUpgradePath::Network && !serial);
}

int TUpgradeButtons::dxBarLargeButtonFwUpClick() {
    if (!session_) return 0;
    return TFrmFwUp::Execute(window_, session_->link()->serialLink(), host_->closeSerialLink, beforeSerialShow_,
                             reopenLink_);
}

void TUpgradeButtons::dxBarLargeButtonEthFwUpClick() {
    if (!session_) return;
    TFrmDevFwUp::OpenFromMain(*host_);
}

}  // namespace kvtio
