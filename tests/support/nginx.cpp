/*
 * Runs a private nginx on the loopback address for a test and reads back what it served.
 * Construction makes a temporary folder, adds certificates when TLS is asked for, then writes a
 * configuration, spawns the server and waits until it takes connections; failures on the way leave
 * their reason in error_. The access log is the channel for results: requests() parses the very
 * fields the configuration tells nginx to log, and the two counting functions at the end work on
 * that list. Destruction stops the server before deleting the folder.
 */
#include "support/nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; start() passes it on so that nginx inherits the
// test's environment.
extern char** environ;

namespace nettest {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a log nginx has not
// created yet looks like an empty one.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A port no one listened on a moment ago.
int freePort() {
    // The zeroed address asks for port 0, which makes the kernel pick an unused port; getsockname
    // then tells which. 0 comes back when any step fails, and start() takes it as "no free port".
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The search resumes after the inserted text, so a replacement that contains the searched word is
// not expanded again. The searched word must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The fixed path works even when /usr/sbin is not in PATH; the bare name is left to the PATH
// search of posix_spawnp.
const char* nginxProgram() {
    return ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
}

}  // namespace

// For "GET /a.jpg HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 give "/a.jpg".
// Without a first space the path is empty; without a second it runs to the end.
std::string NginxRequest::path() const {
    const std::size_t from = request.find(' ');
    if (from == std::string::npos) return {};
    const std::size_t to = request.find(' ', from + 1);
    return request.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

Nginx::Nginx(std::string root, NginxOptions options)
    : root_(std::move(root)), options_(std::move(options)) {
    std::string pattern = (fs::temp_directory_path() / "pictorva-nginx-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
    // string.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "no temporary folder";
        return;
    }
    dir_ = pattern;
    if (options_.tls && !makeCertificates()) return;
    // A port found free may be taken before nginx binds it: a few tries.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) start(freePort());
}

Nginx::~Nginx() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto until = Clock::now() + std::chrono::seconds(5);
        // WNOHANG yields 0 while nginx still runs. After five seconds it is killed, and the
        // blocking wait then reaps it so no zombie stays behind.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!dir_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool Nginx::makeCertificates() {
    const fs::path d = dir_;
    std::mt19937_64 random(std::random_device{}());
    std::ostringstream serial;
    // Dropping two bits keeps the serial below 2^62; a new one is drawn for each certificate.
    serial << std::hex << (random() >> 2);
    if (!writeFile(d / "server.ext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "basicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature\n"
                   "extendedKeyUsage=serverAuth\n")) {
        error_ = "cannot write the certificate extensions";
        return false;
    }
    // Makes a test CA, then a server key and request, then signs that request with the CA. The &&
    // chain stops at the first failure, and the output of all steps lands in openssl.log for the
    // error text. -nodes leaves the keys without a passphrase, so nginx can load them unattended.
    std::string script = R"((openssl req -x509 @KEY@ -keyout '@DIR@/ca.key' -out '@DIR@/ca.pem' \
  -days 2 -subj '/CN=Pictorva Test CA' &&
 openssl req @KEY@ -keyout '@DIR@/server.key' -out '@DIR@/server.csr' -subj '/CN=127.0.0.1' &&
 openssl x509 -req -in '@DIR@/server.csr' -CA '@DIR@/ca.pem' -CAkey '@DIR@/ca.key' \
  -set_serial 0x@SERIAL@ -days 2 -extfile '@DIR@/server.ext' -out '@DIR@/server.pem'
) >'@DIR@/openssl.log' 2>&1)";
    replaceAll(script, "@KEY@", "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes");
    replaceAll(script, "@DIR@", dir_);
    replaceAll(script, "@SERIAL@", serial.str());
    if (std::system(script.c_str()) != 0) {
        error_ = "openssl failed: " + readAll(d / "openssl.log");
        return false;
    }
    return true;
}

