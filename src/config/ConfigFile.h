#pragma once
// Configuration files: a module's settings as a versioned JSON document that a
// person can read and a version-control diff shows row by row.
//
//   {
//     "format": "kvtio-config", "version": 2,
//     "model": 13, "modelName": "BETAT-NET", "sensors": "V,V,A,-",
//     "identity": { "deviceName": "...", ... },        (for information only)
//     "rows": { "wan-ip": ["192.168.1.7"], ... },
//     "report": ["do=on", "temp-range=in,-20.5,80", ...],
//     "logic": ["1 on above voltage2 DO-2 close 5.5 0", "2 off", ...],
//     "registers": { "170": "2707 0101 0000 0000", "235": "FFFF", ... }
//   }
//
// Rows are keyed by their ids (version 1 files by the grid's row names, which
// are still read) and hold the editor values as the parameter grid shows them; the report
// settings and the logic instructions are in the words of "kvtio-cli report"
// and "kvtio-cli logic". Password rows are in a file only when it was saved
// with the secrets.
//
// "registers" holds every block behind those texts as it was read (start
// address, then the words in hexadecimal), so that a backup writes back
// exactly what the module held, also what the texts cannot say or the
// encoders would refuse (a reserved byte, a "timed" report, an instruction
// without an input). Where the text of a block still says what its words say,
// the words are compared and written; a text edited by hand is written from
// the text. Files without "registers" are compared and written by their texts.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "device/RegisterMap.h"
#include "modbus/ModbusRtuRequest.h"

namespace kvtio {

inline constexpr int ConfigFileVersion = 2;
inline const QString ConfigFileFormat = QStringLiteral("kvtio-config");

struct TConfigFile {
    int Model = 0;
    TSensorFlags Sensors;
    // Grid rows in the grid's order: row name (the grid's), editor values.
    QList<QPair<QString, QStringList>> Rows;
    bool HasReport = false;
    QStringList Report;  // settings lines ("do=on")
    bool HasLogic = false;
    QStringList Logic;  // one line per instruction ("1 on ...", "2 off")
    QJsonObject Identity;
    bool Secrets = false;  // password rows are included
    // The words of every row, report and instruction block read, by start
    // address (2 bytes a register, high byte first).
    QMap<quint16, QByteArray> Registers;

    const QStringList* row(const QString& name) const;
};

// "2707 0101 0000 0000" for the bytes 27 07 01 01 00 00 00 00.
QString RegisterWordsText(const QByteArray& bytes);
// The bytes of such a text; nullopt unless it is whole words of four
// hexadecimal digits separated by blanks.
std::optional<QByteArray> ParseRegisterWords(const QString& text);

// "A,V,-,V" for the sensor flags (A current, V voltage, - none).
QString SensorLetters(const TSensorFlags& sensors);

// Rows that make one module different from the next one on the same line or
// network: module address, IP addresses, names derived from the MAC, the TCP
// port, and the calibration of this module's own inputs (slope and offset).
// A restore onto another module leaves them alone unless asked.
bool IsIdentityRow(const QString& rowName);
// Whether the model's grid writes the row (rows only shown are not saved).
bool IsConfigRow(const TRegisterMap& map, const QString& rowName);

QByteArray ConfigFileJson(const TConfigFile& file);
struct TConfigLoad {
    std::optional<TConfigFile> File;
    QString Error;
};
TConfigLoad ParseConfigFile(const QByteArray& json);
TConfigLoad LoadConfigFile(const QString& path);
// Writes through a temporary file, so a failed save leaves an older file whole.
bool SaveConfigFile(const QString& path, const TConfigFile& file, QString* error);

// Everything that keeps the file from being written to a module of model and
// sensors, one reason a line (empty: the file fits). Every row, every report
// setting and every instruction is checked with the codecs that write them.
QStringList ValidateConfig(const TConfigFile& file, int model, const TSensorFlags& sensors);

// One difference between two configurations.
struct TConfigDifference {
    enum class Section { Row, Report, Logic };
    Section Part = Section::Row;
    QString Key;    // row name (the grid's), report setting, instruction number
    QString Left;   // the value on the first side; empty when absent there
    QString Right;  // the value on the second side
    // When the first side's block is known as register words: its start
    // address and the words, written as they are.
    quint16 Address = 0;
    QByteArray Words;
    bool operator==(const TConfigDifference&) const = default;
};
QString SectionWord(TConfigDifference::Section s);

struct TCompareOptions {
    // Compare only what the left side holds (a file against a module).
    bool LeftKeysOnly = false;
    bool SkipIdentity = false;
    bool SkipSecrets = true;
};
// Row values are equal when they give the same register contents (so "1.50"
// and "1.5" do not differ); values that do not encode are compared as texts.
QList<TConfigDifference> CompareConfigs(const TConfigFile& left, const TConfigFile& right,
                                        const TCompareOptions& options);
// The function code 16 request that writes words at addr, as read.
TRtuRequest RegisterWriteRequest(uint8_t devId, quint16 addr, const QByteArray& words);
// Whether two rows' values write the same registers of the model.
bool SameRowValues(const TRegisterMap& map, const QString& rowName, const QStringList& a, const QStringList& b);

// Whether the report controls can set what the line says: a type or trigger
// of "none" (never chosen) or "timed" (set by other means) is only read back.
bool ReportLineSettable(const QString& line);
// The report setting a line sets ("temp-range" of "temp-range=in,1,2").
QString ReportSettingKey(const QString& line);
// The arguments of "kvtio-cli logic" that write an instruction line
// ("1 on above voltage2 DO-2 close 5.5 0" gives
// "1 set above voltage2 DO-2 close 5.5 --reserved 0"; "2 off" gives "2 clear").
QStringList LogicLineCommand(const QString& line);

}  // namespace kvtio
