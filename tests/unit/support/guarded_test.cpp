/*
 * Checks which exceptions thrown inside a Guarded value's callback make it refuse later calls. The
 * table test throws half-way through a change, then reads the poisoned flag and tries a second
 * call. The other test poisons one value by hand and lets its failure travel through another
 * value's callback.
 */
#include "support/guarded.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::support {
namespace {

// Which failures inside `with` leave the value failed for every later call.
TEST(Guarded, OnlyABrokenInvariantMarksTheValueFailed) {
    struct Case {
        const char* name;
        std::function<void(std::vector<int>&)> fail;
        bool poisons;
    };
    // What counts is the exception's base class: at() throws std::out_of_range, which is a
    // std::logic_error, while nlohmann's exceptions derive straight from std::exception.
    const Case cases[] = {
        {"logic error", [](std::vector<int>&) { throw std::logic_error("invariant"); }, true},
        {"index past the end", [](std::vector<int>& v) { (void)v.at(v.size()); }, true},
        {"runtime error", [](std::vector<int>&) { throw std::runtime_error("disk full"); }, false},
        {"a JSON library error (no runtime error)",
         [](std::vector<int>&) { (void)nlohmann::json("x").get<int>(); }, false},
        {"out of memory", [](std::vector<int>&) { throw std::bad_alloc(); }, false},
        {"not an exception class", [](std::vector<int>&) { throw 42; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since a poisoned value would spoil the cases after it.
        Guarded<std::vector<int>> value(std::vector<int>{1, 2});
        EXPECT_ANY_THROW(value.with([&](std::vector<int>& v) {
            v.push_back(3);  // half-way through an update
            c.fail(v);
        }));
        EXPECT_EQ(value.poisoned(), c.poisons);
        if (c.poisons) {
            EXPECT_THROW(value.with([](std::vector<int>& v) { return v.size(); }), PoisonedLock);
        } else {
            // Three elements, not two: the push_back made before the throw stays, so nothing is
            // rolled back.
            EXPECT_EQ(value.with([](std::vector<int>& v) { return v.size(); }), 3u);
        }
    }
}

// The failure a poisoned value answers passes through another value's lock
// without failing that one too.
TEST(Guarded, APoisonedLockPassingThroughLeavesTheOuterValueUsable) {
    Guarded<int> inner(0);
    inner.poison();
    Guarded<int> outer(1);
    EXPECT_THROW(outer.with([&](int&) { return inner.with([](int& i) { return i; }); }), PoisonedLock);
    EXPECT_FALSE(outer.poisoned());
    EXPECT_EQ(outer.with([](int& o) { return o; }), 1);
}

}  // namespace
}  // namespace vorn::support
