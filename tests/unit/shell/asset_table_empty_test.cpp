// The generator's output for an empty directory: it must compile and every
// request must fail cleanly.

#include "shell/assets/embedded_assets.hpp"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

TEST(EmptyAssetTable, has_no_entries_and_answers_nothing) {
    int count = 0;
    embedded_assets().for_each([&](std::string_view, std::string_view) { ++count; });
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(embedded_assets().find_stored("/index.html").has_value());
    EXPECT_FALSE(embedded_assets().get("/index.html").has_value());
    EXPECT_FALSE(embedded_assets().resolve("/").has_value());
    EXPECT_FALSE(embedded_assets().resolve("/assets/main.js").has_value());
    EXPECT_TRUE(embedded_assets().script_hashes("/index.html").empty());
}

}  // namespace
}  // namespace vorn::shell
