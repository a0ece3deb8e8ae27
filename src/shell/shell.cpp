/*
 * Ties plug-ins, commands, events and the web host into one application shell. Plug-ins, commands
 * and page scripts are registered first, build() then initialises the plug-ins and installs the
 * web host, and run() creates the main window, runs the setup hook and opens the gate for calls. A
 * page message is parsed by on_page_message(), held back until the shell is ready, and passed to
 * dispatch(), which checks permission and picks the handler. Results return to the page through
 * answer_text().
 */
#include "shell/shell.hpp"

#include "config/application_context.hpp"
#include "config/permission_manifest.hpp"
#include "platform/platform.hpp"
#include "shell/assets/asset_table.hpp"
#include "shell/page_scripts.hpp"
#include "support/log.hpp"
#include "support/strict_json.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vorn::shell {
namespace {

auto log() { return support::logger("vorn::shell"); }

// A missing key and an explicit null give the same error; an empty string is accepted. The
// exceptions reach the page as error text through dispatch().
std::string string_arg(const std::string& command, const nlohmann::json& args, const std::string& key) {
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end() || it->is_null())
        throw std::invalid_argument("command " + command + " missing required key " + key);
    if (!it->is_string())
        throw std::invalid_argument("invalid args `" + key + "` for command `" + command +
                                    "`: invalid type: " + support::describe_json(*it) + ", expected a string");
    return it->get<std::string>();
}

// An event without a payload carries null, just like one whose payload is given as null.
nlohmann::json payload_arg(const nlohmann::json& args) {
    const auto it = args.is_object() ? args.find("payload") : args.end();
    return it == args.end() ? nlohmann::json() : *it;
}

}  // namespace

std::string answer_text(CommandResult r) {
    if (r.ok && r.text) {
        std::string out = std::move(*r.text);
        // Limits the room to the text's real length, since replace() below would throw for a
        // position past the end.
        const std::size_t room = std::min(r.text_room, out.size());
        if (room >= k_ok_front.size()) {
            // Written into the room in front; any surplus room goes.
            out.replace(room - k_ok_front.size(), k_ok_front.size(), k_ok_front);
            // The front is 6 characters long. With a room of 8 it is written at offset 2 and the 2
            // surplus characters are cut, leaving {"ok": directly before the value; with a room of
            // exactly 6 nothing is cut.
            out.erase(0, room - k_ok_front.size());
        } else {
            // In place: the listing's writer leaves room to spare at the end,
            // so this moves the text along its own buffer.
            out.replace(0, room, k_ok_front);
        }
        out.push_back('}');
        return out;
    }
    // Exactly one member is set, and a success without a value still gives {"ok":null}, so a page
    // can tell the two outcomes apart by key.
    Json envelope;
    if (r.ok) {
        envelope["ok"] = std::move(r.value);
    } else {
        envelope["err"] = std::move(r.error);
    }
    return to_json_text(envelope);
}

// The built-in commands capture this, so the Shell must stay at its address while they can be
// called.
Shell::Shell(platform::Platform& platform, const config::ApplicationContext& context, std::vector<std::string> args)
    : m_platform(platform), m_context(context), m_args(std::move(args)), m_events(platform) {
    add_command("plugin:app|version", [this](const std::string&, const nlohmann::json&) {
        return nlohmann::json(m_context.version);
    });
    add_command("plugin:event|emit", [this](const std::string&, const nlohmann::json& args) {
        m_events.emit(string_arg("emit", args, "event"), payload_arg(args));
        return nlohmann::json();
    });
    add_command("plugin:event|emit_to", [this](const std::string&, const nlohmann::json& args) {
        m_events.emit_to(string_arg("emit_to", args, "target"), string_arg("emit_to", args, "event"),
                         payload_arg(args));
        return nlohmann::json();
    });
}

Shell::~Shell() = default;

