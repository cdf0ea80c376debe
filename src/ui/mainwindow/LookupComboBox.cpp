/*
 * Widens the open list of a combo box whose view is a QTableView. popupWidthNeeded sums the
 * visible columns' content or title widths, plus frame and scroll bar. showPopup fits the columns
 * to their contents, opens the list, then widens its window to that sum and keeps it on the
 * screen. Without a table or model, the needed width is the box's own.
 */
#include "ui/mainwindow/LookupComboBox.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

namespace kvtio {

int TLookupComboBox::popupWidthNeeded() const {
    auto* table = qobject_cast<QTableView*>(view());
    if (!table || !model()) return width();
    QHeaderView* header = table->horizontalHeader();
    int total = 0;
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (table->isColumnHidden(c)) continue;
        int w = static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(c);
        if (!header->isHidden()) w = std::max(w, header->sectionSizeHint(c));
        total += w;
    }
    const int frame = 2 * table->frameWidth();
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    // Never narrower than the closed box.
    return std::max(width(), total + frame + scroll);
}

void TLookupComboBox::showPopup() {
    auto* table = qobject_cast<QTableView*>(view());
    if (table) {
        // Columns at their contents' width; the last one takes what is left.
        table->horizontalHeader()->setStretchLastSection(false);
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
    }
    const int need = popupWidthNeeded();
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    // Nothing to do when the list has no separate window or is already wide enough.
    if (!popup || popup == window() || popup->width() >= need) return;
    QRect g = popup->geometry();
    g.setWidth(need);
    // Keep the list on the screen: shift it left when it would run off.
    if (const QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        // Example: a right edge at 2000 on a screen ending at 1919 moves the list 81 pixels left.
        // The left check runs last, so a list wider than the screen keeps its left edge visible.
        if (g.right() > avail.right()) g.moveRight(avail.right());
        if (g.left() < avail.left()) g.moveLeft(avail.left());
    }
    popup->setGeometry(g);
}

}  // namespace kvtio
