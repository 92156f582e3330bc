// Walks of sites whose pages never end, and of long ones that do.
#include "tasks/wholesite/endless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"
#include "support/recorder.h"
#include "support/site.h"
#include "tasks/common/eventtexts.h"
#include "tasks/wholesite/crawl.h"

using namespace pictorva;
using sitetest::Resource;

namespace {

TEST(FamilyOf, KeepsWhatIsNoNumberOrQueryValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.test/2025/03/", "http://h.test/#/#/"},
        {"http://h.test/cal?year=2025&month=3#top", "http://h.test/cal?year=&month="},
        {"http://web2.h.test:8080/p/a1b22.html", "http://web2.h.test:8080/p/a#b#.html"},
        {"http://h.test/list?page", "http://h.test/list?page="},
        {"http://h.test/", "http://h.test/"},
    };
    for (const auto& [address, family] : cases) EXPECT_EQ(wholesite::familyOf(address), family);
    // Other names in the query, or another path, are another family.
    EXPECT_NE(wholesite::familyOf("http://h.test/cal?month=3"),
              wholesite::familyOf("http://h.test/cal?page=3"));
    EXPECT_NE(wholesite::familyOf("http://h.test/a/3"), wholesite::familyOf("http://h.test/b/3"));
}

TEST(EndlessGuard, LeavesAFamilyAfterItsBarrenRunOnly) {
    wholesite::EndlessGuard g;
    auto month = [](int n) { return "http://h.test/cal?m=" + std::to_string(n); };
    for (int i = 1; i < wholesite::kBarrenPagesToLeave; ++i)
        EXPECT_FALSE(g.noteRead(month(i), false));
    // A fruitful page starts the count again.
    EXPECT_FALSE(g.noteRead(month(100), true));
    for (int i = 1; i < wholesite::kBarrenPagesToLeave; ++i)
        EXPECT_FALSE(g.noteRead(month(i), false));
    EXPECT_TRUE(g.follows(month(7)));
    // Other families' pages between them do not break the run.
    EXPECT_FALSE(g.noteRead("http://h.test/post/1", false));
    EXPECT_TRUE(g.noteRead(month(0), false));
    EXPECT_FALSE(g.follows(month(12345)));
    EXPECT_TRUE(g.follows("http://h.test/post/2"));
    // Told once.
    EXPECT_FALSE(g.noteRead(month(1), false));
    EXPECT_EQ(g.familiesLeft(), 1);
}

TEST(EndlessGuard, ForgetsFamiliesStillFollowedWhenFull) {
    wholesite::EndlessGuard g;
    for (int i = 0; i < wholesite::kBarrenPagesToLeave; ++i)
        g.noteRead("http://h.test/x?a=" + std::to_string(i), false);
    ASSERT_FALSE(g.follows("http://h.test/x?a=1"));
    // Each a family of its own (its name in letters), one page barren each.
    for (std::size_t i = 0; i <= wholesite::kMostFamilies; ++i) {
        std::string name;
        for (std::size_t n = i; name.empty() || n > 0; n /= 26) name += char('a' + n % 26);
        g.noteRead("http://h.test/" + name + "/", false);
    }
    // The left family is kept.
    EXPECT_FALSE(g.follows("http://h.test/x?a=9"));
}

int next_label = 0;

// A walk over a site made as it is asked for; the pages' GETs are counted
// by their path and query.
class EndlessWalkTest : public ::testing::Test {
  protected:
    EndlessWalkTest() {
        www_ = "www.e" + std::to_string(::getpid()) + "n" + std::to_string(next_label++) +
               ".localhost";
        saveFolder_ = tmp_.path() + "pics/";
        std::filesystem::create_directory(saveFolder_);
        run_.settings.wantedKinds = kindBit(PictureKind::Jpg);
        run_.settings.saveFolder = saveFolder_;
    }
    ~EndlessWalkTest() override { store::close(queue_); }

    // Pages by their target; nullopt is a 404.
    void pages(std::function<std::optional<std::string>(const std::string&)> html) {
        site_.generator([this, html](const std::string& host,
                                     const std::string& target) -> std::optional<Resource> {
            if (host != www_) return std::nullopt;
            if (target.size() > 4 && target.substr(target.size() - 4) == ".jpg")
                return Resource{200, "image/jpeg", sitetest::jpegBytes(1500)};
            std::optional<std::string> body = html(target);
            if (!body) return std::nullopt;
            ++served_;
            return Resource{200, "text/html", *body};
        });
    }

    tasks::TaskEnd walk() {
        const std::string start = site_.url(www_, "/");
        EXPECT_TRUE(store::writeTaskTemplate(tmp_.path() + "queue.mdb"));
        EXPECT_TRUE(store::openTaskDatabase(queue_, tmp_.path() + "queue.mdb"));
        EXPECT_TRUE(store::seedQueue(queue_, start));
        run_.state.siteStartUrl = start;
        run_.queue = &queue_;
        run_.net.connectTimeoutMs = 10000;
        run_.net.stallTimeoutMs = 10000;
        tasks::EventTexts texts(rep_, tasks::TaskKind::WholeSite);
        return wholesite::runCrawl(run_, texts);
    }

    int notices() const {
        int n = 0;
        for (const auto& [part, text] : rep_.statusLog())
            n += text.find("无尽增长且没有新内容") != std::string::npos;
        return n;
    }
    std::size_t saved() const { return sitetest::filesIn(saveFolder_).size(); }

    sitetest::TempFolder tmp_;
    sitetest::Site site_;
    std::string www_, saveFolder_;
    tasks::TaskRun run_;
    RecordingReporter rep_;
    store::Connection queue_;
    std::atomic<int> served_{0};
};