bool Nginx::start(int port) {
    if (port == 0) {
        error_ = "no free port";
        return false;
    }
    const fs::path d = dir_;
    std::string listen = "127.0.0.1:" + std::to_string(port);
    std::string tls;
    if (options_.tls) {
        listen += options_.http2 ? " ssl http2" : " ssl";
        tls = "    ssl_certificate @DIR@/server.pem;\n    ssl_certificate_key @DIR@/server.key;\n";
    }
    // With no daemon and no master process, the spawned pid is the server itself, so signals and
    // waitpid reach it directly. The log_format order must match the parsing in requests(). The
    // high keepalive_requests limit keeps nginx from closing a busy connection, which would raise
    // the connection counts.
    std::string conf = R"(daemon off;
master_process off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log warn;
events { worker_connections 512; }
http {
  log_format conns '$connection $server_protocol $status $msec $request_time "$request" "$http_accept_encoding"';
  access_log @DIR@/access.log conns;
  types { text/html html; image/jpeg jpg; image/png png; image/gif gif; }
  default_type application/octet-stream;
  keepalive_requests 100000;
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  server {
    listen @LISTEN@;
@TLS@    root @ROOT@;
@EXTRA@
  }
}
)";
    replaceAll(conf, "@LISTEN@", listen);
    replaceAll(conf, "@TLS@", tls);  // names files in @DIR@
    replaceAll(conf, "@DIR@", dir_);
    // Filled in after @DIR@, so a @DIR@ inside the root or the extra server text stays as written.
    replaceAll(conf, "@ROOT@", root_);
    replaceAll(conf, "@EXTRA@", options_.serverExtra);
    if (!writeFile(d / "nginx.conf", conf)) {
        error_ = "cannot write nginx.conf";
        return false;
    }

    const std::string program = nginxProgram();
    const std::string confPath = dir_ + "/nginx.conf";
    const std::string errorLog = dir_ + "/error.log";
    const std::string startLog = dir_ + "/start.log";
    // -e gives nginx its error log before the configuration has been read, so early failures are
    // recorded there too.
    std::vector<std::string> args = {program, "-e", errorLog, "-p", dir_, "-c", confPath};
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay alive and unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, startLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Must follow the open of descriptor 1, so that stderr joins stdout in start.log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error_ = "cannot start nginx";
        return false;
    }
    // Ready once it accepts; gone when it could not bind or read its files.
    const auto until = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (Clock::now() < until) {
        // An nginx that has exited is reaped here, and its logs become the error text.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            error_ = "nginx ended: " + readAll(startLog) + readAll(errorLog);
            return false;
        }
        if (accepts(port)) {
            // Set only once the server accepts; the failing paths have already reaped the child,
            // so the destructor has nothing to stop for them.
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    error_ = "nginx did not start within 10 s";
    return false;
}

std::string Nginx::url(const std::string& path) const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           path;
}

std::string Nginx::caFile() const {
    return options_.tls ? dir_ + "/ca.pem" : std::string();
}

// nginx logs a request when it finishes, which may be after the client has its answer, so the log
// is reread until it holds atLeast entries. After about ten seconds whatever is there is returned,
// so the list may be shorter than asked.
std::vector<NginxRequest> Nginx::requests(std::size_t atLeast) const {
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::vector<NginxRequest> out;
    for (;;) {
        out.clear();
        std::istringstream lines(readAll(fs::path(dir_) / "access.log"));
        std::string line;
        while (std::getline(lines, line)) {
            NginxRequest r;
            std::istringstream in(line);
            double took = 0;
            in >> r.connection >> r.protocol >> r.status >> r.end >> took;
            // The log holds the finishing time and the duration in seconds: an end of 100.250 with
            // 0.050 taken gives a start of 100.200.
            r.start = r.end - took;
            const std::size_t q1 = line.find('"');
            const std::size_t q2 = line.find('"', q1 + 1);
            const std::size_t q3 = line.find('"', q2 + 1);
            const std::size_t q4 = line.find('"', q3 + 1);
            if (q4 == std::string::npos) continue;
            r.request = line.substr(q1 + 1, q2 - q1 - 1);
            r.acceptEncoding = line.substr(q3 + 1, q4 - q3 - 1);
            out.push_back(std::move(r));
        }
        if (out.size() >= atLeast || Clock::now() > until) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Requests sent over one kept-alive connection share its number and count once.
int connectionsOf(const std::vector<NginxRequest>& requests) {
    std::set<long> seen;
    for (const NginxRequest& r : requests) seen.insert(r.connection);
    return static_cast<int>(seen.size());
}

// A connection counts as open from its first request's start to its last one's end, idle gaps
// included.
int mostConnectionsAtOnce(const std::vector<NginxRequest>& requests) {
    std::map<long, std::pair<double, double>> open;  // connection: first start, last end
    for (const NginxRequest& r : requests) {
        auto [it, added] = open.try_emplace(r.connection, r.start, r.end);
        if (!added) {
            it->second.first = std::min(it->second.first, r.start);
            it->second.second = std::max(it->second.second, r.end);
        }
    }
    // Openings before closings at the same moment: touching counts as overlap.
    std::vector<std::pair<double, int>> edges;
    for (const auto& [connection, span] : open) {
        // Openings carry -1 so that the pair sort puts them first at equal times. Spans 1 to 3 and
        // 3 to 5 give 1, 2, 1, 0 open, so the answer is 2.
        edges.emplace_back(span.first, -1);
        edges.emplace_back(span.second, +1);
    }
    std::sort(edges.begin(), edges.end());
    int now = 0, most = 0;
    for (const auto& [when, change] : edges) {
        // Subtracting turns the reversed signs back: an opening adds one, a closing takes one
        // away.
        now -= change;
        most = std::max(most, now);
    }
    return most;
}

}  // namespace nettest
