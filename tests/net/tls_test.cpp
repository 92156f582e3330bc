// TLS: certificates checked against the run's trust, a refused one with its
// reason, the trust's sources, and the run's TLS sessions shared by its
// connections. Servers on 127.0.0.1 with certificates of a test CA.
#include "net/tls.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net/pool.h"
#include "support/servers.h"
#include "support/testpki.h"

namespace fs = std::filesystem;
namespace net = pictorva::net;
using nettest::LocalServer;

namespace {

const std::string kPage = "<html><body>secure</body></html>";

// The test CA and a server for each of its certificates, in a folder of the
// test's own.
class NetTls : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pictorva-tls-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_TRUE(nettest::makeTestPki(folder_.string(), pki_));
        for (auto [name, files] : {std::pair{"good", &pki_.good},
                                   {"expired", &pki_.expired},
                                   {"wrong-name", &pki_.wrongName},
                                   {"other-issuer", &pki_.otherIssuer}}) {
            auto server = std::make_unique<LocalServer>(files->cert, files->key);
            server->routes().Get("/.*", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(kPage, "text/html");
            });
            // Handshakes are counted: no connection is closed for its
            // number of requests (httplib's default is 5).
            server->routes().set_keep_alive_max_count(1000);
            ASSERT_TRUE(server->start()) << name;
            servers_[name] = std::move(server);
        }
    }
    void TearDown() override {
        servers_.clear();
        fs::remove_all(folder_);
    }

    // A folder holding the test CA under its subject hash, as SSL_CERT_DIR
    // folders do.
    std::string hashedCaFolder() {
        const fs::path dir = folder_ / "certs";
        fs::create_directories(dir);
        std::FILE* f = std::fopen(pki_.caFile.c_str(), "rb");
        X509* ca = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f != nullptr) std::fclose(f);
        char name[16];
        std::snprintf(name, sizeof name, "%08lx.0", ca != nullptr ? X509_subject_name_hash(ca) : 0);
        X509_free(ca);
        fs::copy_file(pki_.caFile, dir / name);
        return dir.string();
    }

    net::FetchOptions trusting(const std::string& caFile) const {
        net::FetchOptions o;
        o.connectTimeoutMs = 5000;
        o.stallTimeoutMs = 5000;
        o.caFile = caFile;
        return o;
    }

    fs::path folder_;
    nettest::TestPki pki_;
    std::map<std::string, std::unique_ptr<LocalServer>> servers_;
};

TEST_F(NetTls, CertificatesAreCheckedAgainstTheRunsTrustAndARefusalSaysWhy) {
    const std::string caDir = hashedCaFolder();
    struct Case {
        const char* server;
        std::string caFile, caDir;
        const char* reason;  // "" when the page comes
    };
    const Case cases[] = {
        {"good", pki_.caFile, "", ""},
        {"good", "", caDir, ""},  // the system's bundle and a folder beside it
        {"good", "", "", "certificate of an unknown issuer"},  // the system's alone
        {"expired", pki_.caFile, "", "certificate expired"},
        {"wrong-name", pki_.caFile, "", "certificate for another name"},
        {"other-issuer", pki_.caFile, "", "certificate of an unknown issuer"},
        {"good", folder_.string() + "/missing.pem", "", "CA certificates unreadable"},
    };
    using Fetch = net::FetchResult (*)(std::string_view, const net::FetchOptions&);
    for (const Case& c : cases) {
        for (Fetch fetch : {Fetch(&net::readUrl), Fetch(&net::fetchPicture)}) {
            SCOPED_TRACE(std::string(c.server) + " trusting '" + c.caFile + "' '" + c.caDir + "'");
            net::FetchOptions o = trusting(c.caFile);
            o.caDir = c.caDir;
            // A refused certificate is final: no retry would change it.
            o.retries = 2;
            o.retryBaseMs = 1;
            int waits = 0;
            o.onRetryWait = [&](int, long) { ++waits; };
            const net::FetchResult r = fetch(servers_[c.server]->url("/a.jpg"), o);
            EXPECT_EQ(r.reason, c.reason);
            EXPECT_EQ(r.ok, std::string(c.reason).empty());
            EXPECT_EQ(waits, 0);
            if (r.ok) {
                EXPECT_EQ(r.bytes, kPage);
            }

            // Unchecked, every one of them answers.
            o.checkCertificate = false;
            EXPECT_TRUE(fetch(servers_[c.server]->url("/a.jpg"), o).ok);
        }
    }
    // The size probe checks alike.
    net::ProbeOptions p = net::probeOptionsFor(trusting(pki_.caFile));
    EXPECT_EQ(net::probeContentLength(servers_["good"]->url("/a.jpg"), p),
              static_cast<int>(kPage.size()));
    EXPECT_EQ(net::probeContentLength(servers_["expired"]->url("/a.jpg"), p), -1);
}

TEST_F(NetTls, TheRunsConnectionsResumeOneAnothersSessions) {
    LocalServer& server = *servers_["good"];
    // Each thread has a connection of its own: the second can only resume
    // the first one's session through what the run shares.
    auto twoThreads = [&](const net::FetchOptions& o) {
        const long before = server.resumed();
        for (int i = 0; i < 2; ++i) {
            std::thread t([&] { EXPECT_TRUE(net::readUrl(server.url("/"), o).ok); });
            t.join();
        }
        return server.resumed() - before;
    };
    net::FetchOptions alone = trusting(pki_.caFile);
    EXPECT_EQ(twoThreads(alone), 0);
    net::FetchOptions shared = alone;
    shared.cookies = std::make_shared<net::CookieJar>();
    EXPECT_EQ(twoThreads(shared), 1);

    // The pool's transfers too: its parallel connections resume sessions.
    const long handshakes = server.handshakes(), resumed = server.resumed();
    std::atomic<int> ok{0};
    {
        net::TransferPool pool(net::PoolLimits{4});
        net::FetchResult first = pool.readUrlNow(server.url("/first"), shared);
        EXPECT_TRUE(first.ok);
        for (int i = 0; i < 12; ++i)
            pool.fetchPicture(server.url("/" + std::to_string(i) + ".jpg"), shared,
                              [&](net::FetchResult r) { ok += r.ok ? 1 : 0; });
        pool.waitIdle();
    }
    EXPECT_EQ(ok, 12);
    const long made = server.handshakes() - handshakes;
    EXPECT_LE(made, 4);
    // Which of those started at once find a session depends on when the
    // server's tickets arrive; without the share none would.
    EXPECT_GE(server.resumed() - resumed, 1);
}

TEST(NetTrust, TheChosenFileElseTheVariables) {
    struct Case {
        std::string chosen;
        std::map<std::string, std::string> env;
        std::string caFile, caDir;
    };
    const std::map<std::string, std::string> all = {
        {"CURL_CA_BUNDLE", "/curl.pem"}, {"SSL_CERT_FILE", "/ssl.pem"}, {"SSL_CERT_DIR", "/dir"}};
    const Case cases[] = {
        {"", {}, "", ""},
        {"/mine.pem", all, "/mine.pem", ""},
        {"", all, "/curl.pem", ""},
        {"", {{"SSL_CERT_FILE", "/ssl.pem"}}, "/ssl.pem", ""},
        {"", {{"SSL_CERT_DIR", "/dir"}}, "", "/dir"},
        {"", {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "/ssl.pem"}}, "/ssl.pem", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen + " with " + std::to_string(c.env.size()) + " variables");
        const net::Trust t = net::chooseTrust(c.chosen, [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(t.caFile, c.caFile);
        EXPECT_EQ(t.caDir, c.caDir);
    }
}

}  // namespace
