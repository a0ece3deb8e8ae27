// search_notes over a notes.db of 100,000 notes: the whole command through
// the command table (decoding, the lock, the statement, the row mapping, the
// JSON answer) beside the bare statement stepped over the same file, for a
// query that ~20 notes match and one that none does; and the empty query,
// which answers every note.
#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "notes/commands.hpp"
#include "notes/notes_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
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
constexpr QueryCase k_queries[] = {{"~20 matches", k_marker}, {"no match", "qqxyvnomatch"}, {"every note", ""}};

// Deterministic filler text of about `bytes` bytes.
class Words {
public:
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
        m_state = m_state * 1'103'515'245u + 12'345u;
        return m_state >> 16;
    }
    std::uint32_t m_state = 7;
};

std::string html(Words& words, std::size_t bytes, bool marked) {
    std::string body = "<h2>" + words.text(30) + "</h2><p>" + words.text(bytes > 60 ? bytes - 60 : 10);
    if (marked) body += std::string(" ") + k_marker;
    return body + "</p><ul><li>" + words.text(10) + "</li></ul>";
}

std::string transcript(Words& words, std::size_t bytes) {
    std::string out;
    for (int line = 0; out.size() < bytes; ++line)
        out += std::string(line % 2 == 0 ? "USER: " : "REMOTE: ") + words.text(70) + "\n";
    return out;
}

// The notes.db of the benchmark, made once in a temporary folder.
struct Store {
    std::filesystem::path dir = [] {
        char pattern[] = "/tmp/vorn-notes-bench-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{dir, {}}};
    CommandTable table{command_specs()};
    notes::NotesDb* db = nullptr;

    Store() {
        db = &app.adopt(notes::open_notes_db(dir));
        notes::register_commands(table);
        fill();
    }
    ~Store() {
        runtime.shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void fill() {
        db->connection().with([](SQLite::Database& c) {
            Words words;
            SQLite::Transaction transaction(c);
            SQLite::Statement insert(c,
                                     "INSERT INTO notes (id, title, content, noteType, status, transcript, duration, "
                                     "createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, 'ready', ?5, ?6, ?7, ?7)");
            for (int i = 0; i < k_notes; ++i) {
                const bool automatic = i % 5 == 4;
                const bool marked = i % k_marked_every == 0;
                insert.bind(1, "note-" + std::to_string(i));
                insert.bind(2, words.text(40));
                insert.bind(3, html(words, automatic ? 800 : 300, marked));
                insert.bind(4, automatic ? "automatic" : "manual");
                if (automatic) {
                    insert.bind(5, transcript(words, 2'000));
                    insert.bind(6, 1'800);
                } else {
                    insert.bind(5);
                    insert.bind(6);
                }
                insert.bind(7, static_cast<int64_t>(1'700'000'000'000 + i));
                insert.exec();
                insert.reset();
            }
            transaction.commit();
            c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        });
    }

    std::uintmax_t file_bytes() const { return std::filesystem::file_size(dir / "notes.db"); }
};

Store& store() {
    static Store s;
    return s;
}

void BM_SearchCommand(benchmark::State& state) {
    Store& s = store();
    const QueryCase& q = k_queries[state.range(0)];
    const auto* entry = s.table.find("search_notes");
    const nlohmann::json args{{"query", q.query}};
    std::size_t notes = 0, bytes = 0;
    for (auto _ : state) {
        CommandCall call{s.app, "notes", decode_args(*entry->spec, args, false)};
        const CommandValue answer = entry->sync(call);
        const std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        notes = answer.size();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.SetLabel(q.label);
}

// The same statement on the same connection, its rows stepped but not read.
void BM_SearchBareStatement(benchmark::State& state) {
    Store& s = store();
    const QueryCase& q = k_queries[state.range(0)];
    const std::string pattern = std::string("%") + q.query + "%";
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = s.db->connection().with([&](SQLite::Database& c) {
            SQLite::Statement query(c,
                                    "SELECT id, title, content, tags, noteType, status, transcript, duration, "
                                    "createdAt, updatedAt, favorite, archived, color, typeLabel, folderId, qa FROM "
                                    "notes WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY "
                                    "createdAt DESC");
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

BENCHMARK(BM_SearchCommand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->MinTime(0.5);
BENCHMARK(BM_SearchBareStatement)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->MinTime(0.5);

// Keeps each run's median real time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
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
            if (command == m_ms.end() || bare == m_ms.end() || bare->second <= 0) continue;
            std::printf("%-12s command %.2f ms (goal <= 10), bare statement %.2f ms, ratio %.3f (goal <= 1.1), "
                        "scan %.0f MB/s\n",
                        k_queries[i].label, command->second, bare->second, command->second / bare->second,
                        mb / (bare->second / 1e3));
        }
    }

private:
    std::map<std::string, double> m_ms;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::uintmax_t file_bytes = store().file_bytes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(file_bytes);
    benchmark::Shutdown();
    return 0;
}
