// Construction of the hash-and-displace table: largest buckets first, each given the first seed
// that sends all of its keys to free slots; single-key buckets take a free slot directly.
#include "framework/perfect_hash.h"

#include <algorithm>
#include <stdexcept>

namespace vx::framework {

// Gives n distinct keys n slots with no collisions. Keys are grouped by their hash under seed 0,
// and each group gets one number in displacements, which perfect_hash_slot later reads with the
// same hash and the same n. slot_of_key records the result in input order. An empty key set
// returns two empty vectors.
PerfectHash build_perfect_hash(std::span<const std::string> keys) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    PerfectHash result;
    result.displacements.assign(n, 0);
    result.slot_of_key.assign(n, 0);
    if (n == 0)
        return result;

    std::vector<std::vector<std::uint32_t>> buckets(n);
    for (std::uint32_t i = 0; i < n; ++i)
        buckets[perfect_hash_fn(keys[i], 0) % n].push_back(i);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t b = 0; b < n; ++b)
        order[b] = b;
    // Crowded buckets are hardest to place, so they go while most slots are free. The stable sort
    // keeps ties in bucket order, making the result repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<bool> taken(n, false);
    for (std::uint32_t b : order) {
        const auto &members = buckets[b];
        if (members.empty())
            continue;
        if (members.size() == 1) {
            auto free = std::find(taken.begin(), taken.end(), false);
            auto slot = static_cast<std::uint32_t>(free - taken.begin());
            taken[slot] = true;
            // Slot 0 is stored as -1 and slot 4 as -5; the extra one keeps slot 0 negative and so
            // distinct from a seed.
            result.displacements[b] = -static_cast<std::int32_t>(slot) - 1;
            result.slot_of_key[members[0]] = slot;
            continue;
        }
        bool placed = false;
        for (std::int32_t seed = 1; seed < 1'000'000 && !placed; ++seed) {
            std::vector<std::uint32_t> slots;
            for (auto k : members) {
                auto slot = static_cast<std::uint32_t>(
                    perfect_hash_fn(keys[k], static_cast<std::uint32_t>(seed)) % n);
                // Nothing is marked taken until the whole bucket fits, so a failed seed leaves no
                // trace.
                if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end())
                    break;
                slots.push_back(slot);
            }
            if (slots.size() != members.size())
                continue;
            for (std::size_t j = 0; j < members.size(); ++j) {
                taken[slots[j]] = true;
                result.slot_of_key[members[j]] = slots[j];
            }
            result.displacements[b] = seed;
            placed = true;
        }
        if (!placed)
            throw std::runtime_error("no perfect hash found (duplicate keys?)");
    }
    return result;
}

} // namespace vx::framework
