#include "FaultPlan.h"

namespace kvtio::sim {

FaultPlan::FaultPlan(const FaultSettings& s) : m_s(s), m_rng(s.seed.value_or(1)) {}

bool FaultPlan::fires(int period) {
    if (m_s.seed) {
        // Always draw, so that one fault's setting does not shift another's sequence.
        const uint32_t r = m_rng();
        return period > 0 && r % uint32_t(period) == 0;
    }
    return period > 0 && m_count % uint64_t(period) == 0;
}

FaultDecision FaultPlan::next() {
    ++m_count;
    FaultDecision d;
    d.index = m_count;
    d.drop = fires(m_s.drop);
    d.noReply = fires(m_s.noReply);
    d.badCrc = fires(m_s.badCrc);
    d.split = fires(m_s.split);
    d.join = fires(m_s.join);
    d.slow = fires(m_s.slow);
    return d;
}

}  // namespace kvtio::sim
