#pragma once
// The parameter grid of the main window: its categories, which rows sit in
// which category, the editors of each row, and what a model shows.

#include <QString>
#include <QStringList>

#include "device/RegisterMap.h"

namespace kvtio {

class ParamGrid;

struct TGridCategoryDef {
    const char* Name;     // object name of the category row
    const char* Caption;  // caption in the form, UTF-8
};

// The categories in the grid's order.
const std::vector<TGridCategoryDef>& GridCategoryDefs();
// The category a row belongs to; empty for an unknown row.
QString GridCategoryOf(const QString& rowName);

// The two serial-parameter rows offer these baud rates.
QStringList GridBaudRates(const QString& rowName);
// Categories a model shows, those that hold a row its profile has, in the
// grid's order; every other category is hidden.
QStringList GridCategoriesShown(int productType);

// Adds every category and every row of the register map's row table, with
// their editors (fixed lists for the serial parameters, the numbered choices
// of rows whose caption lists them, line edits elsewhere).
void PopulateParamGrid(ParamGrid& grid);
// Shows the model's categories and exactly the rows that have a template in
// the model's register map; hides everything else.
void ApplyGridVisibility(ParamGrid& grid, const TRegisterMap& map);

}  // namespace kvtio
