// audiotee: records what the computer plays, the monitor of the default
// output (sink), and writes it to standard output as raw signed 16-bit
// little-endian mono samples, with no header and no framing.
//
//   audiotee [--sample-rate N]      (N defaults to 24000)
//
// Diagnostics go to standard error, one line each. Exit status: 0 when the
// reader closes standard output, 1 when the sound server or the source fails,
// 2 for bad arguments.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace vorn::audiotee {
namespace {

constexpr std::uint32_t k_default_sample_rate = 24000;
// Fragments of 100 ms: the app sends system audio in blocks of that length,
// so shorter ones would only wake both processes more often.
constexpr std::uint32_t k_fragment_ms = 100;
constexpr int k_exit_failure = 1;
constexpr int k_exit_usage = 2;
constexpr std::string_view k_usage = "usage: audiotee [--sample-rate N]";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure of the sound server, the source or the output; the text is shown as is.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::uint32_t sample_rate = k_default_sample_rate;
};

std::uint32_t parse_sample_rate(std::string_view text) {
  std::uint32_t rate = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, rate);
  // The whole text must be the number: from_chars stops quietly at "x" in "24000x".
  if (error != std::errc() || stop != end || !pa_sample_rate_valid(rate)) {
    throw UsageError("invalid sample rate: \"" + std::string(text) + "\"");
  }
  return rate;
}

Options parse_arguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument != "--sample-rate") throw UsageError("unknown argument: \"" + std::string(argument) + "\"");
    if (i + 1 == argc) throw UsageError("--sample-rate needs a value");
    options.sample_rate = parse_sample_rate(argv[++i]);
  }
  return options;
}

