#include "app/run_events.hpp"

#include "config/application_context.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

TEST(SecondLaunch, ShowsAndFocusesMainUnlessASystemWindowIsOpen) {
    struct Case {
        std::vector<std::string> open;
        bool main_brought_forward;
    };
    const Case cases[] = {
        {{"main"}, true},
        {{"main", "listen"}, true},
        {{"main", "permissions"}, false},
        {{"main", "auth"}, false},
        {{"main", "update"}, false},
        {{"listen"}, false},
    };
    for (const auto& c : cases) {
        platform::headless::HeadlessPlatform platform;
        config::ApplicationContext context;
        shell::Shell shell(platform, context, {});
        for (const auto& label : c.open) {
            auto o = platform::window_options(label);
            o.visible = false;
            platform.windows().create(o);
        }
        on_second_launch(shell, {"vorn"}, "/");
        auto main = platform.windows().window("main");
        const bool forward = main && main->visible && main->focused;
        EXPECT_EQ(forward, c.main_brought_forward) << c.open.back();
        if (!c.main_brought_forward && main) {
            EXPECT_FALSE(main->visible);
        }
    }
}

}  // namespace
}  // namespace vorn::app
