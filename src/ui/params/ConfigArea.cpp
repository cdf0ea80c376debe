/*
 * Builds the lower part of the parameter page and keeps its height in step with the model and the
 * condition check box. ConfigSplitterHeight gives the splitter's height for a model and for
 * whether the logic pane shows. sizeHint adds the check box on top. A click on the box shows or
 * hides the logic pane, re-splits the panes and emits preferredHeightChanged so the page can lay
 * out again.
 */
#include "ui/params/ConfigArea.h"

#include <QCheckBox>
#include <QSplitter>
#include <QVBoxLayout>

#include "config/Logic.h"
#include "config/Report.h"
#include "i18n/ResStrings.h"
#include "ui/params/LogicCmdRows.h"
#include "ui/params/ReportArea.h"

namespace kvtio {

int ConfigSplitterHeight(int productType, bool logicShown) {
    // The report area keeps 113 pixels where the model has one.
    const bool report = HasReport(productType);
    if (logicShown) return report ? 305 : 192;
    return report ? 113 : 1;
}

TParamConfigArea::TParamConfigArea(TDeviceSession* session, int productType, const TSensorFlags& sensors,
                                   QWidget* parent)
    : QWidget(parent), productType_(productType) {
    setObjectName(QStringLiteral("cxParamConfigArea"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    cxCheckBoxCondition_ = new QCheckBox(QStringLiteral("条件指令"), this);
    cxCheckBoxCondition_->setObjectName(QStringLiteral("cxCheckBoxCondition"));
    v->addWidget(cxCheckBoxCondition_);

    RzSplitter1_ = new QSplitter(Qt::Vertical, this);
    RzSplitter1_->setObjectName(QStringLiteral("RzSplitter1"));
    RzSplitter1_->setChildrenCollapsible(false);
    // Both panes are parented to the splitter and then added in order, so the logic pane is pane
    // 1, above the report pane.
    logic_ = new TLogicCmdArea(session, productType, RzSplitter1_);
    report_ = new TReportArea(session, productType, sensors, RzSplitter1_);
    RzSplitter1_->addWidget(logic_);
    RzSplitter1_->addWidget(report_);
    v->addWidget(RzSplitter1_);

    const bool hasLogic = HasLogic(productType);
    if (hasLogic) logic_->CreateLogicCmdRows();
    cxCheckBoxCondition_->setVisible(hasLogic);
    // The logic pane starts hidden whatever the model; only a click on the check box shows it.
    logic_->hide();
    report_->setVisible(HasReport(productType));
    // clicked fires on user clicks and not on setChecked, so setting the box from code leaves the
    // panes as they are.
    connect(cxCheckBoxCondition_, &QCheckBox::clicked, this, [this] { cxCheckBoxConditionClick(); });
    TranslationChanged();
}

void TParamConfigArea::cxCheckBoxConditionClick() {
    const bool on = cxCheckBoxCondition_->isChecked() && HasLogic(productType_);
    logic_->setVisible(on);
    // The report pane keeps the height it has alone; the instructions take the rest.
    const int height = preferredSplitterHeight();
    // On a model with report settings the height is 305, so the panes get 305 − 113 = 192 and 113.
    if (on && !report_->isHidden())
        RzSplitter1_->setSizes(
            {height - ConfigSplitterHeight(productType_, false), ConfigSplitterHeight(productType_, false)});
    updateGeometry();
    emit preferredHeightChanged();
}

int TParamConfigArea::preferredSplitterHeight() const {
    return ConfigSplitterHeight(productType_, !logic_->isHidden() && HasLogic(productType_));
}

QSize TParamConfigArea::sizeHint() const {
    // The check box counts where it is still part of the area.
    const int box = cxCheckBoxCondition_->isHidden() || cxCheckBoxCondition_->parentWidget() != this
                        ? 0
                        : cxCheckBoxCondition_->sizeHint().height() + 2;
    // The 2 added to the box's height matches the layout spacing set in the constructor; the width
    // is left to QWidget's own hint.
    return QSize(QWidget::sizeHint().width(), box + preferredSplitterHeight());
}

void TParamConfigArea::TranslationChanged() {
    cxCheckBoxCondition_->setText(GetResString("resCptcheckboxCondition"));
    logic_->TranslationChanged();
    report_->TranslationChanged();
}

}  // namespace kvtio
