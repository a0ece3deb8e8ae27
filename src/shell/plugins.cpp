/*
 * Provides the shell's plug-ins and the URL scheme check that the opener relies on. Shell::build()
 * calls initialise() on each plug-in, which may add commands and page scripts or end the launch.
 * Commands report bad arguments by throwing, and Shell::dispatch() turns that into an error answer
 * for the page. The callbacks hold the Shell by reference, so it must outlive them.
 */
#include "shell/plugins.hpp"

#include "platform/platform.hpp"
#include "shell/page_scripts.hpp"
#include "support/log.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vorn::shell {
namespace {

auto log() { return support::logger("vorn::shell"); }

class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(SecondLaunchHandler handler) : m_handler(std::move(handler)) {}
    std::string name() const override { return "single-instance"; }

    void initialise(Shell& shell) override {
        // Copied into the callback, which therefore does not depend on this plug-in object staying
        // alive.
        auto handler = m_handler;
        const bool first = shell.platform().single_instance().acquire(
            shell.args(), [&shell, handler](std::vector<std::string> args, std::string cwd) {
                log()->info("[single-instance] second launch received");
                // An empty handler is allowed; the second launch is then just logged.
                if (handler) handler(shell, std::move(args), std::move(cwd));
            });
        if (!first) {
            log()->info("[single-instance] another instance is running; handed this launch to it");
            // Makes Shell::build() stop right after this plug-in, before later plug-ins start and
            // before the web host is installed. Plug-ins with side effects therefore belong after
            // this one.
            shell.end_launch(0);
        }
    }

private:
    SecondLaunchHandler m_handler;
};

class OpenerPlugin final : public Plugin {
public:
    std::string name() const override { return "opener"; }

    void initialise(Shell& shell) override {
        // Also called by the web host's open_external callback, so the scheme check in here covers
        // navigation requests as well as page calls.
        shell.add_command("plugin:opener|open_url", [&shell](const std::string&, const nlohmann::json& args) {
            // The order matters: indexing a const JSON object with a missing key is undefined, so
            // contains() has to come before args["url"].
            if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
                throw std::invalid_argument("invalid args `url` for command `open_url`: expected a string");
            const auto url = args["url"].get<std::string>();
            if (!is_external_url(url)) throw std::invalid_argument("Unsupported URL scheme");
            shell.platform().opener().open_url(url);
            return nlohmann::json();
        });
        shell.add_page_script(opener_script());
    }
};

// The file-open dialog: {multiple, directory, filters: [{name, extensions}],
// title}. Answers a path (a list with `multiple`), or null when cancelled.
class DialogPlugin final : public Plugin {
public:
    std::string name() const override { return "dialog"; }

    void initialise(Shell& shell) override {
        shell.add_command("plugin:dialog|open", [&shell](const std::string& window, const nlohmann::json& args) {
            platform::OpenFileRequest request = open_request(args);
            // The parent is the window that made the call, not something the page can name in its
            // arguments.
            request.parent = window;
            // Refused before any dialog appears. A value that is not a boolean makes value() throw
            // a JSON exception, which dispatch() answers with its general text about invalid
            // arguments.
            if (args.is_object() && args.value("directory", false))
                throw std::invalid_argument("Folder selection is not supported");
            auto chosen = shell.platform().dialogs().open_files(request);
            // An empty list counts as cancelled too, which guarantees that front() below has an
            // element.
            if (!chosen || chosen->empty()) return nlohmann::json();
            if (request.multiple) return nlohmann::json(*chosen);
            return nlohmann::json(chosen->front());
        });
    }

private:
    // Keys that are missing or null keep the request's defaults, and unknown keys are ignored.
    // With {"multiple": true, "title": null} only multiple changes. A wrong type throws and names
    // the key.
    static platform::OpenFileRequest open_request(const nlohmann::json& args) {
        platform::OpenFileRequest request;
        if (args.is_null()) return request;
        // Builds the exception without throwing it; the call sites throw.
        auto bad = [](const char* key) {
            return std::invalid_argument(std::string("invalid args `") + key + "` for command `open`");
        };
        if (!args.is_object()) throw std::invalid_argument("invalid args for command `open`: expected an object");
        if (auto it = args.find("title"); it != args.end() && !it->is_null()) {
            if (!it->is_string()) throw bad("title");
            request.title = it->get<std::string>();
        }
        if (auto it = args.find("multiple"); it != args.end() && !it->is_null()) {
            if (!it->is_boolean()) throw bad("multiple");
            request.multiple = it->get<bool>();
        }
        if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
            if (!it->is_array()) throw bad("filters");
            for (const auto& f : *it) {
                if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                    !f["extensions"].is_array())
                    throw bad("filters");
                platform::FileFilter filter{f["name"].get<std::string>(), {}};
                for (const auto& e : f["extensions"]) {
                    // One bad extension rejects the whole call, so a dialog is not shown with part
                    // of its filters.
                    if (!e.is_string()) throw bad("filters");
                    filter.extensions.push_back(e.get<std::string>());
                }
                request.filters.push_back(std::move(filter));
            }
        }
        return request;
    }
};

// Adds nothing to the shell but its name, which build() records in the plug-in list.
class CaptureProtectionPlugin final : public Plugin {
public:
    std::string name() const override { return "capture-protection"; }
    void initialise(Shell&) override {}
};

}  // namespace

bool is_external_url(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool web = scheme == "http" || scheme == "https";
    // Web addresses need "://" after the scheme, so "http:host" is refused. compare() stops at the
    // end of the string, so a bare "http:" is merely unequal; mailto and tel have no such form to
    // check.
    if (web && url.compare(colon, 3, "://") != 0) return false;
    return web || scheme == "mailto" || scheme == "tel";
}

std::unique_ptr<Plugin> single_instance_plugin(SecondLaunchHandler on_second_launch) {
    return std::make_unique<SingleInstancePlugin>(std::move(on_second_launch));
}

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

std::unique_ptr<Plugin> capture_protection_plugin() { return std::make_unique<CaptureProtectionPlugin>(); }

}  // namespace vorn::shell
