// Loopback servers for the network tests: cpp-httplib for ordinary
// answers, a hand-written one for answers httplib will not give.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nettest {

inline bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A socket listening on a free loopback port (and the port), -1 on failure.
inline int listenOnLoopback(int backlog, int& port, sockaddr_in& addr) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits about 3 s at most for the client to close its end; true when it did.
inline bool holdUntilClosed(int fd) {
    char buf[256];
    for (int i = 0; i < 30; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

// A hand-written server for answers httplib will not give: a body cut off,
// an answer that stalls, HEAD answers with odd or missing lengths. It serves
// one connection at a time and records the raw request head.
class RawServer {
  public:
    using Respond = std::function<void(int fd)>;

    explicit RawServer(Respond respond) : respond_(std::move(respond)) {
        sockaddr_in addr{};
        fd_ = listenOnLoopback(8, port_, addr);
        if (fd_ < 0)
            throw std::runtime_error(std::string("raw server: cannot listen: ") +
                                     std::strerror(errno));
        thread_ = std::thread([this] { run(); });
    }

    // Answers with fixed bytes and closes.
    explicit RawServer(std::string answer)
        : RawServer([answer = std::move(answer)](int fd) { sendAll(fd, answer); }) {}

    ~RawServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    std::string lastRequest() {
        std::lock_guard lock(mutex_);
        return lastRequest_;
    }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++accepted_;
            std::string head = readHead(c);
            {
                std::lock_guard lock(mutex_);
                lastRequest_ = head;
            }
            respond_(c);
            ::close(c);
        }
    }

    static std::string readHead(int fd) {
        std::string head;
        char buf[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        return head;
    }

    Respond respond_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::string lastRequest_;
};

// A loopback port with nobody listening on it: the socket stays bound, not
// listening, so a connect is refused and no other server takes the port.
class ClosedPort {
  public:
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            const std::string reason = std::strerror(errno);
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("closed port: no loopback port to bind: " + reason);
        }
        port_ = ntohs(addr.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

inline std::string firstLine(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

// A cpp-httplib server on a free loopback port, plain or over TLS with a
// certificate of the test's, served on a thread of its own: the one start
// and stop of every test server. Routes and settings go to routes() before
// start().
class LocalServer {
  public:
    // Idle kept-alive connections end after a second: stopping waits for
    // them. Nothing shorter: httplib applies the same wait to a new
    // connection's first request, and drops the connection when it is out.
    LocalServer() : server_(std::make_unique<httplib::Server>()) { keepConnections(); }
    LocalServer(const std::string& certFile, const std::string& keyFile)
        : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())),
          scheme_("https") {
        keepConnections();
    }
    ~LocalServer() { stop(); }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& routes() { return *server_; }

    // Binds and listens within a few seconds, or says why not.
    ::testing::AssertionResult start() {
        if (!server_->is_valid())
            return ::testing::AssertionFailure() << "test server: certificate or key unusable";
        errno = 0;
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            port_ = -1;
            return ::testing::AssertionFailure()
                   << "test server: no loopback port to bind: " << std::strerror(errno);
        }
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            ended_ = true;
        });
        // httplib tells nobody when it listens: its state is polled, bounded.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_->is_running()) {
            if (ended_) return ::testing::AssertionFailure() << "test server: listening failed";
            if (std::chrono::steady_clock::now() > until)
                return ::testing::AssertionFailure() << "test server: not listening after 5 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ::testing::AssertionSuccess();
    }

    // For servers started in a constructor, where an assertion cannot end
    // the test: the exception fails it with the reason.
    void startOrThrow() {
        if (const auto started = start(); !started) throw std::runtime_error(started.message());
    }

    void stop() {
        if (!thread_.joinable()) return;
        // httplib's stop() does nothing before its listener runs.
        while (!server_->is_running() && !ended_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server_->stop();
        thread_.join();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

    // TLS handshakes begun, and those that resumed an earlier session.
    long handshakes() const { return tlsContext() ? SSL_CTX_sess_accept(tlsContext()) : 0; }
    long resumed() const { return tlsContext() ? SSL_CTX_sess_hits(tlsContext()) : 0; }

  private:
    // A connection is never closed for its number of requests (httplib's
    // default is 5): tests that count connections would count that too.
    void keepConnections() {
        server_->set_keep_alive_timeout(1);
        server_->set_keep_alive_max_count(100000);
    }

    SSL_CTX* tlsContext() const {
        auto* tls = dynamic_cast<httplib::SSLServer*>(server_.get());
        return tls != nullptr ? tls->ssl_context() : nullptr;
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_ = "http";
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> ended_{false};
};

// A listening port whose queue is full, so a new connect gets no answer to
// its SYN and waits.
class BlockedPort {
  public:
    BlockedPort() {
        sockaddr_in addr{};
        fd_ = listenOnLoopback(0, port_, addr);
        if (fd_ < 0)
            throw std::runtime_error(std::string("blocked port: cannot listen: ") +
                                     std::strerror(errno));
        // Connections that are never accepted fill the queue; it is full
        // once the listening socket has one to accept.
        for (int i = 0; i < 4; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(c);
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            release();
            throw std::runtime_error("blocked port: its queue did not fill within 5 s");
        }
    }
    ~BlockedPort() { release(); }
    BlockedPort(const BlockedPort&) = delete;
    BlockedPort& operator=(const BlockedPort&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void release() {
        for (int c : fillers_) ::close(c);
        fillers_.clear();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace nettest
