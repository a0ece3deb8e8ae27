/*
 * Makes the first launch the listening instance and has later ones hand over their arguments
 * through a Unix socket. acquire() tries to connect first: an answer means it sends one JSON line
 * and returns false, otherwise it binds the socket and starts a thread in serve(). That thread
 * reads one peer at a time and posts each valid message to the main thread. release() wakes the
 * thread through a pipe and joins it before closing what it polls.
 */
#include "platform/linux/single_instance_unix.hpp"

#include "support/log.hpp"
#include "support/paths.hpp"
#include "support/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vorn::platform::linux_desktop {
namespace {

auto log() { return support::logger("vorn::platform"); }

constexpr std::size_t k_max_message = 64 * 1024;

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string p = path.string();
    // The path must fit with its closing NUL: where sun_path has 108 bytes, 107 characters pass
    // and 108 throw.
    if (p.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + p);
    std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    return address;
}

// A stream socket may take only part of the data, so the rest is sent in further rounds.
// MSG_NOSIGNAL turns a peer that has hung up into an error instead of a SIGPIPE that would end the
// process.
bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Empty when the directory cannot be read, for instance because it was deleted. serve() also
// yields an empty string for a missing "cwd", so the callback has to cope with one.
std::string current_dir() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(MainThread& main_thread, std::filesystem::path socket_path)
    : m_main_thread(main_thread), m_socket_path(std::move(socket_path)) {}

UnixSingleInstance::~UnixSingleInstance() { release(); }

// Can be called repeatedly: the destructor runs it again after an explicit call and finds nothing
// joinable and the descriptors at -1.
void UnixSingleInstance::release() {
    if (m_thread.joinable()) {
        char byte = 0;
        // serve() never reads this byte, so the pipe stays readable and the stop is noticed even
        // when the thread is busy with a peer at this moment.
        [[maybe_unused]] auto n = ::write(m_wake_pipe[1], &byte, 1);
        m_thread.join();
    }
    // A launch that handed itself over never set m_listen_fd, so it does not delete the running
    // instance's socket file.
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        ::unlink(m_socket_path.c_str());
        m_listen_fd = -1;
    }
    for (int& fd : m_wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool UnixSingleInstance::acquire(const std::vector<std::string>& args, SecondLaunch on_second_launch) {
    if (m_socket_path.empty()) m_socket_path = support::app_runtime_dir() / "instance.sock";
    const sockaddr_un address = address_of(m_socket_path);

    // Someone listening already: hand over this launch and step aside.
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) throw std::system_error(errno, std::generic_category(), "socket");
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        nlohmann::json message{{"args", args}, {"cwd", current_dir()}};
        // Compact output escapes line breaks inside strings, so the added one is the only one and
        // marks the end. Arguments need not be UTF-8: bad bytes are replaced, where the default
        // handler would throw.
        const bool sent = send_all(client, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        ::close(client);
        if (sent) return false;
        // Someone is listening, so taking over the socket here would make a second instance.
        throw std::runtime_error("the running instance did not take this launch");
    }
    ::close(client);

    // Nobody answers: a socket file left by a crashed instance is stale.
    ::unlink(m_socket_path.c_str());
    m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    if (::bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 8) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + m_socket_path.string());
    if (::pipe2(m_wake_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    m_on_second_launch = std::move(on_second_launch);
    // Started last, because serve() uses the socket, the pipe and the callback set above.
    m_thread = std::thread([this] { serve(); });
    return true;
}

void UnixSingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake_pipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before accepting, so a stop takes precedence over waiting launches.
        if (fds[1].revents != 0) return;
        int peer = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        // Bounds each recv, not the whole message: a peer that connects and stays silent holds up
        // the others for two seconds.
        timeval limit{2, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string data;
        char buffer[4096];
        // The limit is tested between reads, so data can pass it by up to one buffer: 65,000 bytes
        // plus 4,096 is still accepted if the newline is among them.
        while (data.size() < k_max_message && data.find('\n') == std::string::npos) {
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(peer);
        if (data.find('\n') == std::string::npos && data.size() >= k_max_message) {
            log()->warn("[single-instance] dropped a second-launch message over {} KB (a link that long is not taken)",
                        k_max_message / 1024);
            continue;
        }
        // Without a newline, find() gives npos and everything received is parsed.
        auto message = support::parse_json_or_discarded(data.substr(0, data.find('\n')));
        if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) {
            log()->warn("[single-instance] ignored a malformed second-launch message");
            continue;
        }
        std::vector<std::string> args;
        for (const auto& a : message["args"])
            if (a.is_string()) args.push_back(a.get<std::string>());
        const auto at_cwd = message.find("cwd");
        std::string cwd = at_cwd != message.end() && at_cwd->is_string() ? at_cwd->get<std::string>() : std::string();
        // The callback runs where the main thread handles posts, not here; mutable lets the
        // captured values be moved on.
        m_main_thread.post([this, args = std::move(args), cwd = std::move(cwd)]() mutable {
            if (m_on_second_launch) m_on_second_launch(std::move(args), std::move(cwd));
        });
    }
}

}  // namespace vorn::platform::linux_desktop
