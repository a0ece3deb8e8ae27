#pragma once

// A CHD (hash, displace) perfect hash over a fixed key set. The generator
// picks the seed and the displacement pairs once; a lookup hashes the key
// once and reads one pair, so it costs the same for every key. The lookup
// half is inline here because the asset runtime and the generator must agree
// on it bit for bit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorn::embed_assets {

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

struct HashParts {
    std::uint32_t bucket;  // 22 bits: chooses the displacement pair
    std::uint32_t f1;      // 21 bits
    std::uint32_t f2;      // 21 bits
};

// FNV-1a from a seeded basis, then the Murmur3 finaliser: FNV alone leaves the
// high bits (the bucket part) poorly mixed for short keys with a common prefix.
constexpr std::uint64_t hash_key(std::string_view key, std::uint64_t seed) noexcept {
    auto fmix64 = [](std::uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ULL;
        k ^= k >> 33;
        return k;
    };
    std::uint64_t h = 0xcbf29ce484222325ULL ^ fmix64(seed);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return fmix64(h);
}

constexpr HashParts split_hash(std::uint64_t h) noexcept {
    return {static_cast<std::uint32_t>(h >> 42),
            static_cast<std::uint32_t>(h >> 21) & 0x1fffffU,
            static_cast<std::uint32_t>(h) & 0x1fffffU};
}

// Five keys per bucket on average keeps the pair table small while the
// generator still finds displacements quickly.
constexpr std::size_t bucket_count_for(std::size_t key_count) noexcept {
    return (key_count + 4) / 5;
}

// Unsigned 32-bit arithmetic on purpose: the generator and the lookup must
// wrap identically.
constexpr std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, Displacement d) noexcept {
    return d.d2 + f1 * d.d1 + f2;
}

// The only slot `key` can occupy in a table of `slot_count` entries. Needs a
// non-empty table; a key outside the set lands on some other key's slot, so
// callers compare the stored key.
constexpr std::size_t slot_for(std::string_view key, std::uint64_t seed,
                               std::span<const Displacement> displacements,
                               std::size_t slot_count) noexcept {
    const HashParts p = split_hash(hash_key(key, seed));
    const Displacement d = displacements[p.bucket % displacements.size()];
    return displace(p.f1, p.f2, d) % slot_count;
}

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<Displacement> displacements;  // bucket_count_for(n) pairs
    std::vector<std::size_t> order;           // order[slot] = index of the key in that slot
};

// Deterministic: the same keys give the same seed and pairs, so generated
// sources are reproducible. Throws std::invalid_argument on a duplicate key
// and std::runtime_error if no seed works (only for pathological inputs).
PerfectHash build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace vorn::embed_assets
