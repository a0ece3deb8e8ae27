// search_notes over a notes.db of 100,000 notes: the whole command through
// the dispatcher (decoding, the lock, the statement, the row mapping, the
// JSON answer and the page's answer text) beside the bare statement stepped
// over the same file, for a query that ~20 notes match and one that none
// does; and the empty query, which answers every note. Then get_notes the
// same way, and how long a get_version sent right behind a get_notes waits
// for its answer.
#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "app/dispatcher.hpp"
#include "core/command_table.hpp"
#include "notes/commands.hpp"
#include "notes/notes_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include "shell/command_types.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>

namespace {

using namespace vorn;

constexpr int k_notes = 100'000;
constexpr int k_marked_every = 5'000;  // 20 notes hold the marker word
constexpr const char* k_marker = "zephyrquartz";

struct QueryCase {
    const char* label;
    const char* query;
};
// A benchmark's range argument is an index into this table, and print_ratios looks results up by
// the same index. The empty query turns into the pattern "%%", which matches any title that is not
// NULL.
constexpr QueryCase k_queries[] = {{"~20 matches", k_marker}, {"no match", "qqxyvnomatch"}, {"every note", ""}};

// Deterministic filler text of about `bytes` bytes.
class Words {
public:
    // Whole words are appended until the size is reached, so the result can run past `bytes` by up
    // to 8 characters: the longest word has 8 letters and a space precedes it. Zero bytes give an
    // empty string.
    std::string text(std::size_t bytes) {
        static constexpr const char* k_words[] = {"budget", "review", "meeting", "action", "owner", "deadline",
                                                  "client", "roadmap", "launch", "metrics", "follow", "design",
                                                  "hiring", "quarter", "risk", "scope", "demo", "notes"};
        std::string out;
        while (out.size() < bytes) {
            if (!out.empty()) out += ' ';
            out += k_words[next() % std::size(k_words)];
        }
        return out;
    }

private:
    std::uint32_t next() {
        // A linear congruential step whose unsigned arithmetic wraps at 2^32. From the seed 7 the
        // state becomes 3,429,651,764; its upper half is 52,332, and 52,332 % 18 = 6 picks
        // "client". The upper half is used because the low bits of such a generator repeat after
        // short periods.
        m_state = m_state * 1'103'515'245u + 12'345u;
        return m_state >> 16;
    }
    // The fixed seed makes runs of one build fill the database with the same text, so their times
    // can be compared.
    std::uint32_t m_state = 7;
};

std::string html(Words& words, std::size_t bytes, bool marked) {
    // `bytes` is unsigned: without the test, a size under 60 would wrap to a huge number. For 300
    // the paragraph gets 240 bytes, and the heading and list roughly make up the rest.
    std::string body = "<h2>" + words.text(30) + "</h2><p>" + words.text(bytes > 60 ? bytes - 60 : 10);
    if (marked) body += std::string(" ") + k_marker;
    return body + "</p><ul><li>" + words.text(10) + "</li></ul>";
}

std::string transcript(Words& words, std::size_t bytes) {
    std::string out;
    // Speakers alternate by line number, and the loop stops after the first line that brings the
    // text to `bytes`, so no line is cut short.
    for (int line = 0; out.size() < bytes; ++line)
        out += std::string(line % 2 == 0 ? "USER: " : "REMOTE: ") + words.text(70) + "\n";
    return out;
}

// The notes.db of the benchmark, made once in a temporary folder.
struct Store {
    std::filesystem::path dir = [] {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vorn-notes-bench-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    // Members are built in declaration order: the folder, platform, events and runtime must stay
    // above `app`, whose constructor takes them, and `app` and `table` above `dispatcher`.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{dir, {}}};
    CommandTable table{command_specs()};
    Dispatcher dispatcher{app, table};
    // Set in the constructor before fill() uses it. The bare-statement benchmarks reach the
    // connection through it.
    notes::NotesDb* db = nullptr;

    Store() {
        db = &app.adopt(notes::open_notes_db(dir));
        notes::register_commands(table);
        // The handler does no work of its own, so the time measured for get_version behind
        // get_notes is nearly all waiting.
        table.sync("get_version", [](CommandCall&) -> CommandValue { return "1.0.0"; });
        fill();
    }
    ~Store() {
        // The runtime is shut down before the folder goes, so its work does not meet a vanishing
        // database. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        runtime.shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void fill() {
        db->connection().with([](SQLite::Database& c) {
            Words words;
            // One transaction spans all the inserts; without it SQLite would commit every row
            // separately, which is far slower. If an insert throws, the transaction's destructor
            // rolls everything back.
            SQLite::Transaction transaction(c);
            SQLite::Statement insert(c,
                                     "INSERT INTO notes (id, title, content, noteType, status, transcript, duration, "
                                     "createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, 'ready', ?5, ?6, ?7, ?7)");
            for (int i = 0; i < k_notes; ++i) {
                // Every fifth note (i = 4, 9, 14...) is automatic: 20,000 with longer content, a
                // transcript and a duration, against 80,000 manual ones.
                const bool automatic = i % 5 == 4;
                // True for i = 0, 5,000 ... 95,000. These are multiples of 5, so a marked note is
                // always a manual one and the marker is found in its content, never in a
                // transcript.
                const bool marked = i % k_marked_every == 0;
                insert.bind(1, "note-" + std::to_string(i));
                insert.bind(2, words.text(40));
                insert.bind(3, html(words, automatic ? 800 : 300, marked));
                insert.bind(4, automatic ? "automatic" : "manual");
                if (automatic) {
                    insert.bind(5, transcript(words, 2'000));
                    insert.bind(6, 1'800);
                } else {
                    // Binding without a value sets NULL. It can't be left out: reset() keeps old
                    // bindings, so a manual note would inherit the transcript and duration of the
                    // automatic note before it.
                    insert.bind(5);
                    insert.bind(6);
                }
                // Each note is one step newer than the last, so ORDER BY createdAt DESC has no
                // ties and returns the notes in reverse order of insertion.
                insert.bind(7, static_cast<int64_t>(1'700'000'000'000 + i));
                insert.exec();
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                insert.reset();
            }
            transaction.commit();
            // In WAL mode, committed rows can still be in the side file. The checkpoint moves them
            // into notes.db, so file_bytes() counts them; it has to follow the commit, as it can't
            // run inside the write transaction.
            c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        });
    }

    std::uintmax_t file_bytes() const { return std::filesystem::file_size(dir / "notes.db"); }
};

Store& store() {
    // Built on the first call and shared by all the benchmarks. main makes that call before any of
    // them runs, so filling the table is not part of a measured time.
    static Store s;
    return s;
}

// One call as the shell hands it to the dispatcher; `answered` gets the
// text the page receives.
void dispatch(Store& s, const std::string& command, nlohmann::json args, std::function<void(std::string)> answered) {
    // The answer text is made inside the responder, so its cost falls within the time the
    // benchmarks measure.
    shell::Responder respond = [answered = std::move(answered)](shell::CommandResult r) {
        answered(shell::answer_text(std::move(r)));
    };
    // An unknown command must throw here: its callback would never run, and call() would wait
    // forever.
    if (!s.dispatcher.dispatch(shell::Invocation{"notes", command, std::move(args), false, {}}, respond))
        throw std::logic_error("no command " + command);
}

// The page's text of one call, waited for.
std::string call(Store& s, const std::string& command, nlohmann::json args) {
    // The callback holds a reference to this local promise. That works because get() below blocks
    // until the answer is set, whichever thread sets it.
    std::promise<std::string> answer;
    auto text = answer.get_future();
    dispatch(s, command, std::move(args), [&answer](std::string t) { answer.set_value(std::move(t)); });
    return text.get();
}

void BM_SearchCommand(benchmark::State& state) {
    Store& s = store();
    const QueryCase& q = k_queries[state.range(0)];
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = call(s, "search_notes", {{"query", q.query}});
        // Keeps an error reply from being timed as a fast success. Only the first 200 characters
        // are reported, since an answer can hold the whole table.
        if (!text.starts_with("{\"ok\":[")) state.SkipWithError(text.substr(0, 200).c_str());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.SetLabel(q.label);
}

void BM_GetNotesCommand(benchmark::State& state) {
    Store& s = store();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = call(s, "get_notes", nlohmann::json::object());
        if (!text.starts_with("{\"ok\":[")) state.SkipWithError(text.substr(0, 200).c_str());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// A get_notes and a get_version sent one after the other from the thread that
// receives the page's calls: the time from sending both to the version's answer.
void BM_VersionBehindGetNotes(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        std::promise<void> listed;
        std::promise<std::chrono::steady_clock::time_point> versioned;
        // One time stamp before both calls, so the result includes whatever get_notes does before
        // its dispatch returns.
        const auto sent = std::chrono::steady_clock::now();
        dispatch(s, "get_notes", nlohmann::json::object(), [&listed](std::string) { listed.set_value(); });
        // The clock is read in the callback itself, which leaves out the time this thread needs to
        // wake up.
        dispatch(s, "get_version", nlohmann::json::object(),
                 [&versioned](std::string) { versioned.set_value(std::chrono::steady_clock::now()); });
        const auto answered = versioned.get_future().get();
        // The listing has to finish before the promises it refers to go out of scope and before
        // the next iteration starts. This wait is not in the reported time, which ends at
        // `answered`.
        listed.get_future().wait();
        state.SetIterationTime(std::chrono::duration<double>(answered - sent).count());
    }
}

// The same statement on the same connection, its rows stepped but not read.
void BM_SearchBareStatement(benchmark::State& state) {
    Store& s = store();
    const QueryCase& q = k_queries[state.range(0)];
    const std::string pattern = std::string("%") + q.query + "%";
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = s.db->connection().with([&](SQLite::Database& c) {
            // Prepared anew in each iteration, so the bare time includes compiling the SQL as well
            // as the scan and the sort.
            SQLite::Statement query(c,
                                    "SELECT id, title, content, tags, noteType, status, transcript, duration, "
                                    "createdAt, updatedAt, favorite, archived, color, typeLabel, folderId, qa FROM "
                                    "notes WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY "
                                    "createdAt DESC");
            // One bind serves all three LIKE tests, because they share the parameter ?1.
            query.bind(1, pattern);
            std::size_t stepped = 0;
            while (query.executeStep()) ++stepped;
            return stepped;
        });
        benchmark::DoNotOptimize(rows);
    }
    state.counters["notes"] = static_cast<double>(rows);
    state.SetLabel(q.label);
}

// get_notes's statement, stepped but not read.
void BM_GetNotesBareStatement(benchmark::State& state) {
    Store& s = store();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = s.db->connection().with([&](SQLite::Database& c) {
            SQLite::Statement query(c,
                                    "SELECT id, title, content, tags, noteType, status, transcript, duration, "
                                    "createdAt, updatedAt, favorite, archived, color, typeLabel, folderId, qa FROM "
                                    "notes ORDER BY createdAt DESC");
            std::size_t stepped = 0;
            while (query.executeStep()) ++stepped;
            return stepped;
        });
        benchmark::DoNotOptimize(rows);
    }
    state.counters["notes"] = static_cast<double>(rows);
}

// DenseRange(0, 2) covers the three entries of k_queries; a new query needs a wider range here and
// on the next line. The repetitions make the library compute the median that RatioReporter
// collects.
BENCHMARK(BM_SearchCommand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->MinTime(0.5);
BENCHMARK(BM_SearchBareStatement)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->MinTime(0.5);
BENCHMARK(BM_GetNotesCommand)->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(0.5);
BENCHMARK(BM_GetNotesBareStatement)->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(0.5);
// UseManualTime makes the library use the value given to SetIterationTime. With one iteration in
// each of three repetitions, the median is the middle of three single measurements.
BENCHMARK(BM_VersionBehindGetNotes)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);

// Keeps each run's median real time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keys are the function name, a slash and the arguments, such as "BM_SearchCommand/1", or
    // "BM_GetNotesCommand/" without arguments. The stored times are milliseconds only because each
    // registration above asks for that unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_ms[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios(std::uintmax_t file_bytes) const {
        const double mb = static_cast<double>(file_bytes) / 1e6;
        std::printf("notes.db: %d notes, %.1f MB\n", k_notes, mb);
        for (int i = 0; i < static_cast<int>(std::size(k_queries)); ++i) {
            const auto command = m_ms.find("BM_SearchCommand/" + std::to_string(i));
            const auto bare = m_ms.find("BM_SearchBareStatement/" + std::to_string(i));
            // A benchmark left out by a command-line filter has no entry, so its line is dropped;
            // the last test prevents a division by zero.
            if (command == m_ms.end() || bare == m_ms.end() || bare->second <= 0) continue;
            // Every note answers the whole table: its goal is the ratio only.
            const bool every = std::string_view(k_queries[i].query).empty();
            // The scan rate divides the file size by the bare time in seconds: 250 MB in 125 ms
            // would print 2000 MB/s.
            std::printf("%-12s command %.2f ms%s, bare statement %.2f ms, ratio %.3f (goal <= %s), scan %.0f MB/s\n",
                        k_queries[i].label, command->second, every ? "" : " (goal <= 10)", bare->second,
                        command->second / bare->second, every ? "1.5" : "1.1", mb / (bare->second / 1e3));
        }
        const auto notes = m_ms.find("BM_GetNotesCommand/");
        const auto notes_bare = m_ms.find("BM_GetNotesBareStatement/");
        if (notes != m_ms.end() && notes_bare != m_ms.end() && notes_bare->second > 0)
            std::printf("get_notes    command %.2f ms, bare statement %.2f ms, ratio %.3f (goal <= 1.5)\n",
                        notes->second, notes_bare->second, notes->second / notes_bare->second);
        if (const auto version = m_ms.find("BM_VersionBehindGetNotes/"); version != m_ms.end())
            std::printf("get_version behind get_notes answered after %.3f ms (goal <= 100)\n", version->second);
    }

private:
    std::map<std::string, double> m_ms;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Builds and fills the database now, after the arguments are accepted and before any timing
    // starts.
    const std::uintmax_t file_bytes = store().file_bytes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(file_bytes);
    benchmark::Shutdown();
    return 0;
}
