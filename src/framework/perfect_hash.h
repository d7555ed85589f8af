// A hash-and-displace perfect hash over a fixed key set: the asset table is generated at build
// time with it, and looked up at run time with the same hash. Shared by the build tool and the
// framework so that both sides hash identically.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::framework {

// FNV-1a over the key, started from a seed-dependent basis.
constexpr std::uint64_t perfect_hash_fn(std::string_view key, std::uint32_t seed) {
    std::uint64_t h =
        0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    // Final mix so that nearby seeds spread well.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// One displacement per bucket: a positive value is the seed that places the bucket's keys; a
// negative value -(slot + 1) places a one-key bucket directly.
struct PerfectHash {
    std::vector<std::int32_t> displacements;
    std::vector<std::uint32_t> slot_of_key; // slot given to each input key, in input order
};

// Builds a minimal perfect hash of distinct keys (n slots for n keys).
PerfectHash build_perfect_hash(std::span<const std::string> keys);

// The slot that `key` would occupy; the caller compares the key stored there.
constexpr std::uint32_t perfect_hash_slot(std::span<const std::int32_t> displacements,
                                          std::string_view key) {
    const auto n = static_cast<std::uint32_t>(displacements.size());
    if (n == 0)
        return 0;
    const std::int32_t d = displacements[perfect_hash_fn(key, 0) % n];
    if (d < 0)
        return static_cast<std::uint32_t>(-d - 1);
    return static_cast<std::uint32_t>(perfect_hash_fn(key, static_cast<std::uint32_t>(d)) % n);
}

} // namespace vx::framework
