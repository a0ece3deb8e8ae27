#pragma once

#include "core/command_args.hpp"
#include "core/command_signature.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace vorn {

class App;

// What a command body is given: the application, the calling window (the web
// view that delivered the call) and the decoded arguments.
struct CommandCall {
    App& app;
    std::string window;
    CommandArgs args;
};

// Results keep their members in the order they were written.
using CommandValue = nlohmann::ordered_json;
using SyncHandler = std::function<CommandValue(CommandCall&)>;
using AsyncHandler = std::function<boost::asio::awaitable<CommandValue>(CommandCall&)>;
// A value already written as JSON text. A big listing writes it after `room`
// bytes that are not part of it, so the page's envelope can go in front
// without the text being moved.
struct TextAnswer {
    TextAnswer(std::string json, std::size_t leading_room = 0) : text(std::move(json)), room(leading_room) {}
    std::string text;
    std::size_t room = 0;
};
// The room a listing leaves: as long as the envelope's front, {"ok":.
inline constexpr std::size_t k_text_answer_room = 6;
// A body that answers its value already written as JSON text.
using TextHandler = std::function<TextAnswer(CommandCall&)>;

// The fixed command vocabulary with the body each feature registered for it.
// A name the table lacks cannot be registered; a listed command whose feature
// is not built yet answers "{name} is not available yet". The vocabulary is
// the composition root's (`command_specs()`), handed in and outliving the table.
class CommandTable {
public:
    explicit CommandTable(const std::vector<CommandSpec>& specs);

    void sync(std::string_view name, SyncHandler handler);    // sync and inline commands
    void async(std::string_view name, AsyncHandler handler);  // async commands
    // A sync or inline command whose answer can be big (a listing): the
    // dispatcher runs it on the blocking pool, away from the thread that
    // received the call, and hands its text to the page as it is.
    void sync_text(std::string_view name, TextHandler handler);

    struct Entry {
        const CommandSpec* spec = nullptr;
        SyncHandler sync;
        AsyncHandler async;
        TextHandler text;
    };
    const Entry* find(std::string_view name) const;
    std::vector<std::string> unimplemented() const;

private:
    Entry& entry_for(std::string_view name, CommandKind expected_a, CommandKind expected_b);
    const std::vector<CommandSpec>& m_specs;
    std::map<std::string, Entry, std::less<>> m_entries;
};

}  // namespace vorn
