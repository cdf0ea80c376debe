#pragma once
// The register map of one module model with its fitted transducers: the
// templates of the parameter-grid rows, of the blocks without a row and of the
// device-name probes of the id scan, and the IO bit assignment. The grid rows
// are data here (every row with its captions, kind and length); which rows a
// model has, at which addresses, and everything else it has comes from its
// profile (device/ModelProfile.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "device/DataBind.h"
#include "device/ModelNames.h"
#include "util/SessionContext.h"

namespace kvtio {

// Whether a model profile has this code.
bool IsValidProductType(int code);
// The model name used in the main window's caption ("BETAT-NET" for 13).
QString ProductName(int code);
// Number of IO channels: 8, 4 or 16; 0 for an unknown code.
int ChannelCount(int code);

// Fitted analog transducers: current (Eletric) or voltage input per channel.
struct TSensorFlags {
    std::array<bool, 4> Eletric{false, false, false, false};
    std::array<bool, 4> Voltage{true, true, true, true};
    static TSensorFlags FromContext(const TSessionContext& ctx);
    // "A,V,-,V": A current, V voltage, anything else none.
    static TSensorFlags FromLetters(const QString& letters);
    bool operator==(const TSensorFlags&) const = default;
};

// What a grid row or a block needs fitted: nothing, one transducer, both
// channels 1 and 2 with the same kind, or either of them.
enum class TSensorCond { None, V1, V2, V3, V4, A1, A2, A3, A4, BothV12, BothA12, AnyV12, AnyA12 };
bool SensorCondHolds(TSensorCond c, const TSensorFlags& s);

// One row of the parameter grid.
struct TGridRowDef {
    const char* Name;
    std::array<const char*, 4> Captions;  // one per editor, UTF-8
    int EditorCount;
    TDtaType Kind;
    uint16_t Len;
    TSensorCond Cond;  // the transducer the row needs

    QString name() const { return QString::fromLatin1(Name); }
    QString caption(int editor) const;
    QStringList captions() const;
    // The row's address on a model, or -1 when the model lacks it (sensors
    // aside); the model's profile decides.
    int addressFor(int productType) const;
};

// Every row of the grid, in the grid's order.
const std::vector<TGridRowDef>& GridRowDefs();
const TGridRowDef* FindGridRow(const QString& name);

// An ordered dictionary owning its items; keys are unique.
template <typename T>
class TOrderedDict {
public:
    bool insert(uint16_t key, std::unique_ptr<T> v) {
        if (contains(key)) return false;
        items_.emplace_back(key, std::move(v));
        return true;
    }
    bool contains(uint16_t key) const { return find(key) != nullptr; }
    T* value(uint16_t key) const { return find(key); }
    QList<uint16_t> keys() const {
        QList<uint16_t> k;
        for (const auto& [key, v] : items_) k.append(key);
        return k;
    }
    int size() const { return int(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    T* find(uint16_t key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return v.get();
        return nullptr;
    }
    std::vector<std::pair<uint16_t, std::unique_ptr<T>>> items_;
};

// The IO element that shows each bit of the IO blocks.
struct TIoBits {
    std::array<int, 16> SwitchBit{};  // switch k (index k-1) shows this bit of its coil byte
    std::array<int, 8> LampBit{};     // lamp k shows this bit of the DI byte
};

struct TModelProfile;

class TRegisterMap {
public:
    int ProductType = 0;
    const TModelProfile* Profile = nullptr;  // none for an unknown code
    TSensorFlags Sensors;
    // Templates of the grid rows present on this model, in the grid's order.
    std::vector<std::unique_ptr<TDataBind>> FBindQueue;
    // Templates of the blocks that have no grid row, keyed by start address.
    TOrderedDict<TDataBind> FDataDictionary;
    // Device-name probes, keyed by device id 1 to 253.
    TOrderedDict<TDataBind> FSearchQueue;
    TIoBits IoBits;

    const TDataBind* rowTemplate(const QString& rowName) const;
    QList<const TGridRowDef*> rows() const;
    // The DO template (at the profile's first coil), or none on models without DO.
    const TDataBind* doTemplate() const;
    // The command register's template.
    const TDataBind* commandTemplate() const;
    // The profile's first coil (0 on an unknown model).
    uint16_t doBaseAddress() const;
    // The number of read requests of a read-all (the progress bar's total).
    int readAllCount() const;
    // Start addresses of the logic blocks, in order.
    QList<uint16_t> logicAddresses() const;
    // Whether any block of the map is of this kind.
    bool hasKind(TDtaType kind) const;
};

// Builds the map of one model. An unknown code gives an empty map.
std::unique_ptr<TRegisterMap> BuildRegisterMap(int productType, const TSensorFlags& sensors);
// The same map built once per model and transducer set and shared by every
// session that asks for it; nobody changes it.
std::shared_ptr<const TRegisterMap> SharedRegisterMap(int productType, const TSensorFlags& sensors);

}  // namespace kvtio
