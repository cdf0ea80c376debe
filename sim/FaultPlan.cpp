/*
 * Decides, request by request, which reply faults fire. next() numbers each request and tests the
 * faults in a fixed order, either by period on that count or, with a seed, by one random draw per
 * fault.
 */
#include "FaultPlan.h"

namespace kvtio::sim {

FaultPlan::FaultPlan(const FaultSettings& s)
    : m_s(s), m_rng(s.seed.value_or(1)), m_holdRng(s.seed.value_or(1) ^ 0x9E3779B9u) {}

bool FaultPlan::fires(int period, std::mt19937& rng) {
    if (m_s.seed) {
        // Always draw, so that one fault's setting does not shift another's sequence.
        const uint32_t r = rng();
        // A period of 0 still consumes a draw but never fires. Period 4 fires when r % 4 == 0,
        // about once every four requests.
        return period > 0 && r % uint32_t(period) == 0;
    }
    return period > 0 && m_count % uint64_t(period) == 0;
}

FaultDecision FaultPlan::next() {
    ++m_count;
    FaultDecision d;
    d.index = m_count;
    d.drop = fires(m_s.drop, m_rng);
    d.noReply = fires(m_s.noReply, m_rng);
    d.badCrc = fires(m_s.badCrc, m_rng);
    d.split = fires(m_s.split, m_rng);
    d.join = fires(m_s.join, m_rng);
    d.slow = fires(m_s.slow, m_rng);
    d.hold = fires(m_s.hold, m_holdRng);
    return d;
}

}  // namespace kvtio::sim
