// The pure logic: the batch generator, the start's checks and preparation,
// and reading the clipboard's HTML into addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "support/recordingevents.h"
#include "support/site.h"
#include "tasks/common/picturestep.h"
#include "tasks/singlepage/batch.h"
#include "tasks/singlepage/htmlformat.h"
#include "tasks/singlepage/singlepage.h"

namespace fs = std::filesystem;
using namespace pictorva;
using namespace pictorva::singlepage;
using namespace std::literals;
using Strings = std::vector<std::string>;

namespace {

TEST(BatchListText, PatternsAndRanges) {
    const std::string p = "http://www.a.b/album/7_(*).htm";
    struct Case {
        std::string pattern, from, to;
        Strings want;
    } cases[] = {
        {p,
         "1",
         "3",
         {"http://www.a.b/album/7_1.htm", "http://www.a.b/album/7_2.htm",
          "http://www.a.b/album/7_3.htm"}},
        {p,
         "3",
         "1",
         {"http://www.a.b/album/7_3.htm", "http://www.a.b/album/7_2.htm",
          "http://www.a.b/album/7_1.htm"}},
        {p, "5", "5", {"http://www.a.b/album/7_5.htm"}},
        {"a(*)b(*)", "9", "10", {"a9b9", "a10b10"}},
        {"*(*)", "1", "1", {"*1"}},            // the lone "*" stays
        {"x*y*", "1", "2", {"x1y1", "x2y2"}},  // without "(*)" every "*"
        {"same", "1", "2", {"same", "same"}},
        {"", "1", "2", {"", ""}},
        {"n(*)", "1.9", "3", {"n1", "n2", "n3"}},  // truncated toward zero
        {"n(*)", "-2", "0", {"n-2", "n-1", "n0"}},
        {"n(*)", "-1.5", "1", {"n-1", "n0", "n1"}},
        {"n(*)", "abc", "", {"n0"}},  // no number reads as 0
        {"n(*)", " 2页", "03", {"n2", "n3"}},
        {"n(*)", "2.5", "2.1", {"n2"}},  // counts down from 2 to 2
        // First above last by less than the tolerance: counts up, 3 to 2 is empty.
        {"n(*)", "3.00000005", "2.99999999", {}},
        {"n(*)", "2147483647", "2147483647", {"n2147483647"}},
        {"n(*)", "-2147483648", "-2147483648", {"n-2147483648"}},
    };
    for (const Case& c : cases) {
        std::string lines;
        for (const std::string& a : c.want) lines += a + "\r\n";
        EXPECT_EQ(batchListText(c.pattern, c.from, c.to), lines)
            << c.pattern << " " << c.from << ".." << c.to;
    }
}

TEST(StartChecks, FillFieldsUpToTheFirstFailure) {
    SinglePageRequest q;
    TaskSettings s;
    s.startUrl = "old";
    s.saveFolder = "old/";
    // The list is tested first, even with no kind ticked.
    EXPECT_EQ(fillSinglePageSettings(q, s), RequestCheck::NoAddress);
    EXPECT_EQ(s.startUrl, "old");

    q.listText = "a.b/x.html\r\n";
    EXPECT_EQ(fillSinglePageSettings(q, s), RequestCheck::NoKind);
    EXPECT_EQ(s.startUrl, "a.b/x.html\r\n");
    EXPECT_EQ(s.saveFolder, "old/");

    q.wantedKinds = kindBit(PictureKind::Ico);
    q.sizeLimitOn = true;
    q.minSizeText = "5.9";
    q.maxSizeText = "KB";
    EXPECT_EQ(fillSinglePageSettings(q, s), RequestCheck::NoFolder);
    EXPECT_TRUE(s.wantedKinds == kindBit(PictureKind::Ico) && s.sizeLimitOn);
    EXPECT_EQ(s.minSizeKb, 5);
    EXPECT_EQ(s.maxSizeKb, 0);
    EXPECT_EQ(s.saveFolder, "");

    q.saveFolder = "/tmp/pics";
    EXPECT_EQ(fillSinglePageSettings(q, s), RequestCheck::Ok);
    EXPECT_EQ(s.saveFolder, "/tmp/pics/");

    EXPECT_EQ(checkMessage(RequestCheck::NoAddress), "请设置网址");
    EXPECT_EQ(checkMessage(RequestCheck::NoKind), "请至少勾选一种要下载的图片类型");
    EXPECT_EQ(checkMessage(RequestCheck::NoFolder), "请设置保存目录");
}

TEST(StartChecks, StartGivesARunOfItsOwnAndARefusalMakesNothing) {
    const fs::path root =
        fs::temp_directory_path() / ("pictorva-sp-prepare-" + std::to_string(::getpid()));
    fs::remove_all(root);
    SinglePageRequest q;
    q.listText = "http://www.a.b/1.html\r\nhttp://www.a.b/2.html\r\n";
    q.wantedKinds = kindBit(PictureKind::Gif);
    q.minSizeText = "12";
    q.maxSizeText = "3000";
    q.saveFolder = (root / "deep" / "pics").string();

    tasks::NetworkChoice badCookies;
    badCookies.cookieFile = (root / "no-cookies.txt").string();
    const tasks::StartResult refused = startSinglePage(q, badCookies);
    EXPECT_FALSE(refused.run);
    EXPECT_FALSE(refused.usage);
    EXPECT_NE(refused.refusal.find("no-cookies.txt"), std::string::npos) << refused.refusal;
    SinglePageRequest noKind = q;
    noKind.wantedKinds = 0;
    const tasks::StartResult unchecked = startSinglePage(noKind, {});
    EXPECT_FALSE(unchecked.run);
    EXPECT_TRUE(unchecked.usage);
    EXPECT_EQ(unchecked.refusal, checkMessage(RequestCheck::NoKind));
    EXPECT_FALSE(fs::exists(root));

    const tasks::StartResult started = startSinglePage(q, {});
    ASSERT_TRUE(started.run) << started.refusal;
    const TaskSettings& s = started.run->settings;
    EXPECT_EQ(s.startUrl, q.listText);
    EXPECT_TRUE(s.wantedKinds == kindBit(PictureKind::Gif) && !s.sizeLimitOn);
    EXPECT_EQ(s.minSizeKb, 12);
    EXPECT_EQ(s.maxSizeKb, 3000);
    EXPECT_EQ(s.saveFolder, q.saveFolder + "/");
    EXPECT_TRUE(fs::is_directory(root / "deep" / "pics"));
    const RunState& st = started.run->state;
    EXPECT_EQ(st.pagesAnalysed, 0);
    EXPECT_FALSE(st.pauseRequested);
    EXPECT_FALSE(st.stopRequested);
    fs::remove_all(root);
}

// Credentials typed in an address (the window's list as the command line's)
// go to that address's host only and are kept in no text of the run.
TEST(StartChecks, UserInfoIsCredentialsAndLeavesTheList) {
    sitetest::TempFolder tmp;
    SinglePageRequest q;
    q.listText = "http://www.a.b/1.html\r\nhttp://me:s%3Acret@www.c.d/2.html\r\n";
    q.wantedKinds = kindBit(PictureKind::Jpg);
    q.saveFolder = tmp.path() + "pics";
    const tasks::StartResult started = startSinglePage(q, {});
    ASSERT_TRUE(started.run) << started.refusal;
    EXPECT_EQ(started.run->settings.startUrl, "http://www.a.b/1.html\r\nhttp://www.c.d/2.html");
    EXPECT_EQ(started.run->net.user, "me");
    EXPECT_EQ(started.run->net.password, "s:cret");
    EXPECT_EQ(started.run->net.authSite, "http://www.c.d/2.html");
}

// A hotlink-protected picture that failed is fetched again from the run's
// records: with the page as its Referer, into the task's folder.
TEST(StartChecks, RetryKeepsRefererAndFolder) {
    sitetest::Site site;
    sitetest::TempFolder tmp;
    const std::string h = "www.retry.localhost";
    site.page(h, "/album.html", "<img src=\"/guarded.jpg\"><img src=\"/fine.jpg\">");
    site.picture(h, "/fine.jpg", sitetest::jpegBytes(300));
    std::atomic<bool> restored{false};
    std::mutex m;
    std::vector<std::string> referers;
    site.gate([&](const httplib::Request& req) {
        if (req.path != "/guarded.jpg") return 0;
        std::lock_guard lock(m);
        referers.push_back(req.has_header("Referer") ? req.get_header_value("Referer") : "");
        return restored && req.has_header("Referer") ? 0 : 404;
    });

    SinglePageRequest q;
    q.listText = site.url(h, "/album.html") + "\r\n";
    q.wantedKinds = kindBit(PictureKind::Jpg);
    q.saveFolder = tmp.path() + "task";
    tasks::NetworkChoice network;
    network.retries = 0;
    const tasks::StartResult first = startSinglePage(q, network);
    ASSERT_TRUE(first.run);
    support::RecordingEvents events;
    ASSERT_EQ(runSinglePage(*first.run, events).kind, tasks::EndKind::Completed);
    std::vector<PictureRecord> failed;
    for (const PictureRecord& r : events.records())
        if (failedRecord(r)) failed.push_back(r);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].page, site.url(h, "/album.html"));

    site.picture(h, "/guarded.jpg", sitetest::jpegBytes(500));
    restored = true;
    const tasks::StartResult retry = startRetry(failed, network);
    ASSERT_TRUE(retry.run);
    EXPECT_EQ(retry.run->settings.saveFolder, tmp.path() + "task/");
    support::RecordingEvents again;
    ASSERT_EQ(runSinglePage(*retry.run, again).kind, tasks::EndKind::Completed);
    const auto records = again.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, PictureState::Saved);
    EXPECT_EQ(records[0].referer, site.url(h, "/album.html"));
    EXPECT_EQ(sitetest::readFile(records[0].localPath), sitetest::jpegBytes(500));
    EXPECT_EQ(records[0].localPath.rfind(tmp.path() + "task/", 0), 0u) << records[0].localPath;
    EXPECT_EQ(referers,
              (std::vector<std::string>{site.url(h, "/album.html"), site.url(h, "/album.html")}));
}

