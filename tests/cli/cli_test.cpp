// pictorva-cli as a process: a site served on 127.0.0.1 by the test, the
// program's folders in a temporary home, its files, rows and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "links/links.h"
#include "store/store.h"
#include "support/servers.h"
#include "support/site.h"
#include "support/testpki.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace store = pictorva::store;

extern char** environ;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> splitOn(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Name -> bytes of every file in a folder.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = readFile(e.path());
    return files;
}

// Picture bytes that begin with the format's signature, distinct per number.
std::string pictureBytes(const std::string& ext, int n, std::size_t length = 200) {
    std::string b = ext == "gif"   ? std::string("GIF89a")
                    : ext == "png" ? std::string("\x89PNG\r\n\x1A\n", 8)
                                   : std::string("\xFF\xD8\xFF\xE0", 4);
    b += "#" + std::to_string(n) + "#";
    b.resize(length, static_cast<char>('a' + n % 26));
    return b;
}

struct RunResult {
    int code = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pictorva-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        home_ = root_ / "home";
        work_ = root_ / "work";
        fs::create_directories(home_);
        fs::create_directories(work_);

        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res);
        });
        ASSERT_TRUE(server_.start());
        port_ = server_.port();
        host_ = "www.site.localhost:" + std::to_string(port_);
        std::lock_guard lock(m_);
        buildSite();
    }

    void TearDown() override {
        server_.stop();
        fs::remove_all(root_);
    }

    std::string url(const std::string& path) const { return "http://" + host_ + path; }

    // Four pages and twenty pictures; a foreign link, an excluded link, a
    // picture named by an a tag, links back to pages already queued.
    void buildSite() {
        auto img = [&](int n, const std::string& ext) {
            const std::string path = "/img/" + std::to_string(n) + "." + ext;
            content_[path] = pictureBytes(ext, n);
            return "<img src=\"" + path + "\">";
        };
        std::string index = "<html><body>" + img(1, "jpg") + img(2, "gif") + img(3, "png");
        content_["/img/4.jpg"] = pictureBytes("jpg", 4);
        index +=
            "<a href=\"/p1.html\">1</a><a href=\"p2.html\">2</a>"
            "<a href=\"http://other.localhost:" +
            std::to_string(port_) +
            "/x.html\">x</a><a href=\"/files/a.zip\">z</a>"
            "<a href=\"/img/4.jpg\">big</a></body></html>";
        pages_["/"] = index;
        std::string p1 = "<html>";
        for (int n = 5; n <= 9; ++n) p1 += img(n, "jpg");
        pages_["/p1.html"] = p1 + "<a href=\"/p3.html\">3</a><a href=\"/\">home</a></html>";
        std::string p2 = "<html>";
        for (int n = 10; n <= 14; ++n) p2 += img(n, "jpg");
        pages_["/p2.html"] = p2 + "<a href=\"/p1.html\">1</a></html>";
        std::string p3 = "<html>";
        for (int n = 15; n <= 20; ++n) p3 += img(n, "jpg");
        pages_["/p3.html"] = p3 + "</html>";
        // For the size window: one picture of 3,000 bytes, one of 100.
        content_["/img/big.png"] = pictureBytes("png", 30, 3000);
        content_["/img/small.gif"] = pictureBytes("gif", 31, 100);
        pages_["/sized.html"] =
            "<img src=\"/img/big.png\"><img src=\"/img/small.gif\"><img src=\"/img/1.jpg\">";
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        {
            std::lock_guard lock(m_);
            hits_[host + req.path] += 1;
            if (req.has_header("Authorization"))
                authorizations_[host + req.path] = req.get_header_value("Authorization");
        }
        // A page that moved.
        if (req.path == "/old.html") {
            res.status = 301;
            res.set_header("Location", "/moved.html");
            return;
        }
        // Members only: Basic credentials ann / s3cret; one of its pages
        // leads to another host.
        if (host == host_ && req.path.starts_with("/private/")) {
            if (req.get_header_value("Authorization") != "Basic YW5uOnMzY3JldA==") {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"members\"");
                return;
            }
            if (req.path == "/private/away") {
                res.status = 302;
                res.set_header("Location", "http://elsewhere.localhost:" + std::to_string(port_) +
                                               "/landing.html");
                return;
            }
        }
        if (host != host_) {
            std::lock_guard lock(m_);
            if (auto o = others_.find(host + req.path); o != others_.end()) {
                res.set_content(o->second, o->first.ends_with(".jpg") ? "image/jpeg" : "text/html");
                return;
            }
            res.status = 404;
            return;
        }
        if (req.path == "/i") {
            {
                std::lock_guard lock(m_);
                searchQueries_.push_back(req.get_param_value("word") + "@" +
                                         req.get_param_value("pn"));
            }
            res.set_content("{\"objURL\":\"" + url("/img/5.jpg") + "\",\"x\":1}," +
                                "{\"objURL\":\"" + url("/img/7.jpg") + "\"}",
                            "application/json");
            return;
        }
        // A page for members only: it wants the run's extra header.
        if (req.path == "/members.html" && req.get_header_value("X-Token") != "7") {
            res.status = 403;
            return;
        }
        std::string html;
        bool isPage = false;
        {
            // Tests add pages while the server runs.
            std::lock_guard lock(m_);
            if (auto p = pages_.find(req.path); p != pages_.end()) {
                html = p->second;
                isPage = true;
            }
        }
        if (isPage) {
            res.set_content(html, "text/html");
            return;
        }
        // A picture that never ends.
        if (req.path.starts_with("/endless/")) {
            res.set_chunked_content_provider("image/jpeg",
                                             [](std::size_t offset, httplib::DataSink& sink) {
                                                 std::string piece(64u << 10, 'e');
                                                 if (offset == 0)
                                                     piece.replace(0, 4, "\xFF\xD8\xFF\xE0");
                                                 return sink.write(piece.data(), piece.size());
                                             });
            return;
        }
        // Held until the test opens the gate (or gives up on it).
        if (req.path.starts_with("/held/")) {
            std::unique_lock lock(gateM_);
            gateCv_.wait_for(lock, 20s, [this] { return gateOpen_; });
        }
        if (auto c = content_.find(req.path); c != content_.end()) {
            pictureHits_ += 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(pictureDelayMs_.load()));
            res.set_content(c->second, "image/jpeg");
            return;
        }
        res.status = 404;
        std::lock_guard lock(m_);
        if (!notFoundPage_.empty()) res.set_content(notFoundPage_, "text/html");
    }

    std::map<std::string, int> hits() {
        std::lock_guard lock(m_);
        return hits_;
    }
    void addPage(const std::string& path, std::string html) {
        std::lock_guard lock(m_);
        pages_[path] = std::move(html);
    }
    void putPicture(const std::string& path, std::string bytes) {
        std::lock_guard lock(m_);
        content_[path] = std::move(bytes);
    }
    // Marks the walk's last queued page pending, as an interrupted walk leaves it.
    void markLastPagePending(const std::string& typed) {
        const std::string queue = store::taskDatabasePathFor(
            (home_ / ".local/share/Pictorva/Setting/").string(), typed, "12.5");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(queue.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "UPDATE DownLoadSetting SET A_is_downloaded = 0 "
                               "WHERE id = (SELECT MAX(id) FROM DownLoadSetting)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    void resetHits() {
        std::lock_guard lock(m_);
        hits_.clear();
        pictureHits_ = 0;
    }

    // The caller's environment with the program's folders in home_ and the
    // language of locale_ (English by default) whatever the caller's is.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0 || v.rfind("LC_", 0) == 0 ||
                v.rfind("LANG", 0) == 0 || v.rfind("SSL_CERT_", 0) == 0 ||
                v.rfind("CURL_CA_BUNDLE=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        if (!locale_.empty()) env.push_back("LANG=" + locale_);
        env.push_back("HOME=" + home_.string());
        env.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
        env.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
        return env;
    }

    // Starts the program in work_; standard input is stdinText (or empty).
    // inFd or outFd, when given, stand in for standard input or output.
    pid_t start(const std::vector<std::string>& args, const std::string& stdinText = "",
                int inFd = -1, int outFd = -1) {
        ++runs_;
        const std::string in = (root_ / ("in" + std::to_string(runs_))).string();
        outPath_ = (root_ / ("out" + std::to_string(runs_))).string();
        errPath_ = (root_ / ("err" + std::to_string(runs_))).string();
        std::ofstream(in, std::ios::binary) << stdinText;

        std::vector<std::string> argStore{PICTORVA_CLI_PATH};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = environment();
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string cwd = work_.string();

        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            int fdIn = ::open(in.c_str(), O_RDONLY);
            int fdOut = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int fdErr = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::dup2(inFd >= 0 ? inFd : fdIn, 0);
            ::dup2(outFd >= 0 ? outFd : fdOut, 1);
            ::dup2(fdErr, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    RunResult finish(pid_t pid, std::chrono::milliseconds limit = 30s) {
        RunResult r;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "pictorva-cli did not end in time";
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        r.out = readFile(outPath_);
        r.err = readFile(errPath_);
        return r;
    }

    RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") {
        return finish(start(args, stdinText));
    }

    // Runs the program on a pseudo terminal; each time the output so far
    // ends with a key of answers, its value is typed.
    RunResult runOnTerminal(const std::vector<std::string>& args,
                            std::map<std::string, std::string> answers) {
        std::vector<std::string> argStore{PICTORVA_CLI_PATH};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = environment();
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string cwd = work_.string();
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 30;

        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        RunResult r;
        if (pid < 0) {
            ADD_FAILURE() << "forkpty failed";
            return r;
        }
        const auto until = std::chrono::steady_clock::now() + 30s;
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;  // the program has gone and closed the terminal
                r.err.append(buf, static_cast<std::size_t>(n));
                for (auto it = answers.begin(); it != answers.end(); ++it) {
                    if (r.err.ends_with(it->first)) {
                        if (::write(master, it->second.data(), it->second.size()) < 0)
                            ADD_FAILURE() << "cannot type the answer";
                        answers.erase(it);
                        break;
                    }
                }
            }
        }
        // The terminal closes while the program exits, a moment before it has.
        int status = 0;
        const auto exitBy = std::chrono::steady_clock::now() + 10s;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > exitBy) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "pictorva-cli did not end in time";
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        ::close(master);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return r;
    }

    fs::path pictureRoot() const { return home_ / "Pictures" / "Pictorva"; }

    fs::path root_, home_, work_;
    std::string host_;
    int port_ = -1;
    nettest::LocalServer server_;
    std::map<std::string, std::string> pages_, content_;
    std::string notFoundPage_;  // the body of a 404, under m_
    // What other hosts serve, by "host:port/path" (under m_).
    std::map<std::string, std::string> others_;
    std::mutex m_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::string> authorizations_;  // "host:port/path" -> header, under m_
    std::atomic<int> pictureHits_{0};
    std::vector<std::string> searchQueries_;  // "word@pn", under m_
    std::atomic<int> pictureDelayMs_{0};
    void openGate() {
        {
            std::lock_guard lock(gateM_);
            gateOpen_ = true;
        }
        gateCv_.notify_all();
    }
    std::mutex gateM_;
    std::condition_variable gateCv_;
    bool gateOpen_ = false;  // under gateM_
    int runs_ = 0;
    std::string outPath_, errPath_;
    std::string locale_ = "en_US.UTF-8";
    std::vector<std::string> extraEnv_;  // "NAME=value" for the runs to come
};

