// A walk over HTTPS with HTTP/2 (nginx on loopback, a test CA): pages that
// come gzipped whatever is asked are scanned decoded, pictures are asked for
// without compression and saved as served, and the connections to the host
// keep to the jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "store/store.h"
#include "support/nginx.h"
#include "support/recorder.h"
#include "support/site.h"
#include "tasks/common/eventtexts.h"
#include "tasks/wholesite/crawl.h"

using namespace pictorva;
namespace fs = std::filesystem;

namespace {

// With the next constant this makes 4 x 15 = 60 pictures, numbered 0 to 59 across the site. The
// checks on the saved files and on the request log use the same products, so they follow a change
// here.
constexpr int kPages = 4;
constexpr int kPicturesPerPage = 15;

// Compresses well, so gzip on the way would change its bytes.
std::string picture(int i) {
    // Fill letters repeat after 26 pictures, so 3 and 29 both get 'd'; the number at the end keeps
    // their bytes apart, and a picture saved under another's number would be noticed.
    return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, static_cast<char>('a' + i % 26)) +
           std::to_string(i);
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // gzip or nginx reads the file.
    std::ofstream(file, std::ios::binary) << bytes;
}

// Pages only as .gz files, served gzipped to every client; pictures plain,
// gzipped by nginx to a client that asks.
void makeSite(const fs::path& root) {
    std::string start = "<html><body>";
    for (int p = 0; p < kPages; ++p) {
        start += "<a href=\"/pages/" + std::to_string(p) + ".html\">page</a>";
        std::string page = "<html><body>" + std::string(2000, ' ');
        for (int i = 0; i < kPicturesPerPage; ++i) {
            // Page p takes the numbers 15p to 15p + 14, page 2 thus 30 to 44, so no picture is on
            // two pages.
            const int n = p * kPicturesPerPage + i;
            page += "<img src=\"/img/" + std::to_string(n) + ".jpg\">";
            writeFile(root / "img" / (std::to_string(n) + ".jpg"), picture(n));
        }
        writeFile(root / "pages" / (std::to_string(p) + ".html"), page + "</body></html>");
    }
    writeFile(root / "pages" / "start.html", start + "</body></html>");
    const std::string command = "gzip -n -f '" + (root / "pages").string() + "'/*.html";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(WalkOverHttp2, GzippedPagesScannedPicturesAsServedConnectionsWithinJobs) {
    struct Case {
        int jobs, streams;
    };
    for (const Case& c : {Case{1, 32}, Case{4, 8}}) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs");
        // Fresh for each case, so the queue and the pictures start from nothing. Declared first,
        // it is destroyed after the server and the queue that use files in it.
        sitetest::TempFolder tmp;
        makeSite(fs::path(tmp.path()) / "www");
        nettest::NginxOptions options;
        options.serverExtra =
            "gzip on; gzip_min_length 1; gzip_types image/jpeg;\n"
            "location /pages/ { gzip_static always; }\n";
        nettest::Nginx nginx(tmp.path() + "www", options);
        ASSERT_TRUE(nginx.ok()) << nginx.error();

        const std::string saveFolder = tmp.path() + "pics/";
        fs::create_directory(saveFolder);
        const std::string dbPath = tmp.path() + "queue.mdb";
        store::Connection queue;
        const std::string start = nginx.url("/pages/start.html");
        ASSERT_TRUE(store::writeTaskTemplate(dbPath));
        ASSERT_TRUE(store::openTaskDatabase(queue, dbPath));
        ASSERT_TRUE(store::seedQueue(queue, start));

        tasks::TaskRun run;
        run.settings.wantedKinds = kindBit(PictureKind::Jpg);
        run.settings.saveFolder = saveFolder;
        run.state.siteStartUrl = start;
        run.queue = &queue;
        run.jobs = c.jobs;
        run.streams = c.streams;
        run.net.caFile = nginx.caFile();
        run.net.retries = 0;
        RecordingReporter rep;
        tasks::EventTexts texts(rep, tasks::TaskKind::WholeSite);
        EXPECT_EQ(wholesite::runCrawl(run, texts).kind, tasks::EndKind::Completed);
        store::close(queue);

        // Every picture found on the decoded pages, saved byte for byte.
        std::map<int, std::string> saved;
        for (const std::string& name : sitetest::filesIn(saveFolder)) {
            // The number follows the last double underscore, and stoi stops at the dot: a name
            // ending in __37.jpg gives 37. Two files with one number would share a map entry and
            // fail the count of 60.
            const std::size_t at = name.rfind("__");
            ASSERT_NE(at, std::string::npos) << name;
            saved[std::stoi(name.substr(at + 2))] = sitetest::readFile(saveFolder + name);
        }
        ASSERT_EQ(saved.size(), static_cast<std::size_t>(kPages * kPicturesPerPage));
        for (const auto& [n, bytes] : saved) EXPECT_EQ(bytes, picture(n)) << n;

        // The start page, 4 pages and 60 pictures make 65 requests. One for /robots.txt may be
        // among those logged, so the loop leaves its encoding unchecked.
        const auto log = nginx.requests(1 + kPages + kPages * kPicturesPerPage);
        int pictures = 0;
        for (const nettest::NginxRequest& r : log) {
            EXPECT_EQ(r.protocol, "HTTP/2.0") << r.request;
            if (r.path().rfind("/img/", 0) == 0) {
                ++pictures;
                // nginx logs a header the client did not send as a dash.
                EXPECT_EQ(r.acceptEncoding, "-") << r.request;
            } else if (r.path() != "/robots.txt") {
                EXPECT_NE(r.acceptEncoding.find("gzip"), std::string::npos) << r.request;
            }
        }
        EXPECT_EQ(pictures, kPages * kPicturesPerPage);
        EXPECT_GE(nettest::connectionsOf(log), 1);
        EXPECT_LE(nettest::mostConnectionsAtOnce(log), c.jobs);
    }
}

}  // namespace
