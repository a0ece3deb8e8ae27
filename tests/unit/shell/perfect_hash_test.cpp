/*
 * Tests build_perfect_hash together with slot_for, the lookup that has to agree with it.
 * random_keys produces repeatable key sets, build_perfect_hash turns their views into a seed,
 * displacement pairs and a slot order, and expect_perfect walks the keys through slot_for to
 * confirm that they fill the slots one to one. The remaining checks cover absent keys, repeatable
 * output, the empty set and duplicate keys.
 */
#include "embed_assets/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::embed_assets {
namespace {

// Path-like keys with long shared prefixes, as a front-end build has them,
// plus a few that differ in a single byte.
std::vector<std::string> random_keys(std::size_t count, std::uint32_t seed) {
    // mt19937 yields the same numbers on every platform for a given seed, and plain % keeps it so,
    // whereas the library's distributions may differ.
    std::mt19937 rng(seed);
    const char* prefixes[] = {"/assets/", "/assets/shiki-", "/fonts/KaTeX_", "/", "/models/"};
    const char* extensions[] = {".js", ".css", ".woff2", ".html", ""};
    std::set<std::string> keys = {"/a", "/b", "/ab", "/ba", "/index.html", "/index.htmL"};
    while (keys.size() < count) {
        std::string key = prefixes[rng() % std::size(prefixes)];
        const std::size_t length = 1 + rng() % 24;
        // Gives 0x21 to 0x7e, the printable ASCII characters without the space. The set drops
        // repeats, which build_perfect_hash would refuse.
        for (std::size_t i = 0; i < length; ++i) key.push_back(static_cast<char>(0x21 + rng() % 94));
        key += extensions[rng() % std::size(extensions)];
        keys.insert(key);
    }
    return {keys.begin(), keys.end()};
}

// The views point into the caller's strings, so keys must outlive them.
std::vector<std::string_view> views(const std::vector<std::string>& keys) {
    return {keys.begin(), keys.end()};
}

// Every key lands on its own slot and that slot records it.
void expect_perfect(const std::vector<std::string>& keys, const PerfectHash& hash) {
    ASSERT_EQ(hash.order.size(), keys.size());
    ASSERT_EQ(hash.displacements.size(), bucket_count_for(keys.size()));
    std::vector<bool> used(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::size_t slot = slot_for(keys[i], hash.seed, hash.displacements, keys.size());
        ASSERT_LT(slot, keys.size());
        // With n keys on n slots, no slot taken twice also means that none is left empty.
        EXPECT_FALSE(used[slot]) << keys[i];
        used[slot] = true;
        EXPECT_EQ(hash.order[slot], i) << keys[i];
    }
}

TEST(PerfectHash, two_thousand_keys_each_get_their_own_slot) {
    const auto keys = random_keys(2000, 7);
    const auto hash = build_perfect_hash(views(keys));
    // One bucket for five keys, rounded up: 2000 keys give 400, and the 469 keys further down give
    // 94.
    EXPECT_EQ(hash.displacements.size(), 400U);
    expect_perfect(keys, hash);

    // An absent key lands on a real slot whose key differs, so a lookup that
    // compares the stored key misses.
    const auto absent = random_keys(2500, 99);
    const std::set<std::string> present(keys.begin(), keys.end());
    for (const auto& key : absent) {
        // Both sets start from the same six fixed keys, so they overlap whatever the seeds are.
        if (present.contains(key)) continue;
        const std::size_t slot = slot_for(key, hash.seed, hash.displacements, keys.size());
        ASSERT_LT(slot, keys.size());
        EXPECT_NE(keys[hash.order[slot]], key);
    }
}

TEST(PerfectHash, every_small_table_size_works) {
    for (std::size_t n = 1; n <= 80; ++n) {
        const auto keys = random_keys(n, static_cast<std::uint32_t>(n));
        SCOPED_TRACE(n);
        expect_perfect(keys, build_perfect_hash(views(keys)));
    }
}

TEST(PerfectHash, the_same_keys_give_the_same_table) {
    const auto keys = random_keys(469, 3);
    auto shuffled = keys;
    std::reverse(shuffled.begin(), shuffled.end());
    const auto a = build_perfect_hash(views(keys));
    const auto b = build_perfect_hash(views(keys));
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.order, b.order);
    ASSERT_EQ(a.displacements.size(), 94U);
    for (std::size_t i = 0; i < a.displacements.size(); ++i) {
        EXPECT_EQ(a.displacements[i].d1, b.displacements[i].d1);
        EXPECT_EQ(a.displacements[i].d2, b.displacements[i].d2);
    }
    // order holds indexes into the input, so the reversed keys are checked for a valid table, not
    // for equality with a.
    expect_perfect(shuffled, build_perfect_hash(views(shuffled)));
}

TEST(PerfectHash, empty_set_has_no_pairs_and_duplicates_are_refused) {
    const auto empty = build_perfect_hash({});
    EXPECT_TRUE(empty.displacements.empty());
    EXPECT_TRUE(empty.order.empty());

    const std::vector<std::string> duplicated = {"/a.js", "/b.js", "/a.js"};
    EXPECT_THROW(build_perfect_hash(views(duplicated)), std::invalid_argument);
}

}  // namespace
}  // namespace vorn::embed_assets