void Shell::add_plugin(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }
void Shell::set_setup(SetupHook setup) { m_setup = std::move(setup); }
void Shell::set_command_hook(CommandHook hook) { m_command_hook = std::move(hook); }
// Registering a name again replaces the earlier command, the built-in ones included.
void Shell::add_command(const std::string& name, ShellCommand command) { m_commands[name] = std::move(command); }
// Scripts run in the order they were added. build() copies the list, so a script added after it
// does not reach the pages.
void Shell::add_page_script(std::string script) { m_page_scripts.push_back(std::move(script)); }

// Records the wish to end and its status; build() acts on it once the current plug-in's
// initialise() returns.
void Shell::end_launch(int status) {
    m_ended = true;
    m_exit_status = status;
}

// Plug-ins come first because the host set up below depends on the commands and page scripts they
// add. False means that a plug-in ended the launch and no web host was installed.
bool Shell::build() {
    for (auto& plugin : m_plugins) {
        m_plugin_names.push_back(plugin->name());
        plugin->initialise(*this);
        if (m_ended) return false;
    }

    platform::WebHost host;
    host.scheme = k_scheme;
    if (m_context.use_dev_server) {
        host.dev_origin = m_context.dev_url.scheme + "://" + m_context.dev_url.host +
                          (m_context.dev_url.port > 0 ? ":" + std::to_string(m_context.dev_url.port) : "");
    }
    const AssetTable* assets = m_context.assets;
    // Captures the table's pointer, so the table must outlive the host. Without a table no path is
    // answered. A stream that cannot be decompressed throws out of this callback.
    host.serve = [assets](std::string_view path) -> std::optional<platform::WebResponse> {
        if (assets == nullptr) return std::nullopt;
        auto found = assets->resolve(path);
        if (!found) return std::nullopt;
        return platform::WebResponse{std::move(found->bytes), std::move(found->content_type)};
    };
    host.on_message = [this](const std::string& window, bool local_page, std::string message,
                             std::function<void(std::string)> reply) {
        on_page_message(window, std::move(message), std::move(reply), local_page);
    };
    // spdlog orders its levels from trace upwards, so page console output appears at trace and
    // debug level.
    host.console_to_stdout = support::level_from_env() <= spdlog::level::debug;
    if (m_context.default_icon != nullptr) {
        const auto side = static_cast<int>(config::k_icon_side);
        host.default_icon = platform::IconImage{side, side, {m_context.default_icon->begin(), m_context.default_icon->end()}};
    }
    // Set up only when an opener command exists by now, which is why this follows the plug-in
    // loop.
    if (auto it = m_commands.find("plugin:opener|open_url"); it != m_commands.end()) {
        host.open_external = [this](const std::string& url) {
            // Calls the command directly with an empty window label, so dispatch()'s permission
            // check does not run. The command still checks the scheme and throws for one it
            // refuses.
            m_commands.at("plugin:opener|open_url")("", nlohmann::json{{"url", url}});
        };
    }
    // The bridge goes in front so that plug-in scripts can already use window.__VORN__. Native
    // capture is asked for once here and is the same for all windows.
    host.page_script = [scripts = m_page_scripts,
                        native_capture = bridge_declares_native_capture()](const std::string& label) {
        std::string all = bridge_script(label, native_capture);
        for (const auto& script : scripts) all += script;
        return all;
    };
    m_platform.install_web_host(std::move(host));
    return true;
}

// The order is window, setup, ready: the setup hook can rely on the main window, and page calls
// wait until the hook has returned. A failure in either of the first two steps ends the process
// with status 1.
int Shell::run() {
    return m_platform.run([this] {
        try {
            m_platform.windows().create(m_context.main_window);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error while running vorn application: %s\n", e.what());
            std::exit(1);
        }
        try {
            if (m_setup) m_setup(*this);
        } catch (const std::exception& e) {
            log()->critical("Failed to setup app: {}", e.what());
            std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
            std::exit(1);
        }
        become_ready();
    });
}