// The six cells of every stdout line.
std::vector<std::vector<std::string>> rowsOf(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : splitOn(out, '\n')) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// How often a walk asks for an address: once (the picture that an a tag
// names is not read again as a page).
int timesRead(const std::string&) {
    return 1;
}

std::string lastLine(const std::string& text) {
    const std::vector<std::string> lines = splitOn(text, '\n');
    return lines.empty() ? std::string() : lines.back();
}

TEST_F(CliTest, SiteWalkSavesTheWantedPicturesIntoTheSiteFolder) {
    const std::string typed = host_ + "/";
    RunResult r = run({"site", typed});
    ASSERT_EQ(r.code, 0) << r.err;

    // JPG only by default: pictures 1 and 4 to 20; 4 comes from an a tag.
    std::set<std::string> expected{url("/img/1.jpg"), url("/img/4.jpg")};
    for (int n = 5; n <= 20; ++n) expected.insert(url("/img/" + std::to_string(n) + ".jpg"));

    const fs::path folder = pictureRoot() / pictorva::links::siteFolderNameOf(url("/"));
    std::set<std::string> addresses;
    const auto rows = rowsOf(r.out);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 6u) << r.out;
        EXPECT_EQ(row[0], std::to_string(i + 1));
        EXPECT_EQ(row[4], "已下载");
        EXPECT_EQ(row[3], "0.2 KB");
        EXPECT_EQ(fs::path(row[5]).parent_path(), folder);
        EXPECT_EQ(fs::path(row[5]).filename().string(), row[2]);
        const std::string path = row[1].substr(row[1].find('/', 7));
        EXPECT_EQ(readFile(row[5]), content_[path]) << row[1];
        addresses.insert(row[1]);
    }
    EXPECT_EQ(addresses, expected);
    EXPECT_EQ(folderContents(folder).size(), expected.size());
    EXPECT_EQ(lastLine(r.err).rfind("done: 4 pages analysed, 18 pictures saved, 0 failed, 0 "
                                    "skipped, ",
                                    0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("Search complete!"), std::string::npos);

    // The foreign site and the excluded link were never asked for; the
    // picture named by an a tag was also read as a page of the site.
    for (const auto& [key, count] : hits()) {
        EXPECT_EQ(key.rfind(host_, 0), 0u) << key;
        EXPECT_EQ(key.find(".zip"), std::string::npos) << key;
        EXPECT_EQ(count, timesRead(key)) << key;
    }

    // Remembered like a start from the window, queue file named as typed.
    store::Connection main;
    ASSERT_TRUE(
        store::openMainDatabase(main, (home_ / ".local/share/Morlen/Pictorva.mdb").string()));
    EXPECT_EQ(store::recentStartUrls(main), std::vector<std::string>{url("/")});
    const std::string queue = store::taskDatabasePathFor(
        (home_ / ".local/share/Pictorva/Setting/").string(), typed, "12.5");
    EXPECT_TRUE(fs::exists(queue)) << queue;

    // A second walk of the finished queue is no silent resume: it says the
    // walk is complete and fetches nothing.
    resetHits();
    r = run({"site", typed});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("the walk of " + typed + " is complete"), std::string::npos) << r.err;
    EXPECT_TRUE(hits().empty());
}

