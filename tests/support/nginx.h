// nginx on a free loopback port, started by the test: over TLS with a
// certificate of a test CA made for it (HTTP/2 offered by ALPN unless told
// otherwise), or plain http. Its access log names each request's connection
// and protocol, so a test counts connections and sees the headers asked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nettest {

struct NginxOptions {
    bool tls = true;
    bool http2 = true;  // offered to TLS clients by ALPN
    // Directives added inside the server block (locations, gzip, limits).
    std::string serverExtra;
};

// One line of the access log.
struct NginxRequest {
    long connection = 0;   // nginx's serial number of the connection
    std::string protocol;  // "HTTP/1.1", "HTTP/2.0"
    int status = 0;
    std::string request;         // "GET /a.jpg HTTP/2.0"
    std::string acceptEncoding;  // "-" when none was sent
    double start = 0, end = 0;   // seconds since the epoch: request read, answer sent
    std::string path() const;    // the request's target
};

class Nginx {
  public:
    // Serves the files under root.
    explicit Nginx(std::string root, NginxOptions options = {});
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }  // why it did not start
    std::string url(const std::string& path) const;
    // The CA that signed the server's certificate (PEM); empty without TLS.
    std::string caFile() const;
    // The log once it holds at least `atLeast` lines, or after 10 s what it
    // holds (nginx writes a line just after its answer has gone).
    std::vector<NginxRequest> requests(std::size_t atLeast = 0) const;

  private:
    bool makeCertificates();
    bool start(int port);

    std::string root_;
    NginxOptions options_;
    std::string dir_;  // configuration, certificates, logs
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// How many connections the requests came over.
int connectionsOf(const std::vector<NginxRequest>& requests);
// The most connections open at once, a connection counting as open from
// its first request to its last answer. A connection the client or server
// replaced (a refused stream, say) adds to connectionsOf but not to this.
int mostConnectionsAtOnce(const std::vector<NginxRequest>& requests);

}  // namespace nettest
