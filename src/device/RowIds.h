#pragma once
// Stable, readable ids of the grid rows: what a person types on the command
// line, and the keys of JSON output and configuration files. An id never
// changes once given; the grid's own row names stay accepted as aliases.
//
//   const TRowInfo* r = FindRowInfo(QStringLiteral("wan-ip"));   // or "cxMultiEditorRowWanIP"
//   r->Id, r->Category, r->Password, r->Identity
//
// Two rows of the table share an id where they are one setting on different
// models (the RS485 line settings of EPSILON and of the others, the
// registration packet with IMEI or MAC); a model has at most one of them.

#include <QString>
#include <QStringList>

namespace kvtio {

class TRegisterMap;

struct TRowInfo {
    const char* Name;      // the grid's row name
    const char* Id;        // lower case, hyphens
    const char* Category;  // "mcu", "socket-client", "lora", "wifi", "wan-lan", "apn", "calibration",
                           // "advanced", "socket", "register", "web"
    bool Password;         // saved, compared and written only when asked
    bool Identity;         // makes one module different from the next (address, IP, name, port, calibration)
    QString id() const { return QString::fromLatin1(Id); }
    QString name() const { return QString::fromLatin1(Name); }
};

// Every row in the grid's order.
const QList<TRowInfo>& RowInfos();
// By id or by row name; none for an unknown text.
const TRowInfo* FindRowInfo(const QString& idOrName);
// The id of a row name (the name itself when it has none).
QString RowIdOf(const QString& rowName);
// The row name that idOrName stands for on the map's model: the row the map
// has among those of that id, or the name itself; empty when unknown there.
QString ResolveRowName(const TRegisterMap& map, const QString& idOrName);

}  // namespace kvtio