// Two addresses whose usual names are one, and a name past the file
// systems' 255 bytes: each picture gets a file of its own, and the same
// names again on the next run, which then finds them on disk.
TEST(PictureNames, CollidingAndOverlongNamesAreSavedUnderStableNames) {
    sitetest::Site site;
    sitetest::TempFolder tmp;
    const std::string h = "www.names.localhost";
    // "a_b/pic.jpg" and "a/b/pic.jpg" both name "…_a_b__pic.jpg".
    const std::string longName = std::string(300, 'n') + ".jpg";
    site.page(
        h, "/p.html",
        "<img src=\"/a_b/pic.jpg\"><img src=\"/a/b/pic.jpg\"><img src=\"/" + longName + "\">");
    site.picture(h, "/a_b/pic.jpg", sitetest::jpegBytes(300));
    site.picture(h, "/a/b/pic.jpg", sitetest::jpegBytes(400));
    site.picture(h, "/" + longName, sitetest::jpegBytes(500));

    SinglePageRequest q;
    q.listText = site.url(h, "/p.html") + "\r\n";
    q.wantedKinds = kindBit(PictureKind::Jpg);
    q.saveFolder = tmp.path() + "out";
    auto walk = [&] {
        tasks::NetworkChoice one;
        one.jobs = 1;
        const tasks::StartResult started = startSinglePage(q, one);
        EXPECT_TRUE(started.run);
        support::RecordingEvents events;
        EXPECT_EQ(runSinglePage(*started.run, events).kind, tasks::EndKind::Completed);
        return events.records();
    };
    const std::vector<PictureRecord> first = walk();
    ASSERT_EQ(first.size(), 3u);
    std::vector<std::string> names;
    for (const PictureRecord& r : first) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(r.state, PictureState::Saved) << r.reason;
        const std::string name = r.localPath.substr(r.localPath.rfind('/') + 1);
        EXPECT_LE(name.size(), 255u);
        names.push_back(name);
    }
    EXPECT_EQ(names[1].substr(0, names[0].size() - 4), names[0].substr(0, names[0].size() - 4));
    EXPECT_NE(names[1], names[0]);
    EXPECT_NE(names[1].find('~'), std::string::npos);
    EXPECT_TRUE(names[2].ends_with(".jpg"));
    EXPECT_EQ(sitetest::readFile(first[0].localPath), sitetest::jpegBytes(300));
    EXPECT_EQ(sitetest::readFile(first[1].localPath), sitetest::jpegBytes(400));
    EXPECT_EQ(sitetest::readFile(first[2].localPath), sitetest::jpegBytes(500));
    EXPECT_EQ(sitetest::filesIn(tmp.path() + "out").size(), 3u);

    // Found again in the same order: the same names, all on disk already.
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(site.count("GET", h, "/a/b/pic.jpg"), 1);
}

