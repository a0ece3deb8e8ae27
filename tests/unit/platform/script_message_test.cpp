/*
 * Evaluates small scripts with JavaScriptCore and checks that strings come through complete and
 * that an object comes through as JSON text.
 */
#include "platform/linux/script_message.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace vorn::platform::linux_desktop {
namespace {

TEST(ScriptMessage, AStringArrivesWholeNulBytesIncluded) {
    JSCContext* context = jsc_context_new();
    struct Case {
        const char* script;
        std::string expected;
    };
    // Expected texts with a zero byte need an explicit length, because a plain literal would end
    // there: {"cmd":"a\0b"} counts 13 bytes.
    const Case cases[] = {
        {R"('{"cmd":"a\u0000b"}')", std::string("{\"cmd\":\"a\0b\"}", 13)},
        {R"('\u0000')", std::string("\0", 1)},
        {R"('caf\u00e9')", "caf\xc3\xa9"},
        {"''", ""},
        {R"(({cmd: "x", n: 1}))", R"({"cmd":"x","n":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        JSCValue* value = jsc_context_evaluate(context, c.script, -1);
        EXPECT_EQ(script_message_text(value), c.expected);
        g_object_unref(value);
    }
    g_object_unref(context);
}

}  // namespace
}  // namespace vorn::platform::linux_desktop
