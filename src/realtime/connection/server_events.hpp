#pragma once

#include "realtime/connection/transport.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/session_record/writer_channel.hpp"

#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::realtime {

// One text message of the realtime service on this connection, turned into
// changes of the session record and events for the windows. Messages of a
// connection that is no longer current are ignored before parsing; unknown
// event types are ignored. A finished response runs `scheduler_run`, so the
// next queued request may start at once. Has the transport's
// ServerEventHandler signature.
void handle_realtime_server_event(App& app, RealtimeState& state, const WriterSender& sender, const std::string& text,
                                  const std::string& instructions, const SchedulerRun& scheduler_run);

// With the record's lock held: `writer` is present and is this sender.
bool is_current_connection(const RealtimeSession& session, const WriterSender& sender);
// The question shown with the streaming answer, "Realtime question" when none.
std::string question_or_default(const RealtimeSession& session);
// `name` to every window with payload null.
void emit_named_event(App& app, const std::string& name);
// The provider refused for quota or billing: the windows are told and a close
// is queued on this connection's sender. `writer` stays; the transport's end
// of the connection winds the session down.
void stop_for_service_unavailable(App& app, const WriterSender& sender);

}  // namespace vorn::realtime
