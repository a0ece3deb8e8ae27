#include "embed_assets/perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace vorn::embed_assets {
namespace {

constexpr int k_max_seed_attempts = 1000;
constexpr std::size_t k_unused = static_cast<std::size_t>(-1);

// Seeds come from SplitMix64 with a fixed start so that a rebuild of the same
// files picks the same seed.
std::uint64_t next_seed(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void reject_duplicates(std::span<const std::string_view> keys) {
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    const auto dup = std::adjacent_find(sorted.begin(), sorted.end());
    if (dup != sorted.end()) {
        throw std::invalid_argument("duplicate key in perfect hash: " + std::string(*dup));
    }
}

// Places every bucket, largest first, at the first (d1, d2) whose slots are
// all still free. Returns false when some bucket fits nowhere, which happens
// only when two of its keys share every hash part; another seed fixes that.
bool try_seed(std::span<const std::string_view> keys, std::uint64_t seed, PerfectHash& out) {
    const std::size_t n = keys.size();
    const std::size_t bucket_count = bucket_count_for(n);
    const auto slot_count = static_cast<std::uint32_t>(n);

    std::vector<HashParts> parts(n);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        parts[i] = split_hash(hash_key(keys[i], seed));
        buckets[parts[i].bucket % bucket_count].push_back(i);
    }

    std::vector<std::size_t> by_size(bucket_count);
    std::iota(by_size.begin(), by_size.end(), std::size_t{0});
    std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    std::vector<std::size_t> order(n, k_unused);
    std::vector<Displacement> displacements(bucket_count, Displacement{0, 0});
    // Marks slots taken by the candidate being tried, without clearing a
    // vector per candidate.
    std::vector<std::uint64_t> tried(n, 0);
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> candidate_slots;

    for (std::size_t b : by_size) {
        const auto& members = buckets[b];
        if (members.empty()) break;  // sorted by size: the rest are empty too
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < slot_count && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < slot_count && !placed; ++d2) {
                ++generation;
                candidate_slots.clear();
                bool fits = true;
                for (std::size_t key : members) {
                    const std::uint32_t slot =
                        displace(parts[key].f1, parts[key].f2, {d1, d2}) % slot_count;
                    if (order[slot] != k_unused || tried[slot] == generation) {
                        fits = false;
                        break;
                    }
                    tried[slot] = generation;
                    candidate_slots.push_back(slot);
                }
                if (!fits) continue;
                for (std::size_t k = 0; k < members.size(); ++k) {
                    order[candidate_slots[k]] = members[k];
                }
                displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return false;
    }

    out.seed = seed;
    out.displacements = std::move(displacements);
    out.order = std::move(order);
    return true;
}

}  // namespace

PerfectHash build_perfect_hash(std::span<const std::string_view> keys) {
    reject_duplicates(keys);
    std::uint64_t state = 0;
    PerfectHash result;
    for (int attempt = 0; attempt < k_max_seed_attempts; ++attempt) {
        const std::uint64_t seed = next_seed(state);
        if (keys.empty()) {
            result.seed = seed;
            return result;
        }
        if (try_seed(keys, seed, result)) return result;
    }
    throw std::runtime_error("no perfect hash found for " + std::to_string(keys.size()) +
                             " keys");
}

}  // namespace vorn::embed_assets