std::string link(const std::string& to) {
    return "<a href=\"" + to + "\">x</a>";
}
std::string img(const std::string& src) {
    return "<img src=\"" + src + "\">";
}

// The pages at most that a family's run of barren pages and those already
// queued when it is left may cost.
constexpr int kSlack = wholesite::kBarrenPagesToLeave + 5;

TEST_F(EndlessWalkTest, CalendarEndsWithEveryRealPicture) {
    // Months link the next and the one before, for ever; only the first
    // three of 2025 show a photo.
    pages([](const std::string& t) -> std::optional<std::string> {
        if (t == "/") return img("/logo.jpg") + link("/calendar?year=2025&month=1");
        int y = 0, m = 0;
        if (std::sscanf(t.c_str(), "/calendar?year=%d&month=%d", &y, &m) != 2) return std::nullopt;
        const int next = y * 12 + m, prev = y * 12 + m - 2;
        std::string html = link("/calendar?year=" + std::to_string(next / 12) +
                                "&month=" + std::to_string(next % 12 + 1)) +
                           link("/calendar?year=" + std::to_string(prev / 12) +
                                "&month=" + std::to_string(prev % 12 + 1)) +
                           link("/");
        if (y == 2025 && m <= 3) html += img("/photo/2025-" + std::to_string(m) + ".jpg");
        return html;
    });
    const tasks::TaskEnd end = walk();
    EXPECT_EQ(end.kind, tasks::EndKind::Completed);
    EXPECT_EQ(saved(), 4u);
    EXPECT_LE(served_, 1 + 3 + kSlack);
    EXPECT_EQ(end.endlessFamilies, 1);
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(rep_.status(1), "全部搜索完成! (无尽增长的网页系列 1 个未再跟随)");
}

TEST_F(EndlessWalkTest, ArchiveByDateEndsAfterItsLastPost) {
    // /2025/01/ links the next month for ever; the first four hold a post.
    pages([](const std::string& t) -> std::optional<std::string> {
        if (t == "/") return link("/2025/01/");
        int y = 0, m = 0;
        if (std::sscanf(t.c_str(), "/post/%d-%d", &y, &m) == 2)
            return img("/pics/" + std::to_string(y) + "-" + std::to_string(m) + ".jpg");
        if (std::sscanf(t.c_str(), "/%d/%d/", &y, &m) != 2) return std::nullopt;
        char next[32];
        std::snprintf(next, sizeof next, "/%d/%02d/", m == 12 ? y + 1 : y, m % 12 + 1);
        std::string html = link(next);
        if (y == 2025 && m <= 4) html += link("/post/2025-" + std::to_string(m));
        return html;
    });
    const tasks::TaskEnd end = walk();
    EXPECT_EQ(end.kind, tasks::EndKind::Completed);
    EXPECT_EQ(saved(), 4u);
    EXPECT_LE(served_, 1 + 4 + 4 + kSlack);
    EXPECT_EQ(end.endlessFamilies, 1);
}

TEST_F(EndlessWalkTest, ListsAndGalleriesThatEndAreWalkedToTheirEnd) {
    // Longer than a barren run: each list page brings new items (one
    // picture each), each gallery page new pictures of its own.
    constexpr int kLast = wholesite::kBarrenPagesToLeave + 20;
    pages([](const std::string& t) -> std::optional<std::string> {
        if (t == "/") return link("/list?page=1") + link("/gallery/page/1");
        int n = 0;
        if (std::sscanf(t.c_str(), "/item/%d", &n) == 1)
            return img("/items/" + std::to_string(n) + ".jpg");
        if (std::sscanf(t.c_str(), "/list?page=%d", &n) == 1 && n <= kLast)
            return link("/list?page=1") +
                   (n < kLast ? link("/list?page=" + std::to_string(n + 1)) : "") +
                   link("/item/" + std::to_string(n));
        if (std::sscanf(t.c_str(), "/gallery/page/%d", &n) == 1 && n <= kLast)
            return link("/gallery/page/1") + img("/g/" + std::to_string(n) + "a.jpg") +
                   img("/g/" + std::to_string(n) + "b.jpg") +
                   (n < kLast ? link("/gallery/page/" + std::to_string(n + 1)) : "");
        return std::nullopt;
    });
    // Several pages at once: their reads end in any order.
    run_.jobs = 4;
    const tasks::TaskEnd end = walk();
    EXPECT_EQ(end.kind, tasks::EndKind::Completed);
    EXPECT_EQ(saved(), static_cast<std::size_t>(3 * kLast));
    EXPECT_EQ(served_, 1 + 3 * kLast);
    EXPECT_EQ(end.endlessFamilies, 0);
    EXPECT_EQ(notices(), 0);
}

TEST_F(EndlessWalkTest, DryGalleryIsListedToItsEnd) {
    // Pictures listed, not fetched, are what a dry walk's pages bring.
    constexpr int kLast = wholesite::kBarrenPagesToLeave + 10;
    pages([](const std::string& t) -> std::optional<std::string> {
        int n = 0;
        if (t == "/") return link("/gallery/page/1");
        if (std::sscanf(t.c_str(), "/gallery/page/%d", &n) != 1 || n > kLast) return std::nullopt;
        return img("/g/" + std::to_string(n) + ".jpg") +
               (n < kLast ? link("/gallery/page/" + std::to_string(n + 1)) : "");
    });
    run_.scope.dryRun = true;
    const tasks::TaskEnd end = walk();
    EXPECT_EQ(end.kind, tasks::EndKind::Completed);
    EXPECT_EQ(served_, 1 + kLast);
    EXPECT_EQ(saved(), 0u);
    EXPECT_EQ(end.endlessFamilies, 0);
}

}  // namespace