TEST(PictureNames, TagKeepsTheExtensionAndCutsAtACharacter) {
    const std::string name = std::string(1, 'a') + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "图";  // 3 bytes each
        return s;
    }() + ".jpeg";
    const std::string tagged = tasks::taggedFileName(name, "http://a.example/1");
    EXPECT_LE(tagged.size(), 255u);
    EXPECT_TRUE(tagged.ends_with(".jpeg"));
    EXPECT_EQ(tagged.substr(tagged.size() - 12, 1), "~");
    // The cut falls between whole characters: "a", then 3-byte ones.
    EXPECT_EQ((tagged.size() - 12 - 1) % 3, 0u);
    EXPECT_EQ(tagged, tasks::taggedFileName(name, "http://a.example/1"));
    EXPECT_NE(tagged, tasks::taggedFileName(name, "http://a.example/2"));
    EXPECT_EQ(tasks::taggedFileName("pic.jpg", "http://a.example/1").size(), 14u);
}

// What a Windows browser puts on the clipboard for a copied pagination bar
// with an arrow picture.
const std::string kWindowsSample =
    "Version:0.9\r\nStartHTML:0000000195\r\nEndHTML:0000000612\r\n"
    "StartFragment:0000000231\r\nEndFragment:0000000576\r\n"
    "SourceURL:http://www.pics.example/album/set/page_2.html\r\n"
    "<html><body>\r\n<a href=\"outside.html\">not copied</a><!--StartFragment-->"
    "<div class=\"pages\"><a href=\"page_1.html\">上一页</a><a href=\"page_1.html\">1</a>"
    "<a href=\"/album/set/page_2.html\">2</a><a href=\"page_3.html?x=1&amp;y=2\">3</a>"
    "<a href=\"page_3.html\"><img src=\"../../img/next.gif\">下一页</a></div>"
    "<!--EndFragment-->\r\n</body></html>";

