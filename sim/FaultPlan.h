#pragma once
// Faults injected into the module's replies on request.
//
// Every request addressed to the module's own device id (broadcasts and other
// ids do not count) gets a number k = 1, 2, 3 ... A fault with period N fires on
// the requests whose k is a multiple of N. With a seed, each fault fires instead
// at random with probability 1/N, drawn from a generator seeded with it, so a
// given seed and request sequence always give the same faults.

#include <cstdint>
#include <optional>
#include <random>
#include <set>

namespace kvtio::sim {

struct FaultSettings {
    int noReply = 0;  // periods; 0 = never
    int badCrc = 0;
    int split = 0;
    int join = 0;
    int slow = 0;
    int drop = 0;
    int hold = 0;  // held back, the replies after it following in turn
    int slowMs = 1000;
    int holdMs = 450;
    int splitGapMs = 30;
    std::optional<uint32_t> seed;
    std::set<uint16_t> exceptionAddrs;  // exception 04 for requests touching them
};

struct FaultDecision {
    uint64_t index = 0;  // k of the request
    bool noReply = false;
    bool badCrc = false;
    bool split = false;
    bool join = false;
    bool slow = false;
    bool drop = false;
    bool hold = false;
    bool any() const { return noReply || badCrc || split || join || slow || drop || hold; }
};

class FaultPlan {
public:
    explicit FaultPlan(const FaultSettings& s);
    const FaultSettings& settings() const { return m_s; }
    // The faults of the next request addressed to this module.
    FaultDecision next();
    uint64_t count() const { return m_count; }

private:
    bool fires(int period, std::mt19937& rng);

    FaultSettings m_s;
    uint64_t m_count = 0;
    std::mt19937 m_rng;
    // The held-reply fault draws from its own generator, so that the
    // schedules the other faults had for a seed stay as they were.
    std::mt19937 m_holdRng;
};

}  // namespace kvtio::sim
