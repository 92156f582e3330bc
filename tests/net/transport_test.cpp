// The transport against nginx on loopback: HTTP/2 where a TLS server offers
// it and HTTP/1.1 otherwise, connections per host, streams on them, which
// requests ask for compression and what comes back decoded.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/pool.h"
#include "support/answers.h"
#include "support/nginx.h"

using namespace pictorva;
namespace fs = std::filesystem;

namespace {

// Runs the transport against a real nginx and judges it from both ends: by the answers the client
// gets and by the requests nginx recorded. A test sets its nginx options, and Served fills a
// temporary site with known bodies, adds the gzip settings and starts the server on that
// directory. The options for the client come from the running server, so it has to be up before
// they are asked for. Pooled answers arrive through callbacks and may be read only after waitIdle.
// The request counts are exact, so an extra or repeated request fails a test just as a lost one
// does.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// A JPEG-looking body that compresses well, so a server set to gzip it
// would change its bytes.
std::string picture(int i) {
    // The body is 4 + 4000 = 4004 bytes, which is the length the probes must report. The letter
    // depends on i, so pictures 0 to 19 all differ and picture(3) is filled with 'd'.
    return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(4000, static_cast<char>('a' + i % 26));
}

// Compresses text with the gzip program, using scratch for its files. The path is put between
// single quotes for the shell, so it must not contain one itself.
std::string gzipped(const std::string& text, const fs::path& scratch) {
    const fs::path plain = scratch / "gzip-input";
    // The unnamed stream is closed at the end of this statement, so the whole text is on disk
    // before gzip reads it.
    std::ofstream(plain, std::ios::binary) << text;
    // gzip replaces its input with the .gz file, which is why only that one is removed below. -n
    // leaves the name and time out of the header, and -f overwrites an output that already exists.
    EXPECT_EQ(std::system(("gzip -n -f '" + plain.string() + "'").c_str()), 0);
    std::ifstream in(plain.string() + ".gz", std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    fs::remove(plain.string() + ".gz");
    return out;
}

class Site {
  public:
    Site() {
        // mkdtemp writes the final name over the X's, so it needs a string it can change, and
        // pattern holds the real directory afterwards.
        std::string pattern = (fs::temp_directory_path() / "pictorva-transport-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~Site() {
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    void put(const std::string& path, const std::string& bytes) const {
        // The leading slash has to go: joining an absolute path with / would drop root_ and write
        // to the top of the file system. "/p0.jpg" becomes "p0.jpg" under the root.
        const fs::path file = fs::path(root_) / path.substr(1);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

const std::string kPage = "<html><body>" + std::string(3000, ' ') + "<img src=\"/a.jpg\"></body>";

// Serves /page.html and /p0.jpg ... /p19.jpg; gzip on for both types, so
// only the request's Accept-Encoding decides.
struct Served {
    // Declared before nginx, so it is destroyed after it: the directory outlives the server object
    // that uses it.
    Site site;
    std::unique_ptr<nettest::Nginx> nginx;
    explicit Served(nettest::NginxOptions options) {
        site.put("/page.html", kPage);
        for (int i = 0; i < 20; ++i) site.put("/p" + std::to_string(i) + ".jpg", picture(i));
        site.put("/data.bin", randomBytes(256 * 1024, 7));
        // Appended, so directives a test has put in serverExtra stay in front and must end with
        // their own semicolon or brace.
        options.serverExtra +=
            "gzip on; gzip_min_length 1; gzip_types text/html image/jpeg "
            "application/octet-stream;\n";
        nginx = std::make_unique<nettest::Nginx>(site.root(), options);
    }
    net::FetchOptions fetchOptions() const {
        net::FetchOptions o;
        o.caFile = nginx->caFile();
        // A second attempt could hide a failure and would add a request to the counts the tests
        // check.
        o.retries = 0;
        return o;
    }
};

using nettest::Answers;

TEST(Transport, Http2WhenOfferedElseHttp11OnKeptConnections) {
    struct Case {
        bool tls, http2;
        const char* protocol;
    };
    for (const Case& c : {Case{true, true, "HTTP/2.0"}, Case{true, false, "HTTP/1.1"},
                          Case{false, true, "HTTP/1.1"}}) {
        SCOPED_TRACE(c.protocol + std::string(c.tls ? " tls" : " plain"));
        nettest::NginxOptions options;
        options.tls = c.tls;
        options.http2 = c.http2;
        Served served(options);
        ASSERT_TRUE(served.nginx->ok()) << served.nginx->error();
        const net::FetchOptions o = served.fetchOptions();
        {
            // One job: the page, a probe and 20 pictures one after the other.
            net::TransferPool pool({1});
            const net::FetchResult page = pool.readUrlNow(served.nginx->url("/page.html"), o);
            ASSERT_TRUE(page.ok) << page.reason;
            // Stays -1 if the callback never runs, so a missing answer can't pass for a length.
            int probed = -1;
            pool.probeContentLength(served.nginx->url("/p0.jpg"), net::probeOptionsFor(o),
                                    [&](int n) { probed = n; });
            Answers answers;
            for (int i = 0; i < 20; ++i)
                pool.fetchPicture(served.nginx->url("/p" + std::to_string(i) + ".jpg"), o,
                                  answers.sink());
            pool.waitIdle();
            EXPECT_EQ(probed, static_cast<int>(picture(0).size()));
            ASSERT_EQ(answers.results.size(), 20u);
            for (const net::FetchResult& r : answers.results) EXPECT_TRUE(r.ok) << r.reason;
        }
        // One page, one probe and 20 pictures make 22 requests, and all of them must have shared
        // one connection.
        const auto log = served.nginx->requests(22);
        ASSERT_EQ(log.size(), 22u);
        for (const nettest::NginxRequest& r : log) EXPECT_EQ(r.protocol, c.protocol) << r.request;
        EXPECT_EQ(nettest::connectionsOf(log), 1);
    }
}

// The three cases give capacities of 2 * 1 = 2, 2 * 32 = 64 and 3 * 4 = 12. In the second the
// server allows one stream per connection, far below the 32 the pool may use, and the pool must
// still finish all 200 pictures without opening more connections than it has jobs.
TEST(Transport, OnHttp2JobsBoundConnectionsAndStreamsMultiply) {
    struct Case {
        int jobs, streams;
        const char* serverLimit;  // nginx's concurrent streams per connection
    };
    for (const Case& c :
         {Case{2, 1, ""}, Case{2, 32, "http2_max_concurrent_streams 1;"}, Case{3, 4, ""}}) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.streams) + " streams " +
                     c.serverLimit);
        nettest::NginxOptions options;
        options.serverExtra = c.serverLimit;
        Served served(options);
        ASSERT_TRUE(served.nginx->ok()) << served.nginx->error();
        const net::FetchOptions o = served.fetchOptions();
        constexpr int kRounds = 10;
        {
            net::PoolLimits limits;
            limits.transfers = c.jobs;
            limits.streams = c.streams;
            net::TransferPool pool(limits);
            ASSERT_TRUE(pool.readUrlNow(served.nginx->url("/page.html"), o).ok);
            EXPECT_EQ(pool.capacity(), c.jobs * c.streams);
            Answers answers;
            // All handed in at once: more than one connection could carry.
            for (int round = 0; round < kRounds; ++round)
                for (int i = 0; i < 20; ++i)
                    pool.fetchPicture(served.nginx->url("/p" + std::to_string(i) + ".jpg"), o,
                                      answers.sink());
            pool.waitIdle();
            ASSERT_EQ(answers.results.size(), 20u * kRounds);
            for (const net::FetchResult& r : answers.results) EXPECT_TRUE(r.ok) << r.reason;
        }
        const auto log = served.nginx->requests(1 + 20 * kRounds);
        EXPECT_EQ(log.size(), 1u + 20 * kRounds);
        EXPECT_GE(nettest::connectionsOf(log), 1);
        // The limit is on connections open at the same moment, so one that closes and is replaced
        // later does not break it.
        EXPECT_LE(nettest::mostConnectionsAtOnce(log), c.jobs);
    }
}

TEST(Transport, PagesAskForCompressionAndComeBackDecodedPicturesAsServed) {
    for (bool http2 : {true, false}) {
        SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
        nettest::NginxOptions options;
        options.http2 = http2;
        // A page that comes gzipped whatever the request asks for.
        options.serverExtra = "location /always/ { gzip_static always; }\n";
        Served served(options);
        // Only the .gz file exists under /always/, so the page can come back equal to kPage only
        // if the client decoded it.
        served.site.put("/always/page.html.gz", gzipped(kPage, served.site.root()));
        ASSERT_TRUE(served.nginx->ok()) << served.nginx->error();
        const net::FetchOptions o = served.fetchOptions();

        for (const char* path : {"/page.html", "/always/page.html"}) {
            const net::FetchResult page = net::readUrl(served.nginx->url(path), o);
            EXPECT_TRUE(page.ok) << path << ": " << page.reason;
            EXPECT_EQ(page.bytes, kPage) << path;
        }
        const net::FetchResult pic = net::fetchPicture(served.nginx->url("/p3.jpg"), o);
        EXPECT_TRUE(pic.ok) << pic.reason;
        EXPECT_EQ(pic.bytes, picture(3));
        // A picture read like a page, as the walk and the image search read them.
        net::FetchOptions asServed = o;
        // Makes readUrl leave out Accept-Encoding, which it sends for pages; the log check below
        // expects "-" for this request too.
        asServed.asServed = true;
        EXPECT_EQ(net::readUrl(served.nginx->url("/p4.jpg"), asServed).bytes, picture(4));
        // nginx drops Content-Length from an answer it compresses on the fly, so the probe gets
        // 4004 only if it does not ask for compression.
        EXPECT_EQ(net::probeContentLength(served.nginx->url("/p3.jpg"), net::probeOptionsFor(o)),
                  static_cast<int>(picture(3).size()));

        // Two pages, two pictures and one probe.
        const auto log = served.nginx->requests(5);
        ASSERT_EQ(log.size(), 5u);
        for (const nettest::NginxRequest& r : log) {
            if (r.path().find(".html") != std::string::npos) {
                for (const char* coding : {"gzip", "deflate", "br", "zstd"})
                    EXPECT_NE(r.acceptEncoding.find(coding), std::string::npos)
                        << r.request << ": " << r.acceptEncoding;
            } else {
                // nginx logs "-" for a header the request did not carry.
                EXPECT_EQ(r.acceptEncoding, "-") << r.request;
            }
        }
    }
}

// With htmlOnly set, the 256 KiB binary file is given up as not HTML, and the page read right
// after it must still succeed. Five such pairs make 10 requests; had giving up an answer cost the
// connection, the log would show more than one.
TEST(Transport, AnswerLeftAfterItsHeadersKeepsTheHttp2Connection) {
    Served served({});
    ASSERT_TRUE(served.nginx->ok()) << served.nginx->error();
    net::FetchOptions o = served.fetchOptions();
    o.htmlOnly = true;
    net::TransferPool pool({1});
    for (int i = 0; i < 5; ++i) {
        const net::FetchResult left = pool.readUrlNow(served.nginx->url("/data.bin"), o);
        EXPECT_TRUE(left.notHtml);
        EXPECT_EQ(left.failure, net::FetchFailure::NotHtml);
        ASSERT_TRUE(pool.readUrlNow(served.nginx->url("/page.html"), o).ok);
    }
    const auto log = served.nginx->requests(10);
    ASSERT_EQ(log.size(), 10u);
    for (const nettest::NginxRequest& r : log) EXPECT_EQ(r.protocol, "HTTP/2.0");
    EXPECT_EQ(nettest::connectionsOf(log), 1);
}

}  // namespace
