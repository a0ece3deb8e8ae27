/*
 * Pins down how a settings record is read from JSON text, written back, and turned into the list
 * of default shortcuts. Reading is driven by a table: each text either changes named members of
 * the default record or fails with an exact message. The writer tests then fix the member order
 * and feed the written text back through the same reader. No files are involved and no state is
 * shared between the tests.
 */
#include "settings/app_settings.hpp"

#include "support/strict_json.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vorn::settings {
namespace {

// A case either sets expect_change or leaves it empty and gives the error text; the loop picks its
// branch by whether the function is set.
struct ReadCase {
    const char* name;
    const char* text;
    std::function<void(AppSettings&)> expect_change;  // from the default record; unset when an error is expected
    const char* error = "";
};

// Both steps, parsing and reading, report failure as JsonReadError, so one catch serves malformed
// text as well as wrong members.
AppSettings read_text(const char* text) { return read_app_settings(parse_strict_json(text)); }

TEST(AppSettingsReader, FollowsTheRecordRules) {
    // Messages for a wrong type or value end with the member's path, as in `shortcuts.opacityUp`.
    // Duplicate keys are named without a path, and they fail even inside members that are
    // otherwise ignored.
    const std::vector<ReadCase> cases{
        {"empty object is the default record", "{}", [](AppSettings&) {}},
        {"missing accelerator takes its default",
         R"({"shortcuts":{"listen":"A","answer":"B","panel":"C","notes":"D","context":"E","hide":"F",
             "opacity":"G","opacityUp":"H","opacityDown":"I"}})",
         [](AppSettings& s) {
             // The text gives nine accelerators and leaves out cursorPrivate, so only the last one
             // here is the default.
             s.shortcuts = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "CommandOrControl+Shift+K"};
         }},
        {"unknown keys are ignored", R"({"theme":"dark","audioSource":"mic","extra":{"listen":"X"}})",
         [](AppSettings& s) { s.audio_source = "mic"; }},
        {"keys match with their case", R"({"AudioSource":"mic","SHORTCUTS":{"listen":"X"}})", [](AppSettings&) {}},
        {"every member read", R"({"audioSource":"mic","qualityMode":"fast","alwaysOnTop":false,"autoDeleteDays":7,
             "enableNotifications":false,"hasSeenTutorial":true})",
         [](AppSettings& s) {
             // Each value differs from its default, so a member that was skipped while reading
             // would show up in the comparison.
             s.audio_source = "mic";
             s.quality_mode = "fast";
             s.always_on_top = false;
             s.auto_delete_days = 7;
             s.enable_notifications = false;
             s.has_seen_tutorial = true;
         }},
        {"autoDeleteDays 0 is never", R"({"autoDeleteDays":0})", [](AppSettings& s) { s.auto_delete_days = 0; }},
        {"autoDeleteDays at its maximum", R"({"autoDeleteDays":4294967295})",
         [](AppSettings& s) { s.auto_delete_days = 4294967295u; }},
        {"autoDeleteDays a fraction", R"({"autoDeleteDays":30.5})", {},
         "invalid type: floating point `30.5`, expected an unsigned 32-bit integer at `autoDeleteDays`"},
        {"autoDeleteDays written as a float", R"({"autoDeleteDays":30.0})", {},
         "invalid type: floating point `30.0`, expected an unsigned 32-bit integer at `autoDeleteDays`"},
        {"autoDeleteDays negative", R"({"autoDeleteDays":-1})", {},
         "invalid value: integer `-1`, expected an unsigned 32-bit integer at `autoDeleteDays`"},
        {"autoDeleteDays too large", R"({"autoDeleteDays":4294967296})", {},
         "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at `autoDeleteDays`"},
        {"autoDeleteDays as text", R"({"autoDeleteDays":"30"})", {},
         "invalid type: string \"30\", expected an unsigned 32-bit integer at `autoDeleteDays`"},
        {"a text for a flag", R"({"alwaysOnTop":"true"})", {},
         "invalid type: string \"true\", expected a boolean at `alwaysOnTop`"},
        {"null for a member", R"({"hasSeenTutorial":null})", {},
         "invalid type: null, expected a boolean at `hasSeenTutorial`"},
        {"a number for a text", R"({"qualityMode":1})", {},
         "invalid type: integer `1`, expected a string at `qualityMode`"},
        {"a number for an accelerator", R"({"shortcuts":{"opacityUp":5}})", {},
         "invalid type: integer `5`, expected a string at `shortcuts.opacityUp`"},
        {"shortcuts of the wrong type", R"({"shortcuts":"Ctrl+L"})", {},
         "invalid type: string \"Ctrl+L\", expected struct Shortcuts at `shortcuts`"},
        {"shortcuts null", R"({"shortcuts":null})", {}, "invalid type: null, expected struct Shortcuts at `shortcuts`"},
        {"array by position, shorter", R"(["mic","fast",false])",
         [](AppSettings& s) {
             // Array elements fill the members in declaration order. Three are given, so
             // autoDeleteDays and everything after it keep their defaults.
             s.audio_source = "mic";
             s.quality_mode = "fast";
             s.always_on_top = false;
         }},
        {"array of all seven", R"(["a","b",true,1,true,true,["L","I"]])",
         [](AppSettings& s) {
             // Only differences from the default are set: the two flags missing here,
             // always_on_top and enable_notifications, are true in the text and true by default.
             // The inner array is read by position too, so "L" and "I" land in listen and answer
             // and the other eight accelerators keep their defaults.
             s.audio_source = "a";
             s.quality_mode = "b";
             s.auto_delete_days = 1;
             s.has_seen_tutorial = true;
             s.shortcuts.listen = "L";
             s.shortcuts.answer = "I";
         }},
        {"array element of the wrong type", R"(["a","b","yes"])", {},
         "invalid type: string \"yes\", expected a boolean at `alwaysOnTop`"},
        {"array too long", R"(["a","b",true,1,true,true,{},8])", {},
         "invalid length 8, expected struct AppSettings with 7 elements"},
        {"shortcuts array too long", R"({"shortcuts":["1","2","3","4","5","6","7","8","9","10","11"]})", {},
         "invalid length 11, expected struct Shortcuts with 10 elements at `shortcuts`"},
        {"null record", "null", {}, "invalid type: null, expected struct AppSettings"},
        {"text record", R"("settings")", {}, "invalid type: string \"settings\", expected struct AppSettings"},
        {"number record", "30", {}, "invalid type: integer `30`, expected struct AppSettings"},
        {"duplicate member", R"({"audioSource":"a","audioSource":"b"})", {}, "duplicate field `audioSource`"},
        {"duplicate accelerator", R"({"shortcuts":{"listen":"A","hide":"H","listen":"B"}})", {},
         "duplicate field `listen`"},
        {"duplicate inside an ignored member", R"({"extra":[{"x":1,"x":2}]})", {}, "duplicate field `x`"},
        {"same key in sibling objects", R"({"shortcuts":{"listen":"A"},"extra":{"listen":"B"}})",
         [](AppSettings& s) { s.shortcuts.listen = "A"; }},
        {"not JSON", "{\n  \"audioSource\": tru }", {}, "expected valid JSON at line 2 column 21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty std::function tests as false, which is how the `{}` in a case marks an expected
        // error.
        if (c.expect_change) {
            // Starting from the full default record also checks that members the case does not
            // mention were left alone.
            AppSettings expected = default_app_settings();
            c.expect_change(expected);
            EXPECT_EQ(read_text(c.text), expected);
        } else {
            try {
                read_text(c.text);
                // Reached only if read_text returned; without it a case that wrongly succeeds
                // would pass unnoticed.
                ADD_FAILURE() << "read without an error";
            } catch (const JsonReadError& e) {
                // The whole message is compared, so a change in wording, path or quoting fails
                // here. An exception of another type is not caught and fails the test.
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
}

TEST(AppSettingsWriter, WritesEveryMemberInDeclarationOrder) {
    // Compared as text, since comparing parsed JSON objects could hide a change in member order.
    EXPECT_EQ(to_json(default_app_settings()).dump(),
              R"({"audioSource":"system","qualityMode":"balanced","alwaysOnTop":true,"autoDeleteDays":30,)"
              R"("enableNotifications":true,"hasSeenTutorial":false,"shortcuts":{)"
              R"("listen":"CommandOrControl+Shift+L","answer":"CommandOrControl+Shift+I",)"
              R"("panel":"CommandOrControl+Shift+P","notes":"CommandOrControl+Shift+N",)"
              R"("context":"CommandOrControl+Shift+V","hide":"CommandOrControl+Shift+H",)"
              R"("opacity":"CommandOrControl+Shift+O","opacityUp":"CommandOrControl+Shift+Up",)"
              R"("opacityDown":"CommandOrControl+Shift+Down","cursorPrivate":"CommandOrControl+Shift+K"}})");
}

TEST(AppSettingsWriter, WhatIsWrittenReadsBackAsTheSameRecord) {
    // All values differ from the defaults, so a member lost in writing or reading cannot come back
    // right by chance. 4294967295 is the largest unsigned 32-bit value and would not survive a
    // trip through a signed 32-bit integer.
    AppSettings s{"mic", "quality", false, 4294967295u, false, true,
                  {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}};
    EXPECT_EQ(read_text(to_json(s).dump().c_str()), s);
}

TEST(DefaultShortcutRows, PairEachKindWithItsAcceleratorInRegistrationOrder) {
    // Kinds are written with underscores and the JSON keys are not: the kind "opacity_up" carries
    // the accelerator stored under "opacityUp".
    const auto rows = default_shortcut_rows(default_shortcuts());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"listen", "CommandOrControl+Shift+L"},        {"answer", "CommandOrControl+Shift+I"},
        {"panel", "CommandOrControl+Shift+P"},         {"notes", "CommandOrControl+Shift+N"},
        {"context", "CommandOrControl+Shift+V"},       {"hide", "CommandOrControl+Shift+H"},
        {"opacity", "CommandOrControl+Shift+O"},       {"opacity_up", "CommandOrControl+Shift+Up"},
        {"opacity_down", "CommandOrControl+Shift+Down"}, {"cursor_private", "CommandOrControl+Shift+K"},
    };
    // Stops the test on a length mismatch, because the loop indexes expected with the positions of
    // rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, expected[i].first);
        EXPECT_EQ(rows[i].accelerator, expected[i].second);
    }
}

}  // namespace
}  // namespace vorn::settings
