#pragma once
// Stable, readable ids of the grid rows: what a person types on the command
// line, and the keys of JSON output and configuration files. An id never
// changes once given.
//
//   const TRowInfo* r = FindRowInfo(QStringLiteral("wan-ip"));
//   r->Key, r->Id, r->Category, r->Password, r->Identity
//
// Two rows of the table share an id where they are one setting on different
// models (the RS485 line settings of EPSILON and of the others, the
// registration packet with IMEI or MAC); a model has at most one of them.
// The engine tells rows apart by their key, which is the id except for those
// variants ("rs485-from-9600", "register-packet-imei").
//
// Each row also keeps the name it had in version 1 configuration files and on
// the command line before ids ("cxMultiEditorRowWanIP"). Those names stay
// accepted wherever a row is named, and the caption table finds a row's
// captions under it, since the window gives the row's controls that name.

#include <QString>
#include <QStringList>

namespace kvtio {

class TRegisterMap;

struct TRowInfo {
    const char* Key;         // unique among the rows; the register map's key
    const char* Id;          // lower case, hyphens
    const char* LegacyName;  // the version 1 name
    const char* Category;  // "mcu", "socket-client", "lora", "wifi", "wan-lan", "apn", "calibration",
                           // "advanced", "socket", "register", "web"
    bool Password;         // saved, compared and written only when asked
    bool Identity;         // makes one module different from the next (address, IP, name, port, calibration)
    QString key() const { return QString::fromLatin1(Key); }
    QString id() const { return QString::fromLatin1(Id); }
    QString legacyName() const { return QString::fromLatin1(LegacyName); }
};

// Every row in the grid's order.
const QList<TRowInfo>& RowInfos();
// By key, id or version 1 name; none for an unknown text. A shared id finds
// the first of its rows.
const TRowInfo* FindRowInfo(const QString& text);
// The id of a row key (the key itself when it has none).
QString RowIdOf(const QString& rowKey);
// The version 1 name of a row key, under which the caption table lists it.
QString RowLegacyName(const QString& rowKey);
// The row key that idOrName (a key, an id or a version 1 name) stands for on
// the map's model: the row the map has among those it may mean; empty when
// unknown there.
QString ResolveRowName(const TRegisterMap& map, const QString& idOrName);

}  // namespace kvtio