// An international host is fetched under any locale, typed or linked in
// either spelling: one site, one queue, files named in Unicode. Each site
// links the other, which is another site.
TEST_F(CliTest, InternationalHostsAreFetchedNamedAndKeptOnSite) {
    locale_ = "C";
    const std::string port = std::to_string(port_);
    struct Site {
        std::string ascii, unicode, typed, linked;
    };
    const Site sites[] = {
        {"xn--bcher-kva", "bücher", "xn--bcher-kva.localhost:" + port + "/",
         "BÜCHER.localhost:" + port},
        {"xn--fsqu00a", "例子", "http://例子.localhost:" + port, "xn--fsqu00a.localhost:" + port},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const Site& s = sites[i];
        const std::string other = sites[1 - i].unicode + ".localhost:" + port;
        const std::string host = s.ascii + ".localhost:" + port;
        std::lock_guard lock(m_);
        others_[host + "/"] = "<img src=\"http://" + s.linked + "/a.jpg\"><a href=\"http://" +
                              s.linked + "/next.html\">n</a><a href=\"http://" + other +
                              "/x.html\">x</a>";
        others_[host + "/next.html"] = "<img src=\"b.jpg\">";
        others_[host + "/a.jpg"] = pictureBytes("jpg", 1);
        others_[host + "/b.jpg"] = pictureBytes("jpg", 2);
    }
    for (const Site& s : sites) {
        SCOPED_TRACE(s.typed);
        resetHits();
        const RunResult r = run({"site", s.typed});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string host = s.ascii + ".localhost:" + port;
        const std::string name = s.unicode + "_localhost";
        const auto rows = rowsOf(r.out);
        ASSERT_EQ(rows.size(), 2u) << r.out;
        EXPECT_EQ(rows[0][1], "http://" + host + "/a.jpg");
        for (const auto& row : rows) {
            EXPECT_EQ(row[4], "已下载");
            EXPECT_EQ(fs::path(row[5]),
                      pictureRoot() / (name + ":" + port) /
                          (name + "_" + port + "__" + row[1].substr(row[1].rfind('/') + 1)));
        }
        EXPECT_EQ(hits(), (std::map<std::string, int>{{host + "/", 1},
                                                      {host + "/next.html", 1},
                                                      {host + "/a.jpg", 1},
                                                      {host + "/b.jpg", 1},
                                                      {host + "/robots.txt", 1}}));
        EXPECT_TRUE(fs::exists(home_ / ".local/share/Pictorva/Setting" /
                               (name + ":" + port + "_12.5.mdb")));
    }
    // Single pages typed in Unicode, read and listed.
    const std::string page = "http://bücher.localhost:" + port + "/next.html";
    RunResult r = run({"pages", page});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(pictureRoot() / "单页图片" / ("bücher_localhost_" + port + "__b.jpg")))
        << r.out;
    r = run({"pages", "--urls", page});
    EXPECT_EQ(r.out, page + "\thttp://xn--bcher-kva.localhost:" + port + "/b.jpg\n") << r.err;
}

TEST_F(CliTest, PagesTakeKindsSizeWindowFolderPatternAndStandardInput) {
    RunResult r = run(
        {"pages", "--kinds", "png,gif", "--size", "1-100", "--out", "sized", url("/sized.html")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0][1], url("/img/big.png"));
    EXPECT_EQ(rows[0][3], "2.93 KB");
    EXPECT_EQ(rows[0][4], "已下载");
    EXPECT_EQ(rows[1][1], url("/img/small.gif"));
    EXPECT_EQ(rows[1][3], "0.1 KB");
    EXPECT_EQ(rows[1][4], "跳过");
    // A relative folder is taken from the working folder, with its final "/".
    EXPECT_EQ(fs::path(rows[0][5]).parent_path(), work_ / "sized");
    EXPECT_EQ(folderContents(work_ / "sized").size(), 1u);
    EXPECT_EQ(lastLine(r.err).rfind("done: 1 pages analysed, 1 pictures saved, 0 failed, 1 "
                                    "skipped",
                                    0),
              0u)
        << r.err;

    // Addresses from a pattern, a file and standard input, blank lines and
    // surrounding blanks ignored.
    std::ofstream(work_ / "pages.txt", std::ios::binary)
        << "\r\n  " << url("/p2.html") << " \r\n\n";
    r = run({"pages", "-q", "--out", root_.string() + "/list", "--pattern",
             "http://" + host_ + "/p(*).html", "--range", "1-1", "--file", "pages.txt", "-"},
            host_ + "/p3.html\r\n\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // --quiet
    EXPECT_EQ(rowsOf(r.out).size(), 16u) << r.out;
    EXPECT_EQ(folderContents(root_ / "list").size(), 16u);
    for (const char* page : {"/p1.html", "/p2.html", "/p3.html"})
        EXPECT_EQ(hits()[host_ + page], 1) << page;

    // Range texts are read as the batch window reads them: 1.9 is 1, a text
    // without a number is 0, and the run counts down to it.
    r = run({"pages", "--out", root_.string() + "/range", "--pattern",
             "http://" + host_ + "/p(*).html", "--range", "1.9-none"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(rowsOf(r.out).size(), 5u) << r.out;  // /p1.html; /p0.html is missing
    EXPECT_EQ(lastLine(r.err).rfind("done: 2 pages analysed, 5 pictures saved", 0), 0u) << r.err;
    EXPECT_EQ(hits().count(host_ + "/p0.html"), 1u);
}

// A reader that goes away (| head) stops the task like Ctrl-C instead of
// killing the program part-way through a picture.
TEST_F(CliTest, ClosedStandardOutputStopsTheTaskCleanly) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    const fs::path folder = root_ / "piped";
    // Longer than the program waits between flushes of its rows, so the first
    // finished row is written while the task still runs.
    pictureDelayMs_ = 150;
    const pid_t pid = start(
        {"pages", "--out", folder.string(), url("/p1.html"), url("/p2.html"), url("/p3.html")}, "",
        -1, fds[1]);
    ::close(fds[1]);
    RunResult r = finish(pid);
    EXPECT_EQ(r.code, 128 + SIGPIPE) << r.err;
    EXPECT_EQ(lastLine(r.err).rfind("interrupted: ", 0), 0u) << r.err;
    const auto saved = folderContents(folder);
    EXPECT_GE(saved.size(), 1u);
    EXPECT_LT(saved.size(), 16u);
    for (const auto& [name, bytes] : saved) {
        EXPECT_EQ(name.find("pictorva-part"), std::string::npos) << name;
        const std::string served = "/img/" + name.substr(name.rfind('_') + 1);
        ASSERT_EQ(content_.count(served), 1u) << name;
        EXPECT_EQ(bytes, content_.at(served)) << name;
    }
}

// Into a pipe, a finished row reaches the reader while the run goes on: the
// second picture is held until the first row has been read.
TEST_F(CliTest, RowReachesPipeReaderWhileRunGoesOn) {
    content_["/held/2.jpg"] = pictureBytes("jpg", 2);
    pages_["/held.html"] = "<img src=\"/img/1.jpg\"><img src=\"/held/2.jpg\">";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid =
        start({"pages", "--jobs", "1", "--out", (root_ / "held").string(), url("/held.html")}, "",
              -1, fds[1]);
    ::close(fds[1]);
    // Reads until `until` holds or the pipe ends; a bounded wait per read.
    std::string out;
    auto readUntil = [&](auto until) {
        while (!until()) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) return until();
            out.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    };
    const bool firstRow = readUntil([&] { return out.find('\n') != std::string::npos; });
    openGate();
    EXPECT_TRUE(firstRow) << out;
    EXPECT_NE(out.substr(0, out.find('\n')).find("/img/1.jpg"), std::string::npos) << out;
    readUntil([] { return false; });
    ::close(fds[0]);
    const RunResult r = finish(pid);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(rowsOf(out).size(), 2u) << out;
}

// Nothing has started while the addresses are read from standard input, so
// Ctrl-C ends the program at once instead of waiting for the end of input.
TEST_F(CliTest, InterruptWhileReadingStandardInputEndsAtOnce) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = start({"pages", "-"}, "", fds[0], -1);
    ::close(fds[0]);
    // The main database is created after the signals are taken over.
    const fs::path mainDb = home_ / ".local/share/Morlen/Pictorva.mdb";
    for (int i = 0; i < 2000 && !fs::exists(mainDb); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(mainDb));
    ::kill(pid, SIGINT);
    RunResult r = finish(pid);
    ::close(fds[1]);
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(pictureHits_.load(), 0);
}

