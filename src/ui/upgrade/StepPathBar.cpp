/*
 * A frame with one row: each caption gets a hidden critical-icon mark and a wrapping, selectable
 * label, with a bold ">" between neighbouring steps. setStep replaces a step's caption and error
 * flag, and restyle paints a caption marked as an error bold red. The shade of red comes from the
 * palette's lightness and is picked again on every palette change. Child object names come from
 * the bar's own name and are renamed whenever it changes.
 */
#include "ui/upgrade/StepPathBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace kvtio {

namespace {

// Keeps wrapping captions from shrinking to a sliver when the window is narrow.
constexpr int kStepMinWidth = 220;

bool darkPalette(const QPalette& p) {
    // Lightness runs 0 to 255. A window colour of lightness 40 counts as dark and gets the lighter
    // red; 240 gets the deeper one.
    return p.color(QPalette::Window).lightness() < 128;
}

}  // namespace

TStepPathBar::TStepPathBar(const QStringList& captions, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    for (int k = 0; k < captions.size(); ++k) {
        if (k > 0) {
            auto* sep = new QLabel(QStringLiteral(">"), this);
            // Numbered from 1, since the first step has no separator before it.
            sep->setObjectName(QStringLiteral("separator%1").arg(k));
            sep->setAlignment(Qt::AlignCenter);
            {
                QFont f = sep->font();
                f.setBold(true);
                sep->setFont(f);
            }
            row->addWidget(sep);
        }
        Item it{new QLabel(this), new QLabel(captions[k], this)};
        const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        it.mark->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(icon, icon));
        it.mark->setVisible(false);
        it.mark->setAlignment(Qt::AlignTop);
        it.text->setWordWrap(true);
        it.text->setMinimumWidth(kStepMinWidth);
        it.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(it.mark);
        row->addWidget(it.text, 1);
        items_.append(it);
    }
    nameItems();
    connect(this, &QObject::objectNameChanged, this, [this] { nameItems(); });
}

void TStepPathBar::nameItems() {
    for (int k = 0; k < items_.size(); ++k) {
        items_[k].text->setObjectName(objectName() + QStringLiteral("Item%1").arg(k));
        items_[k].mark->setObjectName(objectName() + QStringLiteral("Mark%1").arg(k));
    }
}

void TStepPathBar::setStep(int step, const QString& caption, bool error) {
    // Steps outside the bar are ignored; caption gives an empty string and hasError gives false
    // for them.
    if (step < 0 || step >= items_.size()) return;
    Item& it = items_[step];
    it.text->setText(caption);
    it.error = error;
    it.mark->setVisible(error);
    // The mark's tooltip repeats an error caption and is cleared otherwise.
    it.mark->setToolTip(error ? caption : QString());
    restyle(step);
}

QString TStepPathBar::caption(int step) const {
    return step >= 0 && step < items_.size() ? items_[step].text->text() : QString();
}

bool TStepPathBar::hasError(int step) const {
    return step >= 0 && step < items_.size() && items_[step].error;
}

void TStepPathBar::restyle(int step) {
    Item& it = items_[step];
    if (!it.error) {
        // An empty style sheet returns the label to the palette's own colours.
        it.text->setStyleSheet(QString());
        return;
    }
    // Legible on light and dark palettes alike.
    const QString red = darkPalette(palette()) ? QStringLiteral("#ff8a80") : QStringLiteral("#c62828");
    it.text->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(red));
}

void TStepPathBar::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Without this, switching between light and dark themes would keep the old shade of red.
    if (event->type() == QEvent::PaletteChange)
        for (int k = 0; k < items_.size(); ++k) restyle(k);
}

}  // namespace kvtio
