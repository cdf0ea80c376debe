/*
 * Keeps each of the four tables as an ordered map from address to a value and a writable flag. A
 * request is checked whole with contains or writable before it is served. get and read give 0 for
 * addresses that were never defined, and set leaves them undefined.
 */
#include "RegisterStore.h"

namespace kvtio::sim {

void RegisterStore::define(Table t, uint16_t start, const std::vector<uint16_t>& values, bool writable) {
    auto& table = m_tables[size_t(t)];
    // The 32-bit counter stops a run at the top of the address space instead of wrapping to 0:
    // start 0xFFFE with three values defines 0xFFFE and 0xFFFF only.
    uint32_t addr = start;
    for (uint16_t v : values) {
        if (addr > 0xFFFF) break;
        table[uint16_t(addr)] = Cell{v, writable};
        ++addr;
    }
}

void RegisterStore::defineBits(Table t, uint16_t start, int count, bool writable) {
    define(t, start, std::vector<uint16_t>(size_t(count), 0), writable);
}

bool RegisterStore::contains(Table t, uint32_t start, uint32_t count) const {
    // An empty range is refused, as is one running past the last address: start 0xFFFF with count
    // 2 gives 0x10001.
    if (count == 0 || start + count > 0x10000) return false;
    const auto& table = m_tables[size_t(t)];
    for (uint32_t a = start; a < start + count; ++a)
        if (!table.count(uint16_t(a))) return false;
    return true;
}

bool RegisterStore::writable(Table t, uint32_t start, uint32_t count) const {
    // Checking existence first means at() below always finds its address.
    if (!contains(t, start, count)) return false;
    const auto& table = m_tables[size_t(t)];
    for (uint32_t a = start; a < start + count; ++a)
        if (!table.at(uint16_t(a)).writable) return false;
    return true;
}

uint16_t RegisterStore::get(Table t, uint16_t addr) const {
    const auto& table = m_tables[size_t(t)];
    const auto it = table.find(addr);
    return it == table.end() ? 0 : it->second.value;
}

void RegisterStore::set(Table t, uint16_t addr, uint16_t value) {
    auto& table = m_tables[size_t(t)];
    const auto it = table.find(addr);
    if (it != table.end()) it->second.value = value;
}

std::vector<uint16_t> RegisterStore::read(Table t, uint16_t start, uint16_t count) const {
    std::vector<uint16_t> out;
    out.reserve(count);
    // Stops at 0xFFFF, so the result can be shorter than count; missing cells read as 0.
    for (uint32_t a = start; a < uint32_t(start) + count && a <= 0xFFFF; ++a)
        out.push_back(get(t, uint16_t(a)));
    return out;
}

std::vector<uint8_t> RegisterStore::readBits(Table t, uint16_t start, uint16_t count) const {
    // count 10 gives 2 bytes, and bit 9 lands in bit 1 of byte 1; any nonzero value counts as set.
    std::vector<uint8_t> out((count + 7) / 8, 0);
    for (uint32_t i = 0; i < count && start + i <= 0xFFFF; ++i)
        if (get(t, uint16_t(start + i))) out[i / 8] |= uint8_t(1u << (i % 8));
    return out;
}

QJsonObject RegisterStore::toJson(Table t) const {
    QJsonObject o;
    // Map order lists the addresses in ascending order.
    for (const auto& [addr, cell] : m_tables[size_t(t)]) o.insert(QString::number(addr), int(cell.value));
    return o;
}

}  // namespace kvtio::sim
