#pragma once
// The module's four Modbus tables. Only addresses that were defined exist; a
// request touching any other address is refused by the slave.

#include <QJsonObject>
#include <cstdint>
#include <map>
#include <vector>

namespace kvtio::sim {

enum class Table { Coils = 0, DiscreteInputs = 1, Holding = 2, Input = 3 };

class RegisterStore {
public:
    // Defines (or redefines) values.size() cells from start on. Bits take 0/1.
    void define(Table t, uint16_t start, const std::vector<uint16_t>& values, bool writable = true);
    void defineBits(Table t, uint16_t start, int count, bool writable = true);

    // Every address of [start, start + count) exists (and, for writes, is writable).
    bool contains(Table t, uint32_t start, uint32_t count) const;
    bool writable(Table t, uint32_t start, uint32_t count) const;
    bool has(Table t, uint16_t addr) const { return m_tables[size_t(t)].count(addr) != 0; }

    uint16_t get(Table t, uint16_t addr) const;
    // Sets an existing cell; undefined addresses are left alone.
    void set(Table t, uint16_t addr, uint16_t value);
    std::vector<uint16_t> read(Table t, uint16_t start, uint16_t count) const;
    // Bits packed from bit 0 of the first byte, as on the wire.
    std::vector<uint8_t> readBits(Table t, uint16_t start, uint16_t count) const;

    // {"<address>": value, ...} for one table.
    QJsonObject toJson(Table t) const;

private:
    struct Cell {
        uint16_t value = 0;
        bool writable = true;
    };
    std::map<uint16_t, Cell> m_tables[4];
};

}  // namespace kvtio::sim
