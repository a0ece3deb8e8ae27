#pragma once

#include "realtime/answers/listen_request.hpp"
#include "realtime/connection/realtime_state.hpp"
#include "realtime/connection/writer_channel.hpp"

#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::realtime {

// One text message of the realtime service on this connection, turned into
// changes of the session record and events for the windows. Messages of a
// connection that is no longer current are ignored before parsing; unknown
// event types are ignored. Has the transport's ServerEventHandler signature.
void handle_realtime_server_event(App& app, RealtimeState& state, const WriterSender& sender, const std::string& text,
                                  const std::string& instructions);

// With the record's lock held: `writer` is present and is this sender.
bool is_current_connection(const RealtimeSession& session, const WriterSender& sender);
// A response id is given and is the queue's active response id, with a
// generation running.
bool is_active_response(const ListenRequestQueue& queue, const std::optional<std::string>& response_id);
ListenRequest* find_request_by_id(ListenRequestQueue& queue, const std::optional<std::string>& id);
// The question shown with the streaming answer, "Realtime question" when none.
std::string question_or_default(const RealtimeSession& session);
// `name` to every window with payload null.
void emit_named_event(App& app, const std::string& name);
// The provider refused for quota or billing: the windows are told and a close
// is queued on this connection's sender. `writer` stays; the transport's end
// of the connection winds the session down.
void stop_for_service_unavailable(App& app, const WriterSender& sender);

// The scheduler run that follows each finished response, with the record's
// lock held. The composition root installs the request scheduler; until then a
// finished response starts nothing.
using SchedulerRun = void (*)(App& app, RealtimeSession& session);
void set_scheduler_run(SchedulerRun run);

}  // namespace vorn::realtime