// Returns false when the reader has closed standard output.
bool write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(STDOUT_FILENO, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return false;
      throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A gap in the recording is written as silence, so that the byte count keeps time.
bool write_silence(std::size_t size) {
  static const char zeros[4096] = {};
  while (size > 0) {
    std::size_t part = std::min(size, sizeof zeros);
    if (!write_all(zeros, part)) return false;
    size -= part;
  }
  return true;
}

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextClose {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct StreamClose {
  void operator()(pa_stream* stream) const {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
struct OperationUnref {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

class Recorder {
 public:
  explicit Recorder(std::uint32_t sample_rate) : m_format{PA_SAMPLE_S16LE, sample_rate, 1} {
    m_loop.reset(pa_mainloop_new());
    if (!m_loop) throw Failure("cannot create the sound server's event loop");
    m_context.reset(pa_context_new(pa_mainloop_get_api(m_loop.get()), "audiotee"));
    if (!m_context) throw Failure("cannot create a sound server context");
  }

  void connect() {
    // No autospawn: starting a sound server is the desktop's job, and a
    // missing one must be reported at once rather than waited for.
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      throw Failure("cannot connect to the sound server: " + context_error());
    }
    for (;;) {
      pa_context_state_t state = pa_context_get_state(m_context.get());
      if (state == PA_CONTEXT_READY) return;
      if (!PA_CONTEXT_IS_GOOD(state)) throw Failure("cannot connect to the sound server: " + context_error());
      iterate();
    }
  }

  // The default sink's monitor, named by the server rather than guessed from the sink's name.
  std::string default_monitor() {
    struct Lookup {
      std::optional<std::string> name;
    } sink, monitor;
    auto on_server = [](pa_context*, const pa_server_info* info, void* data) {
      if (info && info->default_sink_name) static_cast<Lookup*>(data)->name = info->default_sink_name;
    };
    run(pa_context_get_server_info(m_context.get(), on_server, &sink));
    if (!sink.name || sink.name->empty()) throw Failure("the sound server has no default output");

    auto on_sink = [](pa_context*, const pa_sink_info* info, int, void* data) {
      if (info && info->monitor_source_name) static_cast<Lookup*>(data)->name = info->monitor_source_name;
    };
    run(pa_context_get_sink_info_by_name(m_context.get(), sink.name->c_str(), on_sink, &monitor));
    if (!monitor.name || monitor.name->empty()) {
      throw Failure("the default output \"" + *sink.name + "\" has no monitor source");
    }
    return *monitor.name;
  }

  void start(const std::string& source) {
    m_stream.reset(pa_stream_new(m_context.get(), "system audio", &m_format, nullptr));
    if (!m_stream) throw Failure("cannot create a recording stream: " + context_error());
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    m_fragment_bytes = pa_usec_to_bytes(k_fragment_ms * PA_USEC_PER_MSEC, &m_format);
    attr.fragsize = static_cast<std::uint32_t>(m_fragment_bytes);
    if (pa_stream_connect_record(m_stream.get(), source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      throw Failure("cannot record from \"" + source + "\": " + context_error());
    }
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(m_stream.get());
      if (state == PA_STREAM_READY) return;
      if (!PA_STREAM_IS_GOOD(state)) throw Failure("cannot record from \"" + source + "\": " + context_error());
      iterate();
    }
  }

  // Copies the recording to standard output until the reader closes it.
  void pump(const std::string& source) {
    for (;;) {
      if (!drain()) return;
      iterate();
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()))) {
        throw Failure("lost the connection to the sound server: " + context_error());
      }
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()))) {
        throw Failure("recording from \"" + source + "\" stopped: " + context_error());
      }
    }
  }

 private:
  std::string context_error() const { return pa_strerror(pa_context_errno(m_context.get())); }

  void iterate() {
    if (pa_mainloop_iterate(m_loop.get(), 1, nullptr) < 0) throw Failure("the sound server's event loop stopped");
  }

  // Waits for an introspection request to finish.
  void run(pa_operation* raw) {
    std::unique_ptr<pa_operation, OperationUnref> operation(raw);
    if (!operation) throw Failure("the sound server refused a request: " + context_error());
    while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
      iterate();
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()))) {
        throw Failure("lost the connection to the sound server: " + context_error());
      }
    }
  }

  // Writes what was received so far once a whole fragment is there (the
  // server may hand it over in smaller pieces); false when standard output
  // is closed.
  bool drain() {
    const std::size_t readable_now = pa_stream_readable_size(m_stream.get());
    if (readable_now != static_cast<std::size_t>(-1) && readable_now < m_fragment_bytes) return true;
    for (;;) {
      std::size_t readable = pa_stream_readable_size(m_stream.get());
      if (readable == static_cast<std::size_t>(-1)) throw Failure("cannot read the recording: " + context_error());
      if (readable == 0) return true;
      const void* data = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(m_stream.get(), &data, &size) < 0) {
        throw Failure("cannot read the recording: " + context_error());
      }
      if (size == 0) return true;  // nothing buffered after all; nothing to drop
      bool open = data ? write_all(data, size) : write_silence(size);
      pa_stream_drop(m_stream.get());
      if (!open) return false;
    }
  }

  pa_sample_spec m_format;
  std::size_t m_fragment_bytes = 0;
  std::unique_ptr<pa_mainloop, MainloopFree> m_loop;
  std::unique_ptr<pa_context, ContextClose> m_context;
  std::unique_ptr<pa_stream, StreamClose> m_stream;
};

int run(int argc, char** argv) {
  Options options;
  try {
    options = parse_arguments(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "audiotee: %s\n%.*s\n", error.what(), static_cast<int>(k_usage.size()), k_usage.data());
    return k_exit_usage;
  }

  // A closed standard output must show up as EPIPE from write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    Recorder recorder(options.sample_rate);
    recorder.connect();
    std::string source = recorder.default_monitor();
    recorder.start(source);
    std::fprintf(stderr, "audiotee: recording \"%s\" as s16le mono at %u Hz\n", source.c_str(),
                 static_cast<unsigned>(options.sample_rate));
    recorder.pump(source);
    return 0;
  } catch (const Failure& error) {
    std::fprintf(stderr, "audiotee: %s\n", error.what());
    return k_exit_failure;
  }
}

}  // namespace
}  // namespace vorn::audiotee

int main(int argc, char** argv) { return vorn::audiotee::run(argc, argv); }
