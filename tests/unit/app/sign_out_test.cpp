/*
 * Calls the sign_out command through the command table and checks the windows, the stored token
 * and the auth:signed-out event. The failure tests fix which step may block the others: a window
 * that cannot be hidden is reported but does not prevent the sign-out, while a refused token
 * removal leaves the user signed in and sends no event.
 */
#include "app/sign_out.hpp"

#include "../windows/working_windows_env.hpp"
#include "account/auth_token_cache.hpp"
#include "account/commands.hpp"
#include "account/token_store.hpp"
#include "app/inline_commands.hpp"

namespace vorn::app {
namespace {

using windows::testing::DockEnv;

struct SignOutEnv : DockEnv {
    // Refers to the platform's own store, so a failure scripted through it hits the removal done
    // by the command.
    platform::headless::MemorySecretStore& keychain = platform.secrets();
    SignOutEnv() {
        ::unsetenv("VORN_DEV_AUTH_TOKEN");
        app.manage<account::AuthTokenCache>();
        account::register_commands(table);
        register_commands(table);
        // With a token stored at the start, token_gone turns true only once a sign-out has removed
        // it.
        account::save_token(app, "session-token");
    }
    bool token_gone() { return !keychain.read(account::k_keychain_service, account::k_keychain_account).has_value(); }
    // The event must be sent exactly once and be the last one. The count is tested first, so
    // back() is not reached on an empty list.
    bool signed_out_sent() {
        return std::count(event_names.begin(), event_names.end(), "auth:signed-out") == 1 &&
               event_names.back() == "auth:signed-out";
    }
};

TEST(SignOut, HidesTheWorkingWindowsClosesNotesAndForgetsTheOverlay) {
    SignOutEnv env;
    for (const char* label : {"listen", "input", "help", "detached-note-a", "detached-note-b"}) env.make_shown(label);
    env.set_docked(true, false, true);
    // Both flags start true, so finding them false later is the command's doing.
    env.app.state<windows::OverlayMemory>().memory.with([](windows::OverlayRecall& m) { m.active = m.listen_visible = true; });

    EXPECT_EQ(env.call("sign_out"), "null");
    for (const char* label : {"listen", "input", "help"}) EXPECT_FALSE(env.visible(label)) << label;
    EXPECT_FALSE(env.windows().exists("detached-note-a"));
    EXPECT_FALSE(env.windows().exists("detached-note-b"));
    EXPECT_EQ(env.announced, (std::vector<std::string>{"listen false", "input false"})) << "help is not announced";
    EXPECT_FALSE(env.memory().active || env.memory().listen_visible);
    EXPECT_EQ(env.call("dock_get_state"), R"({"context":false,"input":true,"listen":true})") << "the stack keeps its flags";
    EXPECT_TRUE(env.token_gone());
    EXPECT_TRUE(env.signed_out_sent());
}

TEST(SignOut, AFailedWindowStepStillSignsOutThenReportsIt) {
    SignOutEnv env;
    env.make_shown("listen");
    env.make_shown("notes");
    env.windows().fail_next("hide", "listen");
    EXPECT_EQ(env.call("sign_out"), "err:Impossible de masquer la fenêtre listen: hide failed for listen");
    EXPECT_FALSE(env.visible("notes")) << "the other windows are still hidden";
    EXPECT_TRUE(env.token_gone());
    EXPECT_TRUE(env.signed_out_sent());
}

TEST(SignOut, AKeychainRefusalKeepsTheUserSignedIn) {
    SignOutEnv env;
    env.keychain.fail_next(platform::headless::MemorySecretStore::Op::remove, "locked");
    const std::string answer = env.call("sign_out");
    // Only the start of the message is fixed; the store's own reason may follow it.
    EXPECT_TRUE(answer.starts_with("err:Impossible d'effacer le token du trousseau")) << answer;
    EXPECT_FALSE(env.token_gone());
    EXPECT_EQ(std::count(env.event_names.begin(), env.event_names.end(), "auth:signed-out"), 0);
}

}  // namespace
}  // namespace vorn::app