TEST(HtmlFormat, WindowsSampleGivesPicturesThenLinksAllAbsolute) {
    EXPECT_EQ(addressesFromHtmlFormat(kWindowsSample),
              (Strings{"http://www.pics.example/img/next.gif",
                       "http://www.pics.example/album/set/page_1.html",
                       "http://www.pics.example/album/set/page_1.html",
                       "http://www.pics.example/album/set/page_2.html",
                       "http://www.pics.example/album/set/page_3.html?x=1&y=2",
                       "http://www.pics.example/album/set/page_3.html"}));
}

TEST(HtmlFormat, EdgesOfTheShape) {
    struct Case {
        const char* what;
        std::string html;
        Strings want;
    } cases[] = {
        {"no page address: only absolute links",
         "Version:0.9\r\n<!--StartFragment--><a href=\"p2.html\">2</a>"
         "<a href='http://x.example/p3.html'>3</a><img src=\"/a.gif\"><!--EndFragment-->",
         {"http://x.example/p3.html"}},
        {"empty page address",
         "SourceURL:\r\n<!--StartFragment--><a href=p.html>p</a><!--EndFragment-->",
         {}},
        {"marker case ignored",
         "sourceurl:http://h.example/d/\r\n<!--startfragment--><a "
         "href=q.html>q</a><!--endfragment-->",
         {"http://h.example/d/q.html"}},
        {"no end comment",
         "SourceURL:http://h.example/\r\n<!--StartFragment--><a href=q.html>q</a>",
         {}},
        {"no tags",
         "SourceURL:http://h.example/\r\n<!--StartFragment-->text<!--EndFragment-->",
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(addressesFromHtmlFormat(c.html), c.want) << c.what;
}

std::string utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

TEST(HtmlFormat, Utf16Decoding) {
    EXPECT_EQ(utf8FromUtf16(utf16le(u"http://h/页")), "http://h/页");
    EXPECT_EQ(utf8FromUtf16("\xFF\xFE"s + utf16le(u"a\U0001F600")), "a\U0001F600");
    EXPECT_EQ(utf8FromUtf16("\xFE\xFF\0a\0b"s), "ab");
    EXPECT_EQ(utf8FromUtf16(utf16le(u"x") + "\x00\xD8"s + utf16le(u"y")), "x\uFFFDy");
    EXPECT_EQ(utf8FromUtf16("a\0b"s), "a");  // an odd last byte is dropped
    EXPECT_EQ(decodeClipboardText("\xEF\xBB\xBF<b>"s), "<b>");
    EXPECT_EQ(decodeClipboardText("\xFF\xFE"s + utf16le(u"<b>")), "<b>");
}

TEST(HtmlFormat, LinuxFormsBuildTheSameShape) {
    const std::string bar = "<a href=\"p1.html\">1</a><a href=\"p2.html\">2</a>";
    const Strings want{"http://h.example/al/p1.html", "http://h.example/al/p2.html"};
    struct Case {
        const char* what;
        std::vector<ClipboardForm> forms;
    } cases[] = {
        {"Firefox",
         {{"text/html",
           "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">" + bar},
          {"text/x-moz-url-priv", utf16le(u"http://h.example/al/p0.html")}}},
        {"older Firefox, UTF-16 HTML",
         {{"text/html",
           "\xFF\xFE"s + utf16le(u"<a href=\"p1.html\">1</a><a href=\"p2.html\">2</a>")},
          {"text/x-moz-url-priv", utf16le(u"http://h.example/al/p0.html\n")}}},
        {"Chromium",
         {{"text/html", "<meta charset='utf-8'>" + bar},
          {"chromium/x-source-url", "http://h.example/al/p0.html"}}},
        {"Windows data itself",
         {{"text/html", "<a href=\"ignored.html\">x</a>"},
          {"application/x-qt-windows-mime;value=\"HTML Format\"",
           htmlFormatOf(bar, "http://h.example/al/p0.html") + "\0"s}}},
    };
    for (const Case& c : cases) {
        const std::string html = htmlFormatFromForms(c.forms);
        EXPECT_NE(html.find("SourceURL:http://h.example/al/p0.html\r\n"), std::string::npos)
            << c.what;
        EXPECT_EQ(addressesFromHtmlFormat(html), want) << c.what;
    }

    // The header offsets point at the HTML and the fragment.
    const std::string built = htmlFormatOf("<meta charset=utf-8><b>x</b>", "http://h/");
    auto offset = [&](const char* key) {
        return std::stoul(built.substr(built.find(key) + std::string(key).size(), 10));
    };
    EXPECT_EQ(built.substr(offset("StartHTML:"), 6), "<html>");
    EXPECT_EQ(
        built.substr(offset("StartFragment:"), offset("EndFragment:") - offset("StartFragment:")),
        "<b>x</b>");
    EXPECT_EQ(offset("EndHTML:"), built.size());

    // No HTML, or HTML without an address beside it.
    EXPECT_EQ(htmlFormatFromForms({{"text/plain", "http://h/x.html"}}), "");
    EXPECT_EQ(htmlFormatFromForms({{"text/html", ""}}), "");
    const std::string bare = htmlFormatFromForms({{"text/html", bar}});
    EXPECT_EQ(bare.find("SourceURL:"), std::string::npos);
    EXPECT_TRUE(addressesFromHtmlFormat(bare).empty());
}

}  // namespace
