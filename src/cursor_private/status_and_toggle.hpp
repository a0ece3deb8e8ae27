#pragma once

#include "cursor_private/cursor_private_state.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace vorn {
class App;
}

// The app's side of the private cursor: the status it keeps from the module
// (start, change callback, reading, serializing) and the toggle run on the
// main thread.
namespace vorn::cursor_private {

// At start-up, right after the state is registered: binds the desktop, fills
// the callback's application slot and posts the module's start to the main
// thread, where it publishes once (revision 1).
void start_private_cursor(App& app);

// The module's change callback (main thread): the state updated, revision + 1,
// "cursor-private:changed" to every window.
void on_cursor_private_changed(bool active, bool supported, const char* error);

CursorPrivateStatus read_cursor_private_status(App& app);
// Keys in the order supported, enabled, error, revision.
nlohmann::ordered_json serialize_cursor_private_status(const CursorPrivateStatus& status);

// Toggles on the main thread and answers the status after it. Fails with
// "channel closed" when the main thread drops the work unanswered.
boost::asio::awaitable<CursorPrivateStatus> toggle_private_cursor(App& app);

}  // namespace vorn::cursor_private