TEST_F(CliTest, UsageErrorsHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string inErr, inOut;
    };
    const std::vector<Case> cases = {
        {{"site"}, 2, "pictorva-cli: site: missing URL", ""},
        {{"site", "a.b", "--kinds", "bmp"}, 2, "unknown picture kind 'bmp'", ""},
        {{"pages", "--file", "missing.txt"}, 2, "cannot read --file 'missing.txt'", ""},
        {{"pages", "-"}, 2, "the address list is empty", ""},
        {{"site", "ftp://files.example/a/"},
         2,
         "ftp://files.example/a/: Only http and https addresses can be downloaded\n",
         ""},
        {{"pages", "http://a.example/", "FTP://b.example/x"},
         2,
         "FTP://b.example/x: Only http and https addresses can be downloaded\n",
         ""},
        {{"pages", "http://a.example/", "--cookies", (root_ / "none.txt").string()},
         2,
         "cannot read the cookie file",
         ""},
        {{"pages", "http://a.example/", "--cookies", root_.string()},
         2,
         "cannot read the cookie file",
         ""},
        {{"site", "javascript:alert(1)"}, 2, "javascript:alert(1): Only http and https", ""},
        {{"site", "data:image/png;base64,AA"}, 2, "Only http and https", ""},
        {{"pages", "mailto:me@a.example"}, 2, "mailto:me@a.example: Only http and https", ""},
        {{"--version"}, 0, "", "pictorva-cli " PICTORVA_VERSION "\n"},
        {{"--help"}, 0, "", "130"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        if (c.code == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(CliTest, SearchSavesEveryAddressOfEveryResultPage) {
    fs::create_directories(home_ / ".local/share/Morlen");
    std::ofstream(home_ / ".local/share/Morlen/Duzerizoza.p")
        << "[Pictorva]\nImageSearchHost=" << host_ << "\n";
    RunResult r = run({"search", "two words", "--depth", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    {
        std::lock_guard lock(m_);
        EXPECT_EQ(searchQueries_, (std::vector<std::string>{"two words@0", "two words@15"}));
    }
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    const fs::path folder = pictureRoot() / "twowords";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(rows[i][1], url(i % 2 ? "/img/7.jpg" : "/img/5.jpg"));
        EXPECT_EQ(fs::path(rows[i][2]).parent_path(), folder);
        EXPECT_EQ(rows[i][4], "OK");
    }
    EXPECT_EQ(folderContents(folder).size(), 2u);
    EXPECT_EQ(lastLine(r.err).rfind("done: ", 0), 0u) << r.err;
}

// On a terminal the walk asks before it throws a site's queue away, and the
// status is one line rewritten in place.
TEST_F(CliTest, TerminalAsksTheResumeQuestionAndRewritesTheStatusLine) {
    const std::string typed = host_ + "/";
    ASSERT_EQ(run({"site", typed, "--out", (root_ / "first").string()}).code, 0);
    markLastPagePending(typed);
    const std::string question = "resume? [Y/n] ";

    resetHits();
    RunResult r =
        runOnTerminal({"site", typed, "--out", (root_ / "again").string()}, {{question, "n\n"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(question), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\x1b[K"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("done: 4 pages analysed, 18 pictures saved"), std::string::npos) << r.err;
    EXPECT_EQ(folderContents(root_ / "again").size(), 18u);

    // Enter keeps an unfinished queue: only its pending page is read.
    markLastPagePending(typed);
    resetHits();
    r = runOnTerminal({"site", typed, "--out", (root_ / "again").string()}, {{question, "\n"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("done: 1 pages analysed"), std::string::npos) << r.err;
    // Asked in Chinese, 是 keeps it too.
    locale_ = "zh_CN.UTF-8";
    markLastPagePending(typed);
    r = runOnTerminal({"site", typed, "--out", (root_ / "again").string()},
                      {{"是否续传? [Y/n] ", "是\n"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("完成: 已分析网页 1 个"), std::string::npos) << r.err;
    // A finished walk asks nothing: it is complete.
    resetHits();
    r = runOnTerminal({"site", typed, "--out", (root_ / "again").string()}, {});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(typed + " 已全部分析"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("是否续传"), std::string::npos) << r.err;
    EXPECT_TRUE(hits().empty());
}

// The walk remembers its pictures: --resume fetches the failed ones first
// (a 404 the site then mends gets saved) and the exit code counts what is
// still missing; a finished walk is walked again only by --restart, which
// then fetches nothing but the new picture, its files on disk given as rows.
TEST_F(CliTest, ResumeFetchesFailedPicturesAndRestartOnlyWhatIsNew) {
    const std::string typed = host_ + "/";
    const std::string out = (root_ / "w").string();
    addPage("/", "<img src=\"/m/a.jpg\"><img src=\"/m/b.jpg\"><img src=\"/m/c.jpg\">");
    putPicture("/m/a.jpg", pictureBytes("jpg", 1));
    const std::vector<std::string> args = {"site", typed, "--retries", "0", "--out", out};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    RunResult r = run(args);
    EXPECT_EQ(r.code, 3) << r.err;

    putPicture("/m/b.jpg", pictureBytes("jpg", 2));
    resetHits();
    r = run(with({"--resume"}));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(lastLine(r.err).find("1 pictures saved, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(hits(),
              (std::map<std::string, int>{
                  {host_ + "/m/b.jpg", 1}, {host_ + "/m/c.jpg", 1}, {host_ + "/robots.txt", 1}}));

    putPicture("/m/c.jpg", pictureBytes("jpg", 3));
    r = run(with({"--resume"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(folderContents(out).size(), 3u);
    r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("is complete"), std::string::npos) << r.err;

    addPage("/",
            "<img src=\"/m/a.jpg\"><img src=\"/m/b.jpg\"><img src=\"/m/c.jpg\">"
            "<img src=\"/m/d.jpg\">");
    putPicture("/m/d.jpg", pictureBytes("jpg", 4));
    resetHits();
    r = run(with({"--restart"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(hits(), (std::map<std::string, int>{
                          {host_ + "/", 1}, {host_ + "/m/d.jpg", 1}, {host_ + "/robots.txt", 1}}));
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 6u);
        EXPECT_EQ(rows[i][4], "跳过");
        EXPECT_TRUE(fs::is_regular_file(rows[i][5])) << rows[i][5];
    }
    EXPECT_EQ(rows[3][1], url("/m/d.jpg"));
    EXPECT_EQ(rows[3][4], "已下载");

    // The same manifest as JSON: a file on disk is a skip "on disk".
    r = run(with({"--restart", "--json"}));
    const std::vector<std::string> lines = splitOn(r.out, '\n');
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_NE(lines[0].find("\"state\":\"skipped\",\"reason\":\"on disk\""), std::string::npos)
        << lines[0];
}

// Two addresses of one file name keep their own files when the walk is
// begun again and meets them in the other order.
TEST_F(CliTest, RestartKeepsEachPictureItsName) {
    const std::string typed = host_ + "/";
    const std::string out = (root_ / "w").string();
    // "a_b/p.jpg" and "a/b/p.jpg" give one local name.
    putPicture("/a_b/p.jpg", pictureBytes("jpg", 1));
    putPicture("/a/b/p.jpg", pictureBytes("jpg", 2));
    addPage("/", "<img src=\"/a_b/p.jpg\"><img src=\"/a/b/p.jpg\">");
    const std::vector<std::string> args = {"site", typed, "-j", "1", "--out", out, "--restart"};
    RunResult r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(folderContents(out).size(), 2u);

    addPage("/", "<img src=\"/a/b/p.jpg\"><img src=\"/a_b/p.jpg\">");
    r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(folderContents(out).size(), 2u);
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 6u);
        SCOPED_TRACE(row[1]);
        EXPECT_EQ(row[4], "跳过");
        const int n = row[1] == url("/a_b/p.jpg") ? 1 : 2;
        std::ifstream in(row[5], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pictureBytes("jpg", n));
    }
}

// A resume into another folder than the walk's would split its pictures in
// two: refused, naming the walk's folder.
TEST_F(CliTest, ResumeIntoAnotherFolderIsRefused) {
    const std::string typed = host_ + "/";
    ASSERT_EQ(run({"site", typed, "--out", (root_ / "one").string()}).code, 0);
    markLastPagePending(typed);
    resetHits();
    RunResult r = run({"site", typed, "--resume", "--out", (root_ / "two").string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find((root_ / "one").string() + "/"), std::string::npos) << r.err;
    EXPECT_TRUE(hits().empty());
    EXPECT_FALSE(fs::exists(root_ / "two"));
    // Into its own folder it resumes.
    r = run({"site", typed, "--resume", "--out", (root_ / "one").string()});
    EXPECT_EQ(r.code, 0) << r.err;
}

// The dry run lists what a walk would fetch, as pages --urls does, and
// changes nothing: no queue file or folder made, an earlier queue and its
// folder left byte for byte.
TEST_F(CliTest, DryRunListsWhatAWalkWouldFetchAndChangesNothing) {
    const std::string typed = host_ + "/";
    const std::string queue = store::taskDatabasePathFor(
        (home_ / ".local/share/Pictorva/Setting/").string(), typed, "12.5");
    const fs::path folder = pictureRoot() / pictorva::links::siteFolderNameOf(url("/"));
    std::set<std::string> expected{url("/img/1.jpg"), url("/img/4.jpg")};
    for (int n = 5; n <= 20; ++n) expected.insert(url("/img/" + std::to_string(n) + ".jpg"));

    RunResult r = run({"site", typed, "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> listed;
    for (const auto& row : rowsOf(r.out)) {
        ASSERT_EQ(row.size(), 2u) << r.out;
        EXPECT_EQ(row[0].rfind(url("/"), 0), 0u) << row[0];
        EXPECT_TRUE(listed.insert(row[1]).second) << row[1];
    }
    EXPECT_EQ(listed, expected);
    for (const auto& [key, count] : hits()) EXPECT_EQ(key.find("/img/"), std::string::npos) << key;
    EXPECT_FALSE(fs::exists(queue));
    EXPECT_FALSE(fs::exists(folder));

    // A walk cut short by its page limit leaves a queue with pages pending.
    ASSERT_EQ(run({"site", typed, "--max-pages", "1"}).code, 0);
    const std::string queueBytes = readFile(queue);
    const auto files = folderContents(folder);
    EXPECT_EQ(files.size(), 2u);
    resetHits();
    r = run({"site", typed, "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(rowsOf(r.out).size(), expected.size());
    EXPECT_EQ(readFile(queue), queueBytes);
    EXPECT_EQ(folderContents(folder), files);
    EXPECT_EQ(pictureHits_, 0);
}

// Several starts: those of one site share its queue, each at depth 0;
// another site is walked after, into its own folder and queue.
TEST_F(CliTest, SeveralStartsShareTheirSitesQueueAndOtherSitesWalkInTurn) {
    const std::string other = "other.localhost:" + std::to_string(port_);
    {
        std::lock_guard lock(m_);
        others_[other + "/"] = "<img src=\"/o.jpg\"><a href=\"/more.html\">more</a>";
        others_[other + "/o.jpg"] = pictureBytes("jpg", 40);
    }
    RunResult r =
        run({"site", "-l", "0", url("/p3.html"), "http://" + other + "/", url("/p2.html")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> read;
    for (const auto& [key, count] : hits())
        if (!key.ends_with("/robots.txt")) read.insert(key);
    std::set<std::string> expected{host_ + "/p3.html", host_ + "/p2.html", other + "/",
                                   other + "/o.jpg"};
    for (int n = 10; n <= 20; ++n) expected.insert(host_ + "/img/" + std::to_string(n) + ".jpg");
    EXPECT_EQ(read, expected);
    const std::string settingFolder = (home_ / ".local/share/Pictorva/Setting/").string();
    EXPECT_EQ(
        sitetest::queueRows(store::taskDatabasePathFor(settingFolder, url("/p3.html"), "12.5")),
        (std::vector<std::pair<std::string, int>>{{url("/p3.html"), 1}, {url("/p2.html"), 1}}));
    EXPECT_EQ(sitetest::queueRows(store::taskDatabasePathFor(settingFolder, other, "12.5")),
              (std::vector<std::pair<std::string, int>>{{"http://" + other + "/", 1}}));
    EXPECT_EQ(folderContents(pictureRoot() / pictorva::links::siteFolderNameOf(url("/"))).size(),
              11u);
    EXPECT_EQ(folderContents(pictureRoot() / pictorva::links::siteFolderNameOf(other)).size(), 1u);
    EXPECT_EQ(lastLine(r.err).rfind("done: 3 pages analysed, 12 pictures saved", 0), 0u) << r.err;
    // The rows are numbered on from one site to the next.
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 12u) << r.out;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(i + 1));
}

// The settings file's keys scope the walk; the command line's options win.
TEST_F(CliTest, SettingsKeysScopeTheWalkAndOptionsWin) {
    fs::create_directories(home_ / ".local/share/Morlen");
    std::ofstream(home_ / ".local/share/Morlen/Duzerizoza.p")
        << "[Pictorva]\nMaxDepth=1\nRejectRegex=/p2\\.html|/img/1\\.jpg\n";
    RunResult r = run({"site", host_ + "/", "--out", (root_ / "a").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(hits().count(host_ + "/p2.html"), 0u);
    EXPECT_EQ(hits().count(host_ + "/p3.html"), 0u);
    EXPECT_EQ(hits().count(host_ + "/img/1.jpg"), 0u);
    EXPECT_EQ(hits().count(host_ + "/p1.html"), 1u);

    resetHits();
    r = run({"site", host_ + "/", "--restart", "--depth", "inf", "--reject-regex", "/p1", "--out",
             (root_ / "b").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(hits().count(host_ + "/p1.html"), 0u);
    EXPECT_EQ(hits().count(host_ + "/p2.html"), 1u);
    EXPECT_EQ(hits().count(host_ + "/img/1.jpg"), 1u);

    // A pattern that is none, in the file or on the command line, is a usage error.
    std::ofstream(home_ / ".local/share/Morlen/Duzerizoza.p") << "[Pictorva]\nAcceptRegex=(\n";
    resetHits();
    r = run({"site", host_ + "/", "--restart"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("("), std::string::npos) << r.err;
    r = run({"site", host_ + "/", "--reject-regex", "a[b"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("--reject-regex needs a regular expression; 'a[b' is none"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(hits().empty());
}

// With standard error in a file nobody would see the question: the walk
// resumes as it does without a terminal.
TEST_F(CliTest, NoQuestionWhenStandardErrorIsNoTerminal) {
    const std::string typed = host_ + "/";
    ASSERT_EQ(run({"site", typed, "--out", (root_ / "first").string()}).code, 0);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    resetHits();
    const pid_t pid = start({"site", typed, "--out", (root_ / "first").string()}, "", slave, -1);
    ::close(slave);
    RunResult r = finish(pid);
    ::close(master);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("resume?"), std::string::npos) << r.err;
    EXPECT_TRUE(hits().empty());
}

// Ctrl-C part-way, then --resume: the files of an uninterrupted walk, and no
// saved picture fetched twice.
TEST_F(CliTest, InterruptedWalkResumesToTheSameFiles) {
    const std::string typed = host_ + "/";
    RunResult ref = run({"site", typed, "--out", (root_ / "whole").string()});
    ASSERT_EQ(ref.code, 0) << ref.err;
    const auto whole = folderContents(root_ / "whole");
    ASSERT_EQ(whole.size(), 18u);

    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [sig, code] : signals) {
        SCOPED_TRACE(sig);
        const fs::path folder = root_ / ("part" + std::to_string(sig));
        resetHits();
        pictureDelayMs_ = 40;
        const pid_t pid = start({"site", typed, "--restart", "--out", folder.string()});
        for (int i = 0; i < 1000 && pictureHits_ < 5; ++i) std::this_thread::sleep_for(5ms);
        ::kill(pid, sig);
        RunResult r = finish(pid);
        pictureDelayMs_ = 0;
        ASSERT_EQ(r.code, code) << r.err;
        EXPECT_EQ(lastLine(r.err).rfind("interrupted: ", 0), 0u) << r.err;
        // The pictures the stop cut short are neither rows nor failures.
        for (const auto& row : rowsOf(r.out)) EXPECT_NE(row[4], "下载失败") << row[1];
        EXPECT_NE(lastLine(r.err).find(", 0 failed,"), std::string::npos) << r.err;
        const auto part = folderContents(folder);
        // The pictures under way when the signal came (4 at once by default)
        // are abandoned, not saved.
        EXPECT_GE(part.size(), 1u);
        EXPECT_LT(part.size(), whole.size());
        // Every file is whole; no temporary file is left behind.
        for (const auto& [name, bytes] : part) EXPECT_EQ(bytes, whole.at(name)) << name;

        r = run({"site", typed, "--resume", "--out", folder.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(folderContents(folder), whole);
        // A saved picture is never fetched again; only those the stop cut
        // short are asked for twice.
        int again = 0;
        for (const auto& [key, count] : hits()) {
            if (key.find("/img/") != std::string::npos) {
                EXPECT_LE(count, timesRead(key) + 1) << key;
                again += count - timesRead(key);
            }
        }
        EXPECT_LE(again, 4);
    }
}

// A kill gives the program no chance to tidy up: at any moment, with eight
// pictures under way, the next --resume still ends with the same files and
// nothing half-written. The moments come from a seed, given on failure.
TEST_F(CliTest, KilledAtRandomMomentsWithEightJobsResumesToTheSameFiles) {
    const std::string typed = host_ + "/";
    // The reference walk keeps its queue in a home of its own: a kill in round
    // 0 can land before --restart has rewritten the queue, and round 1 would
    // then resume the reference walk's finished one.
    const fs::path home = home_;
    home_ = root_ / "reference-home";
    fs::create_directories(home_);
    RunResult ref = run({"site", typed, "--out", (root_ / "whole").string()});
    home_ = home;
    ASSERT_EQ(ref.code, 0) << ref.err;
    const auto whole = folderContents(root_ / "whole");
    ASSERT_EQ(whole.size(), 18u);

    const unsigned seed = static_cast<unsigned>(::getpid());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    const fs::path folder = root_ / "killed";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        resetHits();
        pictureDelayMs_ = 5 + std::rand() % 30;
        const int after = std::rand() % 16;  // picture requests before the kill
        const pid_t pid = start({"site", typed, round == 0 ? "--restart" : "--resume", "-j", "8",
                                 "--out", folder.string()});
        for (int i = 0; i < 1000 && pictureHits_ < after; ++i) std::this_thread::sleep_for(2ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 20));
        ::kill(pid, SIGKILL);
        finish(pid);
        pictureDelayMs_ = 0;
        // What is there is whole, and nothing else is.
        for (const auto& [name, bytes] : folderContents(folder)) {
            ASSERT_EQ(whole.count(name), 1u) << name;
            EXPECT_EQ(bytes, whole.at(name)) << name;
        }
    }
    RunResult r = run({"site", typed, "--resume", "-j", "8", "--out", folder.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(folderContents(folder), whole);
}

// True once the process holds a file open in the folder: a picture under
// way is on disk (unnamed) and not in memory.
bool holdsFileIn(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(folder.string() + "/")) return true;
    }
    return false;
}

// Killed or interrupted while pictures stream into their files, the program
// leaves no part of them behind.
TEST_F(CliTest, PicturesCutShortMidStreamLeaveNoFile) {
    addPage("/endless.html", "<img src=\"/endless/1.jpg\"><img src=\"/endless/2.jpg\">");
    const std::pair<int, int> signals[] = {{SIGKILL, 1000 + SIGKILL}, {SIGINT, 130}};
    for (const auto& [sig, code] : signals) {
        SCOPED_TRACE(sig);
        const fs::path folder = root_ / ("endless" + std::to_string(sig));
        const pid_t pid =
            start({"pages", "-j", "2", "--out", folder.string(), url("/endless.html")});
        bool streaming = false;
        for (int i = 0; i < 2000 && !streaming; ++i) {
            streaming = holdsFileIn(pid, folder);
            if (!streaming) std::this_thread::sleep_for(5ms);
        }
        ::kill(pid, sig);
        const RunResult r = finish(pid);
        ASSERT_TRUE(streaming) << r.err;
        EXPECT_EQ(r.code, code) << r.err;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(folderContents(folder).empty());
    }
}

// --urls reads the pages as the task would: with the run's headers (and
// cookies, proxy, user agent), fetching no picture.
TEST_F(CliTest, UrlsReadsThePagesWithTheRunsRequestOptions) {
    addPage("/members.html", "<img src=\"/img/1.jpg\"><img src=\"/img/big.png\">");
    RunResult r = run({"pages", "--urls", url("/members.html"), "--header", "X-Token: 7"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, url("/members.html") + "\t" + url("/img/1.jpg") + "\n");
    r = run({"pages", "--urls", url("/members.html")});
    EXPECT_EQ(r.out, "");
    for (const auto& [key, count] : hits()) EXPECT_EQ(key.find("/img/"), std::string::npos) << key;
}

// A listing names a picture as the page wrote it, fragment and all; the
// picture is one, fetched once without it, and its row and file have none.
TEST_F(CliTest, ListedAddressesKeepTheirFragmentWhileRowsAndFilesDoNot) {
    const std::string other = "frag.localhost:" + std::to_string(port_);
    const std::string page = "http://" + other + "/";
    {
        std::lock_guard lock(m_);
        others_[other + "/"] =
            "<meta property=\"og:image\" content=\"/a.jpg#keepProtocol\">"
            "<img src=\"/a.jpg\"><img src=\"a.jpg#other\"><img "
            "src=\"/b.jpg?w=300&amp;#038;ssl=1\">";
        others_[other + "/a.jpg"] = pictureBytes("jpg", 50);
        others_[other + "/b.jpg"] = pictureBytes("jpg", 51);
    }
    const std::string listed = page + "\t" + page + "a.jpg#keepProtocol\n" + page + "\t" + page +
                               "b.jpg?w=300&#038;ssl=1\n";
    RunResult r = run({"pages", "--urls", page});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, listed);
    r = run({"site", page, "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, listed);

    resetHits();
    r = run({"pages", page, "--out", (root_ / "frag").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0][1], page + "a.jpg");
    EXPECT_EQ(rows[1][1], page + "b.jpg?w=300&");
    for (const auto& row : rows) {
        EXPECT_EQ(row[2].find('#'), std::string::npos) << row[2];
        EXPECT_TRUE(fs::exists(row[5])) << row[5];
    }
    EXPECT_EQ(hits(), (std::map<std::string, int>{
                          {other + "/", 1}, {other + "/a.jpg", 1}, {other + "/b.jpg", 1}}));
}

// A GBK page's query in GBK: the address is asked for in the page's bytes,
// and the row and the JSON line stay UTF-8 and name the file on disk.
TEST_F(CliTest, GbkQueriesGiveUtf8RowsThatNameTheFile) {
    addPage("/gbk.html", "<meta charset=gbk><img src=\"/img/1.jpg?w=\xB4\xCA\">");
    const std::string address = url("/img/1.jpg?w=%B4%CA");
    const auto isUtf8 = [](const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            const std::size_t n = c < 0x80                ? 1
                                  : c >= 0xC2 && c < 0xE0 ? 2
                                  : c >= 0xE0 && c < 0xF0 ? 3
                                  : c >= 0xF0 && c < 0xF5 ? 4
                                                          : 0;
            if (n == 0 || i + n > s.size()) return false;
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += n - 1;
        }
        return true;
    };

    RunResult r = run({"pages", url("/gbk.html"), "--out", (root_ / "tsv").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(isUtf8(r.out)) << r.out;
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 1u) << r.out;
    EXPECT_EQ(rows[0][1], address);
    EXPECT_NE(rows[0][2].find("1_w=%B4%CA.jpg"), std::string::npos) << rows[0][2];
    EXPECT_EQ(readFile(rows[0][5]), pictureBytes("jpg", 1));

    r = run({"--json", "pages", url("/gbk.html"), "--out", (root_ / "json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(isUtf8(r.out)) << r.out;
    const fs::path saved = root_ / "json" / rows[0][2];
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_NE(r.out.find("\"path\":\"" + saved.string() + "\""), std::string::npos) << r.out;
}

// pages --urls takes nothing from a page that answers with an error, even
// one with pictures and links of its own.
TEST_F(CliTest, UrlsTakeNothingFromAnErrorPage) {
    {
        std::lock_guard lock(m_);
        notFoundPage_ = "<img src=\"/img/1.jpg\"><a href=\"/img/4.jpg\">x</a>";
    }
    RunResult r = run({"pages", "--urls", url("/no-such.html"), url("/sized.html")});
    EXPECT_EQ(r.out, url("/sized.html") + "\t" + url("/img/1.jpg") + "\n");
}

// A queue another program holds locked cannot take the walk's changes: the
// walk stops instead of reading the same page for ever.
TEST_F(CliTest, UnwritableQueueStopsWithExitCodeOne) {
    const std::string typed = host_ + "/";
    // First run creates the folders and the queue file.
    ASSERT_EQ(run({"site", typed, "--kinds", "gif", "--out", (root_ / "a").string()}).code, 0);
    const std::string queue = store::taskDatabasePathFor(
        (home_ / ".local/share/Pictorva/Setting/").string(), typed, "12.5");
    ASSERT_TRUE(store::writeTaskTemplate(queue));
    {
        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, queue));
        ASSERT_TRUE(store::seedQueue(c, url("/")));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(queue.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    RunResult r =
        run({"site", typed, "--resume", "--kinds", "gif", "--out", (root_ / "b").string()});
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("The task database cannot be written: stopped"), std::string::npos)
        << r.err;
    // The queue could not even be counted: no page was taken up.
    EXPECT_EQ(lastLine(r.err).rfind("stopped: 0 pages analysed", 0), 0u) << r.err;
}

// What the exit code and the rows say when things fail: 3 when some
// pictures failed, 4 when no page could be read at all; column 6 names only
// files that exist, and every skip is counted with its reason.
TEST_F(CliTest, ExitCodesRowsAndSkipsTellWhatHappened) {
    addPage("/broken.html", "<img src=\"/img/1.jpg\"><img src=\"/img/missing.jpg\">");
    RunResult r =
        run({"pages", url("/broken.html"), "--retries", "0", "--out", (root_ / "a").string()});
    EXPECT_EQ(r.code, 3) << r.err;
    const auto rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0][4], "已下载");
    EXPECT_TRUE(fs::exists(rows[0][5]));
    EXPECT_EQ(rows[1][4], "下载失败");
    EXPECT_EQ(rows[1][5], "");
    EXPECT_EQ(
        lastLine(r.err).rfind("done: 1 pages analysed, 1 pictures saved, 1 failed, 0 skipped", 0),
        0u)
        << r.err;

    // The same page again: the saved picture is a skip of its own, counted.
    r = run({"pages", url("/broken.html"), "--retries", "0", "--out", (root_ / "a").string()});
    EXPECT_NE(lastLine(r.err).find("1 skipped (1 on disk"), std::string::npos) << r.err;

    // No page answers: exit 4, with the page and the reason.
    r = run(
        {"pages", url("/nothing-here.html"), "--retries", "0", "--out", (root_ / "b").string()});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("pictorva-cli: " + url("/nothing-here.html") + ": HTTP 404"),
              std::string::npos)
        << r.err;
    r = run({"site", "http://127.0.0.1:1/", "--retries", "0", "--out", (root_ / "c").string()});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(lastLine(r.err).rfind("failed: ", 0), 0u) << r.err;
}

// Help, errors, status and summary follow LANG; the rows keep their Chinese
// states (scripts read them) and --json its English ones.
TEST_F(CliTest, TextsFollowTheLocaleRowsKeepTheirStates) {
    struct Case {
        const char* lang;
        const char* helpStart;
        const char* error;
        const char* status;
        const char* summaryStart;
        const char* schemeError;  // the task windows' text
    } cases[] = {
        {"en_US.UTF-8", "Usage: pictorva-cli [--quiet] COMMAND [OPTIONS]\n",
         "pictorva-cli: site: missing URL\nTry 'pictorva-cli --help'.\n", "Task complete!",
         "done: 1 pages analysed, 1 pictures saved, 0 failed, 0 skipped, ",
         "pictorva-cli: ftp://a.example/: Only http and https addresses can be downloaded\n"},
        {"zh_CN.UTF-8", "用法: pictorva-cli [--quiet] 命令 [选项]\n",
         "pictorva-cli: site: 缺少网址 URL\n用法见 'pictorva-cli --help'。\n", "任务完成!",
         "完成: 已分析网页 1 个，已下载图片 1 个，失败 0 个，跳过 0 个，用时 ",
         "pictorva-cli: ftp://a.example/: 只能下载 http 或 https 网址\n"},
    };
    addPage("/one.html", "<img src=\"/img/1.jpg\">");
    std::set<std::string> options[2];
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.lang);
        locale_ = c.lang;
        RunResult r = run({"--help"});
        EXPECT_EQ(r.out.rfind(c.helpStart, 0), 0u) << r.out;
        // Both languages name the same options.
        for (std::size_t at = r.out.find("--"); at != std::string::npos;
             at = r.out.find("--", at + 2)) {
            const std::size_t end = r.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            options[i].insert(r.out.substr(at, end - at));
        }

        r = run({"site"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.error);
        r = run({"site", "ftp://a.example/"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.schemeError);

        const std::string folder = (root_ / c.lang).string();
        r = run({"pages", url("/one.html"), "--out", folder});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto rows = rowsOf(r.out);
        ASSERT_EQ(rows.size(), 1u) << r.out;
        EXPECT_EQ(rows[0][4], "已下载");
        EXPECT_NE(r.err.find(c.status), std::string::npos) << r.err;
        EXPECT_EQ(lastLine(r.err).rfind(c.summaryStart, 0), 0u) << r.err;

        r = run({"--json", "pages", url("/one.html"), "--out", folder + "-json"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("\"state\":\"saved\",\"reason\":\"\"}"), std::string::npos) << r.out;
    }
    EXPECT_EQ(options[0], options[1]);
    EXPECT_GT(options[0].size(), 20u);
}

}  // namespace

namespace {

// A walk over TLS: the site's certificate comes from a test CA, trusted by
// each of the ways a user has, refused without any of them, or not checked.
TEST_F(CliTest, TlsWalkTrustsTheChosenCaOrSaysWhyNot) {
    nettest::TestPki pki;
    ASSERT_TRUE(nettest::makeTestPki(root_.string(), pki));
    nettest::LocalServer tls(pki.good.cert, pki.good.key);
    tls.routes().Get("/.*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/")
            res.set_content("<img src=/1.jpg><a href=/p.html>p</a>", "text/html");
        else if (req.path == "/p.html")
            res.set_content("<img src=/2.jpg>", "text/html");
        else
            res.set_content(pictureBytes("jpg", req.path[1] - '0'), "image/jpeg");
    });
    ASSERT_TRUE(tls.start());
    const fs::path settings = home_ / ".local/share/Morlen/Duzerizoza.p";
    const std::string warning = "warning: server certificates are not checked";

    struct Case {
        const char* how;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string settingsLines;
        int code;
        bool warned;
    };
    const Case cases[] = {
        {"--ca-certificate", {"--ca-certificate", pki.caFile}, {}, "", 0, false},
        {"SSL_CERT_FILE", {}, {"SSL_CERT_FILE=" + pki.caFile}, "", 0, false},
        {"CURL_CA_BUNDLE", {}, {"CURL_CA_BUNDLE=" + pki.caFile}, "", 0, false},
        {"CaCertificate", {}, {}, "CaCertificate=" + pki.caFile + "\n", 0, false},
        {"nothing", {}, {}, "", 4, false},
        {"-k", {"-k"}, {}, "", 0, true},
        {"CheckCertificate", {}, {}, "CheckCertificate=0\n", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        extraEnv_ = c.env;
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << "[Pictorva]\n" << c.settingsLines;
        const fs::path out = root_ / ("tls" + std::to_string(++n));
        std::vector<std::string> args = {"site", tls.url("/"), "--restart", "--retries",
                                         "0",    "--out",      out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warned) << r.err;
        if (c.code == 0) {
            EXPECT_EQ(folderContents(out).size(), 2u) << r.err;
        } else {
            EXPECT_NE(r.err.find(tls.url("/") + ": certificate of an unknown issuer"),
                      std::string::npos)
                << r.err;
        }
    }
    extraEnv_.clear();

    // A CA file that cannot be read is a usage error; the reason is told in
    // the locale's language.
    std::ofstream(settings) << "[Pictorva]\n";
    RunResult r = run({"site", tls.url("/"), "--ca-certificate", (root_ / "none.pem").string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("none.pem: cannot read the CA certificate file"), std::string::npos)
        << r.err;
    locale_ = "zh_CN.UTF-8";
    r = run({"pages", tls.url("/"), "--retries", "0", "--out", (root_ / "zh").string()});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find(tls.url("/") + ": 证书的签发者不受信任"), std::string::npos) << r.err;
}

// Credentials from --user/--password, the address, --ask-password or
// ~/.netrc reach the start host only, and the address's user-info is kept
// nowhere: not in names, rows, the queue file's name or contents, the
// databases or the log.
TEST_F(CliTest, CredentialsGoToTheStartHostOnlyAndAreWrittenNowhere) {
    const std::string other = "elsewhere.localhost:" + std::to_string(port_);
    addPage("/private/index.html", "<img src=\"/private/m.jpg\"><img src=\"http://" + other +
                                       "/o.jpg\"><a href=\"/private/away\">away</a>");
    putPicture("/private/m.jpg", pictureBytes("jpg", 40));
    {
        std::lock_guard lock(m_);
        others_[other + "/o.jpg"] = pictureBytes("jpg", 41);
        others_[other + "/landing.html"] = "<html>elsewhere</html>";
    }
    const std::string page = "/private/index.html";
    const fs::path log = root_ / "walk.log";
    struct Case {
        const char* how;
        std::vector<std::string> args;
        std::string netrc;
    };
    const fs::path list = root_ / "list.txt";
    std::ofstream(list) << "http://ann:s3cret@" << host_ << page << "\n";
    const Case cases[] = {
        {"user-info", {"site", "http://ann:s3cret@" + host_ + page}, ""},
        {"options", {"site", url(page), "--user", "ann", "--password=s3cret"}, ""},
        {"netrc", {"site", url(page)}, "machine www.site.localhost login ann password s3cret\n"},
        {"pages", {"pages", "--file", list.string()}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.netrc.empty())
            fs::remove(home_ / ".netrc");
        else
            std::ofstream(home_ / ".netrc") << c.netrc;
        resetHits();
        {
            std::lock_guard lock(m_);
            authorizations_.clear();
        }
        const fs::path out = root_ / ("creds" + std::to_string(++n));
        std::vector<std::string> args = c.args;
        const bool walk = args[0] == "site";
        if (walk) args.push_back("--restart");
        args.insert(args.end(), {"--out", out.string(), "-v", "--log", log.string()});
        const RunResult r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(folderContents(out).size(), 2u) << r.err;
        {
            std::lock_guard lock(m_);
            EXPECT_EQ(authorizations_[host_ + "/private/m.jpg"], "Basic YW5uOnMzY3JldA==");
            // Neither the other host's picture nor where the redirect led.
            EXPECT_EQ(authorizations_.count(other + "/o.jpg"), 0u);
            EXPECT_EQ(authorizations_.count(other + "/landing.html"), 0u);
            EXPECT_EQ(hits_[other + "/landing.html"], walk ? 1 : 0);
        }
        std::vector<std::string> written = {r.out, r.err, readFile(log)};
        for (const auto& e : fs::recursive_directory_iterator(home_)) {
            written.push_back(e.path().string());
            if (e.is_regular_file() && e.path().filename() != ".netrc")
                written.push_back(readFile(e.path()));
        }
        for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().string());
        for (const std::string& w : written) {
            EXPECT_EQ(w.find("s3cret"), std::string::npos) << w.substr(0, 200);
            EXPECT_EQ(w.find("ann@"), std::string::npos) << w.substr(0, 200);
        }
    }
    fs::remove(home_ / ".netrc");
    // A wrong password reads nothing.
    const RunResult r = run({"site", url(page), "--restart", "--user", "ann", "--password", "no",
                             "--out", (root_ / "wrong").string()});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("HTTP 401"), std::string::npos) << r.err;
}

TEST_F(CliTest, AskPasswordReadsTheTerminalWithoutEcho) {
    addPage("/private/index.html", "<img src=\"/private/m.jpg\">");
    putPicture("/private/m.jpg", pictureBytes("jpg", 40));
    const fs::path out = root_ / "asked";
    RunResult r = runOnTerminal({"site", url("/private/index.html"), "--user", "ann",
                                 "--ask-password", "--out", out.string()},
                                {{"Password: ", "s3cret\n"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(folderContents(out).size(), 1u);
    // Without a terminal there is nobody to ask.
    r = run({"site", url("/private/index.html"), "--user", "ann", "--ask-password"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("--ask-password needs a terminal"), std::string::npos) << r.err;
}

// -v tells each request, its answer, a redirect, a retry and what robots.txt
// keeps out; --log writes the same lines to its file.
TEST_F(CliTest, VerboseAndLogTellWhatHappensOnTheWire) {
    addPage("/robots.txt", "User-agent: *\nDisallow: /p3.html\n");
    addPage("/moved.html", "<img src=\"/img/1.jpg\">");
    pages_.erase("/p1.html");
    addPage("/p1.html", "<a href=\"/old.html\">old</a><a href=\"/p3.html\">3</a>");
    const fs::path log = root_ / "v.log";
    const RunResult r = run(
        {"site", url("/p1.html"), "-v", "--log", log.string(), "--out", (root_ / "v").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& expected : std::vector<std::string>{
             "GET " + url("/p1.html"), "GET " + url("/robots.txt"), "HTTP/1.1 301",
             "-> /moved.html", "HTTP/1.1 200 OK  " + url("/moved.html"), "GET " + url("/img/1.jpg"),
             "robots.txt disallows " + url("/p3.html")})
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    const std::string logged = readFile(log);
    EXPECT_NE(logged.find("-> /moved.html"), std::string::npos) << logged;
    EXPECT_NE(logged.find("robots.txt disallows " + url("/p3.html")), std::string::npos);
    // Without -v standard error has none of it; the log still has it all.
    const RunResult quiet = run({"site", url("/p1.html"), "--restart", "--log", log.string(),
                                 "--out", (root_ / "v2").string()});
    EXPECT_EQ(quiet.err.find("GET "), std::string::npos) << quiet.err;
    EXPECT_NE(readFile(log).find("GET " + url("/p1.html")), std::string::npos);
}

TEST_F(CliTest, SummaryCountsWhatWasLeftOutByKindAndSearchTakesOut) {
    // The start page shows a GIF and a PNG; only JPG is wanted.
    RunResult r = run({"site", url("/"), "--out", (root_ / "k").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(lastLine(r.err).find("; 2 left out by kind: 1 gif, 1 png"), std::string::npos)
        << r.err;
    r = run({"pages", url("/sized.html"), "--kinds", "jpg", "--out", (root_ / "kp").string()});
    EXPECT_NE(lastLine(r.err).find("2 left out by kind: 1 gif, 1 png"), std::string::npos) << r.err;

    fs::create_directories(home_ / ".local/share/Morlen");
    std::ofstream(home_ / ".local/share/Morlen/Duzerizoza.p")
        << "[Pictorva]\nImageSearchHost=" << host_ << "\n";
    r = run({"search", "words", "--depth", "0", "--out", "found"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(folderContents(work_ / "found").size(), 2u);
    EXPECT_FALSE(fs::exists(pictureRoot() / "words"));
}

}  // namespace