void Shell::become_ready() {
    std::deque<HeldCall> held;
    {
        // The flag is set and the queue taken under one lock. A call that arrives meanwhile is
        // therefore either in the queue already or sees m_ready, and none stays behind.
        std::lock_guard lock(m_ready_mutex);
        m_ready = true;
        held.swap(m_held);
    }
    // Runs in order of arrival and after the lock is released, so a slow command does not block
    // new messages on m_ready_mutex.
    for (auto& h : held) dispatch(std::move(h.call), h.local_page, std::move(h.respond));
}

// Each malformed message is answered with a failure and goes no further, so the page's promise
// does not stay pending.
void Shell::on_page_message(const std::string& window, std::string message, std::function<void(std::string)> reply,
                            bool local_page) {
    Responder respond = [reply = std::move(reply), window](CommandResult r) {
        reply(answer_text(std::move(r)));
    };
    // Strict: a key given twice is an error, never silently the last value.
    nlohmann::json parsed;
    try {
        parsed = support::parse_strict_json(message);
    } catch (const support::JsonReadError& e) {
        const std::string why = e.what();
        // Duplicate-key errors go out unchanged; other read errors get the prefix that marks a
        // broken message.
        respond(CommandResult::failure(why.starts_with("duplicate field") ? why : "invalid bridge message: " + why));
        return;
    }
    if (!parsed.is_object()) {
        respond(CommandResult::failure("invalid bridge message: expected a map, found " + support::describe_json(parsed)));
        return;
    }
    const auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) {
        respond(CommandResult::failure("invalid bridge message: `cmd` must be a string"));
        return;
    }
    const auto args = parsed.find("args");
    // Null counts as absent, and the call then keeps the empty object that Invocation starts with,
    // so handlers do not receive null from here.
    if (args != parsed.end() && !args->is_null() && !args->is_object()) {
        respond(CommandResult::failure("invalid bridge message: `args` must be a map, found " +
                                       support::describe_json(*args)));
        return;
    }
    Invocation call;
    call.window = window;
    call.command = cmd->get<std::string>();
    // The reader has bounded the nesting, so no value here is too deep to copy.
    if (args != parsed.end() && !args->is_null()) call.args = std::move(*args);
    {
        std::lock_guard lock(m_ready_mutex);
        // Checked and queued under the same lock that become_ready() takes; testing the flag
        // outside it could queue a call after the queue was emptied.
        if (!m_ready) {
            m_held.push_back({std::move(call), local_page, std::move(respond)});
            return;
        }
    }
    dispatch(std::move(call), local_page, std::move(respond));
}

// Refusal comes first, then registered commands, then the application's hook, then the "not found"
// answer. A registered command therefore hides one of the same name in the hook.
void Shell::dispatch(Invocation call, bool local_page, Responder respond) {
    log()->debug("[shell][bridge] {} calls {}", call.window, call.command);
    // Shell and plug-in commands are checked against the permission tables;
    // every command, the app's own too, is refused from a page that is not ours.
    if ((config::requires_check(call.command) && !m_context.permissions.allows(call.command, call.window, local_page)) ||
        !local_page) {
        respond(CommandResult::failure(config::acl_refusal(support::quote_limited(call.command))));
        return;
    }
    if (auto it = m_commands.find(call.command); it != m_commands.end()) {
        try {
            // The command runs to its end on this thread before the answer is sent. The JSON
            // exception has to be caught ahead of std::exception, its base class, or its own text
            // would reach the page.
            respond(CommandResult::success(it->second(call.window, call.args)));
        } catch (const nlohmann::json::exception&) {
            // The library's texts quote values; ours names the command.
            respond(CommandResult::failure("invalid args for command `" + call.command + "`"));
        } catch (const std::exception& e) {
            respond(CommandResult::failure(e.what()));
        }
        return;
    }
    if (m_command_hook) {
        // The hook takes over the duty to answer and may do so later from another thread, so
        // nothing here touches the call or the responder afterwards.
        m_command_hook(std::move(call), std::move(respond));
        return;
    }
    respond(CommandResult::failure("Command " + support::quote_limited(call.command) + " not found"));
}

}  // namespace vorn::shell
