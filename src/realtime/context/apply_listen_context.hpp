#pragma once

#include "realtime/context/listen_context.hpp"

namespace vorn {
class App;
}

namespace vorn::realtime {

// How the stored context's language is treated when an incoming context is
// merged: kept unless the incoming one has one, or always the incoming one
// (absent included), which is how a preferred language of "auto" ends
// translation mode.
enum class LanguageRule { merge, replace };

// Merges `incoming` into the store, refreshes the session's answer settings
// and, while a session is live, rebuilds its instructions and queues a
// "session.update"; then emits "realtime:context-applied".
void apply_listen_context(App& app, const ListenContext& incoming, LanguageRule language = LanguageRule::merge);

}  // namespace vorn::realtime
