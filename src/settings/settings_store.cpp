#include "settings/settings_store.hpp"

#include "core/app.hpp"
#include "support/atomic_file.hpp"
#include "support/strict_json.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/store_file.hpp"

#include <utility>
#include <vector>

namespace vorn::settings {
namespace {

auto log() { return support::logger("vorn::settings"); }

using Json = nlohmann::json;

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Splits the file's top-level object into its members' texts, writing each
// value back token by token. Unlike a parse into a JSON value this keeps a key
// that a value names twice, for the value's reader to refuse. A key of the
// store itself given twice keeps its last value, as a map does.
class StoreFileReader final : public nlohmann::json_sax<Json> {
public:
    std::map<std::string, std::string, std::less<>> values;

    bool null() override { return scalar("null"); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
    // The number as written: 30.0 stays a fraction, 1e2 stays what it was.
    bool number_float(number_float_t, const string_t& written) override { return scalar(written); }
    bool string(string_t& v) override { return scalar(json_text(Json(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        return open('{', false);
    }
    bool key(string_t& k) override {
        if (m_depth == 1) {
            m_key = k;
            return true;
        }
        if (!m_first.back()) m_text += ',';
        m_first.back() = false;
        m_text += json_text(Json(k));
        m_text += ':';
        return true;
    }
    bool end_object() override {
        if (m_depth == 1) {
            m_depth = 0;
            return true;
        }
        return close('}');
    }
    bool start_array(std::size_t) override { return m_depth != 0 && open('[', true); }
    bool end_array() override { return close(']'); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Before a value: the top level takes only the store's object.
    bool begin_value() {
        if (m_depth == 0) return false;
        if (m_depth >= 2 && m_in_array.back()) {
            if (!m_first.back()) m_text += ',';
            m_first.back() = false;
        }
        return true;
    }
    void end_value() {
        if (m_depth == 1) values[m_key] = std::exchange(m_text, {});
    }
    bool scalar(const std::string& token) {
        if (!begin_value()) return false;
        m_text += token;
        end_value();
        return true;
    }
    bool open(char bracket, bool array) {
        if (!begin_value()) return false;
        m_text += bracket;
        ++m_depth;
        m_first.push_back(true);
        m_in_array.push_back(array);
        return true;
    }
    bool close(char bracket) {
        m_text += bracket;
        --m_depth;
        m_first.pop_back();
        m_in_array.pop_back();
        end_value();
        return true;
    }

    int m_depth = 0;  // containers open, the store's own object included
    std::string m_key;
    std::string m_text;
    std::vector<bool> m_first;     // per container inside a value: no element written yet
    std::vector<bool> m_in_array;  // per container inside a value: an array, not an object
};

using Members = std::map<std::string, std::string, std::less<>>;

// The store's members, or a JsonReadError when the bytes are not one JSON object.
Members read_store_members(std::string_view bytes) {
    StoreFileReader reader;
    if (!Json::sax_parse(bytes, &reader)) throw support::JsonReadError("not a JSON object");
    return std::move(reader.values);
}

std::string store_text(const std::map<std::string, std::string, std::less<>>& values) {
    std::string out = "{";
    for (const auto& [key, text] : values) {
        if (out.size() > 1) out += ',';
        out += json_text(Json(key));
        out += ':';
        out += text;
    }
    out += "}\n";
    return out;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file, std::chrono::milliseconds autosave_delay)
    : m_file(std::move(file)), m_autosave_delay(autosave_delay), m_values(support::read_store_file(m_file, read_store_members).value_or(Members{})) {
    m_autosave = std::thread([this] { autosave_loop(); });
}

SettingsStore::~SettingsStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_autosave.join();
    try {
        write(true);
    } catch (const std::exception& e) {
        log()->warn("[settings] last changes not saved: {}", e.what());
    }
}

std::optional<std::string> SettingsStore::get_text(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) const {
    auto text = get_text(key);
    if (!text) return std::nullopt;
    return support::parse_json(*text);
}

void SettingsStore::set(const std::string& key, const nlohmann::ordered_json& value) {
    set_text(key, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void SettingsStore::set(const std::string& key, const nlohmann::json& value) { set_text(key, json_text(value)); }

void SettingsStore::set_text(const std::string& key, std::string text) {
    {
        std::lock_guard lock(m_mutex);
        m_values[key] = std::move(text);
        ++m_revision;
        m_autosave_at = std::chrono::steady_clock::now() + m_autosave_delay;
    }
    m_wake.notify_all();
}

void SettingsStore::save() { write(false); }

std::uint64_t SettingsStore::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void SettingsStore::write(bool only_if_changed) {
    std::lock_guard writing(m_write_mutex);
    std::string text;
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(m_mutex);
        if (only_if_changed && m_saved_revision == m_revision) return;
        text = store_text(m_values);
        revision = m_revision;
    }
    support::write_file_atomically(m_file, text);
    std::lock_guard lock(m_mutex);
    m_saved_revision = revision;
    ++m_writes;
}

void SettingsStore::autosave_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_autosave_at.has_value(); });
        if (m_stop) return;
        // Each change moves the deadline: a burst of changes gives one write.
        const auto due = *m_autosave_at;
        if (m_wake.wait_until(lock, due, [this, due] { return m_stop || m_autosave_at != due; })) continue;
        m_autosave_at.reset();
        lock.unlock();
        try {
            write(true);
        } catch (const std::exception& e) {
            log()->warn("[settings] autosave failed: {}", e.what());
        }
        lock.lock();
    }
}

SettingsStore& settings_store(App& app) {
    // Two first users at once must not both make a store.
    static std::mutex making;
    std::lock_guard lock(making);
    if (app.states().has<SettingsStore>()) return app.state<SettingsStore>();
    return app.manage<SettingsStore>(app.paths().data_dir / k_store_file);
}

AppSettings load_settings(App& app, std::vector<std::string>* faults) {
    auto text = settings_store(app).get_text(k_settings_key);
    if (!text) return default_app_settings();
    std::vector<std::string> skipped;
    // Member by member: one wrong member takes its default, the others stay.
    // The stored value keeps it until the next save replaces it.
    AppSettings settings = default_app_settings();
    try {
        settings = read_app_settings_keeping(support::parse_json_spoiling_duplicates(*text), skipped);
    } catch (const JsonReadError& e) {
        skipped.push_back(e.what());
    }
    if (faults) faults->insert(faults->end(), skipped.begin(), skipped.end());
    return settings;
}

nlohmann::ordered_json settings_answer(App& app) {
    nlohmann::ordered_json answer = to_json(load_settings(app));
    const auto& dir = app.paths().data_dir;
    nlohmann::ordered_json set_aside = nlohmann::ordered_json::array();
    for (const auto& note : support::set_aside_stores(dir))
        set_aside.push_back({{"file", note.file.filename().string()}, {"movedTo", note.moved_to.filename().string()}});
    if (!set_aside.empty()) answer["setAsideFiles"] = std::move(set_aside);
    return answer;
}

namespace {

// The members of `stored` that `fresh` lacks, added to it; objects on both
// sides are merged the same way, member by member.
void keep_unknown_members(nlohmann::ordered_json& fresh, const Json& stored) {
    if (!fresh.is_object() || !stored.is_object()) return;
    for (const auto& [key, value] : stored.items()) {
        auto it = fresh.find(key);
        if (it == fresh.end())
            fresh[key] = nlohmann::ordered_json::parse(json_text(value));
        else
            keep_unknown_members(*it, value);
    }
}

}  // namespace

void save_settings(App& app, const AppSettings& settings) {
    auto& store = settings_store(app);
    nlohmann::ordered_json value = to_json(settings);
    if (auto stored = store.get_text(k_settings_key))
        keep_unknown_members(value, support::parse_json_or_discarded(*stored));
    store.set(k_settings_key, value);
    try {
        store.save();
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

AppSettings load_settings_at_start(App& app) {
    try {
        std::vector<std::string> faults;
        auto settings = load_settings(app, &faults);
        for (const auto& fault : faults) log()->warn("[settings] a stored setting takes its default: {}", fault);
        return settings;
    } catch (const std::exception& e) {
        log()->warn("[settings] Failed to load settings, registering the default shortcuts: {}", e.what());
        return default_app_settings();
    }
}

}  // namespace vorn::settings
