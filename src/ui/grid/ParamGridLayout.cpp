/*
 * Builds the main window's parameter grid from the row table and shows or hides its parts for each
 * model. kCategories fixes the category order, and categoryByRow assigns each row to a category
 * from a short list of first rows. PopulateParamGrid adds every category first, then every row
 * with its editors under the category that GridCategoryOf gives. ApplyGridVisibility then shows
 * the categories that GridCategoriesShown finds in the model's profile. It shows only the rows
 * that have a template in the model's register map.
 */
#include "ui/grid/ParamGridLayout.h"

#include <QHash>

#include "config/ParamWrite.h"
#include "device/ModelProfile.h"
#include "ui/grid/ParamGrid.h"

namespace kvtio {

namespace {

// Name is the category row's object name and the key that categoryByRow maps rows to; Caption is
// only displayed, so two entries can share the caption "Socket" and still be told apart.
const std::vector<TGridCategoryDef> kCategories = {
    {"cxVerticalGridPCatRowMCU", "MCU"},          {"cxVerticalGridPCatRowTCPC", "Socket"},
    {"cxVerticalGridPCatRowLoRa", "LoRa"},        {"cxVerticalGridPCatRowWiFi", "WiFi"},
    {"cxVerticalGridPCatRowWanLan", "WAN/LAN"},   {"cxVerticalGridPCatRowAPN", "APN"},
    {"cxVerticalGridPCatRowCalibration", "校准"}, {"cxVerticalGridPCatRowMore", "高级"},
    {"cxVerticalGridPCatRowSocket", "Socket"},    {"cxVerticalGridPCatRowRegister", "注册包"},
    {"cxVerticalGridPCatRowWeb", "Web"},
};

// Row -> category. Rows follow each other in the row table, so a category
// is named at its first row and holds the rows up to the next one named.
const QHash<QString, QString>& categoryByRow() {
    // Built once on first use from GridRowDefs(); rows must keep their table order or the
    // run-based assignment below puts them in the wrong category.
    static const QHash<QString, QString> map = [] {
        static const std::pair<const char*, const char*> starts[] = {
            {"device-name", "cxVerticalGridPCatRowMCU"},
            {"register-packet-imei", "cxVerticalGridPCatRowTCPC"},
            {"lora-mode", "cxVerticalGridPCatRowLoRa"},
            {"username", "cxVerticalGridPCatRowWiFi"},
            {"wan-lan", "cxVerticalGridPCatRowWanLan"},
            {"apn", "cxVerticalGridPCatRowAPN"},
            {"temperature-calibration", "cxVerticalGridPCatRowCalibration"},
            {"work-mode", "cxVerticalGridPCatRowMore"},
            {"socket-a-host", "cxVerticalGridPCatRowSocket"},
            {"socket-a-register-packet", "cxVerticalGridPCatRowRegister"},
            {"web-username", "cxVerticalGridPCatRowWeb"},
        };
        QHash<QString, QString> m;
        QString current;
        for (const auto& def : GridRowDefs()) {
            // Each row is checked against every start; on a match, current switches and stays
            // until the next start row.
            for (const auto& [row, cat] : starts)
                if (def.name() == QLatin1String(row)) current = QLatin1String(cat);
            // A row that comes before "device-name" is stored with an empty category.
            m.insert(def.name(), current);
        }
        return m;
    }();
    return map;
}

const QStringList kParity = {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")};
const QStringList kDataBits = {QStringLiteral("7"), QStringLiteral("8")};
const QStringList kStopBits = {QStringLiteral("1"), QStringLiteral("2")};

}  // namespace

const std::vector<TGridCategoryDef>& GridCategoryDefs() {
    return kCategories;
}

QString GridCategoryOf(const QString& rowName) {
    return categoryByRow().value(rowName);
}

QStringList GridBaudRates(const QString& rowName) {
    static const QStringList all = {"300",   "600",   "1200",  "2400",  "4800",  "9600",   "14400",
                                    "19200", "38400", "43000", "56000", "57600", "115200", "230400"};
    // Index 5 of the 14 rates, so this row offers 9600 to 230400, nine entries.
    if (rowName == QLatin1String("rs485-from-9600")) return all.mid(all.indexOf("9600"));
    if (rowName == QLatin1String("rs485")) return all;
    // Any other row has no baud list.
    return {};
}

QStringList GridCategoriesShown(int productType) {
    // The categories that hold a row of the model, in the grid's order.
    QStringList shown;
    const TModelProfile* m = ModelProfileFor(productType);
    if (!m) return shown;
    for (const auto& def : GridRowDefs()) {
        // A negative address means the model's profile lacks this row, so it adds no category.
        if (m->rowAddress(def) < 0) continue;
        const QString category = GridCategoryOf(def.name());
        // Rows of a category are contiguous in the table, so first appearance keeps the grid's
        // category order.
        if (!shown.contains(category)) shown << category;
    }
    return shown;
}

void PopulateParamGrid(ParamGrid& grid) {
    // Categories go in first, in kCategories order, so each row added below can name one of them.
    for (const auto& c : kCategories) grid.addCategory(QLatin1String(c.Name), QString::fromUtf8(c.Caption));
    for (const auto& def : GridRowDefs()) {
        const QString name = def.name();
        QList<ParamGrid::EditorSpec> editors;
        for (int i = 0; i < def.EditorCount; ++i) {
            ParamGrid::EditorSpec e;
            e.Caption = def.caption(i);
            if (def.Kind == TDtaType::TRFC2217) {
                // Indexed by editor number: 0 is the baud rate, taken from GridBaudRates instead
                // of the null entry, then 1 parity, 2 data bits, 3 stop bits.
                static const QStringList* lists[] = {nullptr, &kParity, &kDataBits, &kStopBits};
                e.Items = i == 0 ? GridBaudRates(name) : *lists[i];
            } else if (def.Kind == TDtaType::TID) {
                e.MaxLength = 8;  // eight hexadecimal digits fill the block
            } else if (def.EditorCount == 1 && !CaptionChoices(e.Caption).isEmpty()) {
                // The caption lists what the numbers mean: offer them as a list.
                e.ChoicesFromCaption = true;
            }
            editors << e;
        }
        // IsPasswordRow decides the last argument, so password rows get that flag.
        grid.addRow(GridCategoryOf(name), name, editors, IsPasswordRow(name));
    }
}

// Categories follow the profile for map.ProductType, but rows follow the map's templates; with no
// profile, every category is hidden.
void ApplyGridVisibility(ParamGrid& grid, const TRegisterMap& map) {
    const QStringList shown = GridCategoriesShown(map.ProductType);
    for (const QString& c : grid.categoryNames()) grid.setCategoryVisible(c, shown.contains(c));
    for (const QString& r : grid.rowNames()) grid.setRowVisible(r, map.rowTemplate(r) != nullptr);
}

}  // namespace kvtio
