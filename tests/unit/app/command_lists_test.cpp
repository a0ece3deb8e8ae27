// Each command has one home: the feature that declares its row registers its
// body, and no other feature does.
#include "account/commands.hpp"
#include "app/command_specs.hpp"
#include "app/inline_commands.hpp"
#include "app_info/commands.hpp"
#include "capture/commands.hpp"
#include "chat/commands.hpp"
#include "conversations/commands.hpp"
#include "core/command_table.hpp"
#include "cursor_private/commands.hpp"
#include "dock_preferences/commands.hpp"
#include "documents/commands.hpp"
#include "notes/commands.hpp"
#include "onboarding/commands.hpp"
#include "realtime/commands.hpp"
#include "realtime/connection/session.hpp"
#include "settings/commands.hpp"
#include "shortcuts/commands.hpp"
#include "training/commands.hpp"
#include "training_speech/training_speech.hpp"
#include "updater/commands.hpp"
#include "windows/commands.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vorn {
namespace {

// Finds out what a function registers by running it on a fresh table: start from every known name
// and erase those still without a body. A new table per call keeps one feature's registrations
// from hiding another's gaps.
std::set<std::string> registered_by(void (*register_commands)(CommandTable&)) {
    CommandTable table{command_specs()};
    register_commands(table);
    std::set<std::string> names;
    for (const auto& spec : command_specs()) names.emplace(spec.name);
    for (const auto& name : table.unimplemented()) names.erase(name);
    return names;
}

// Comparing sets catches both directions: a declared row left without a body, and a body
// registered for somebody else's row. Registered names are always taken from command_specs(), so a
// feature row missing there fails too.
TEST(CommandLists, EachFeatureRegistersTheBodiesOfItsOwnRows) {
    struct Case {
        const char* feature;
        const std::vector<CommandSpec>& (*rows)();
        void (*register_commands)(CommandTable&);
    };
    const Case cases[] = {
        {"account", &account::command_list, &account::register_commands},
        {"app_info", &app_info::command_list, &app_info::register_commands},
        {"capture", &capture::command_list, &capture::register_commands},
        {"chat", &chat::command_list, &chat::register_commands},
        {"conversations", &conversations::command_list, &conversations::register_commands},
        {"cursor_private", &cursor_private::command_list, &cursor_private::register_commands},
        {"dock_preferences", &dock_preferences::command_list, &dock_preferences::register_commands},
        {"documents", &documents::command_list, &documents::register_commands},
        {"notes", &notes::command_list, &notes::register_commands},
        {"onboarding", &onboarding::command_list, &onboarding::register_commands},
        {"realtime", &realtime::command_list,
         [](CommandTable& table) {
             // This feature registers its bodies through two functions, while its list declares
             // the rows of both. Running just one would leave declared rows without a body. The
             // lambda captures nothing, so it converts to the plain function pointer the table
             // needs.
             realtime::register_commands(table);
             realtime::register_session_commands(table);
         }},
        {"settings", &settings::command_list, &settings::register_commands},
        {"shortcuts", &shortcuts::command_list, &shortcuts::register_commands},
        {"training", &training::command_list, &training::register_commands},
        {"training_speech", &training_speech::command_list, &training_speech::register_commands},
        {"updater", &updater::command_list, &updater::register_commands},
        {"windows", &windows::command_list, &windows::register_commands},
    };
    std::set<std::string> declared_by_features;
    for (const auto& c : cases) {
        // Adds the feature's name to a failure inside the loop, which would otherwise show just
        // two sets of names.
        SCOPED_TRACE(c.feature);
        std::set<std::string> declared;
        for (const auto& spec : c.rows()) declared.emplace(spec.name);
        EXPECT_EQ(registered_by(c.register_commands), declared);
        // Collects the rows of all features, so that what remains can be worked out below.
        declared_by_features.insert(declared.begin(), declared.end());
    }
    // The composition root registers the rest: its own rows and nothing of a feature's.
    std::set<std::string> rest;
    // The remainder is computed, not listed, so a new row that no feature declares is expected
    // from app::register_commands without a change here.
    for (const auto& spec : command_specs())
        if (!declared_by_features.contains(std::string(spec.name))) rest.emplace(spec.name);
    // Fails if the root leaves one of the remaining rows without a body, or registers one that a
    // feature has declared.
    EXPECT_EQ(registered_by(&app::register_commands), rest);
}

}  // namespace
}  // namespace vorn
