/*
 * Checks the image search in two layers. The first tests call the text steps directly: pulling
 * addresses out of an answer, decoding them and building the request address. The rest run whole
 * searches through a fixture whose run() starts a search, points it at the fixture's SearchService
 * and passes its events through RecordingEvents and EventTexts to a reporter. Tests then compare
 * rows, records, files on disk and the requests the service saw. An answer must be set before
 * run() is called, and each started run replaces last_ and events_, so both describe the latest
 * run.
 */
#include "tasks/imagesearch/imagesearch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "app/appvalues.h"
#include "app/state.h"
#include "support/recorder.h"
#include "support/recordingevents.h"
#include "support/searchservice.h"
#include "tasks/common/eventtexts.h"
#include "tasks/registry/tasks.h"
#include "text/text.h"

namespace is = pictorva::imagesearch;
namespace fs = std::filesystem;
using pictorva::IconRole;
using pictorva::RecordingReporter;
using pictorva::ToolButton;
using pictorva::testing::kPng;
using pictorva::testing::obfuscate;
using pictorva::testing::objEntry;
using pictorva::testing::SearchService;

namespace {

const std::string kExampleCoded =
    "ippr_z2C$qAzdH3FAzdH3Fckalbbjclcddc_z&e3Bv1g_z&e3Bf5i7vf_z&e3Bv54AzdH3Ft4w2jfAzdH3Fdadaac89"
    "AzdH3F8dbw8dbajvdc9knvbb091m0blbdnu910_z&e3B3rj2";
const std::string kExamplePlain =
    "http://5b0988e595225.cdn.sohucs.com/images/20200514/128a1280ec254b3c8874d6789823f4d7.jpeg";

// Binary mode keeps the picture bytes untouched. A file that cannot be opened reads as an empty
// string, so a missing picture shows up as a failed comparison, not as an exception.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives bare names of the direct entries, sorted by the set because directory order is
// unspecified. The error_code overload makes a missing folder come back as an empty set.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename());
    return names;
}

// The entry's name matches in any mix of case, but the quotes, the colon and the value's opening
// quote must follow each other without a gap: a space after the colon already yields nothing. An
// empty value counts as a result, while one whose closing quote never comes does not.
TEST(ObjUrlsOf, EveryEntryUpToItsNextQuote) {
    using List = std::vector<std::string>;
    const struct {
        std::string answer;
        List values;
    } cases[] = {
        {"{\"objURL\":\"http://a/1.jpg\",\"x\":1},{\"OBJURL\":\"http://a/\n2.jpg\"}",
         {"http://a/1.jpg", "http://a/\n2.jpg"}},
        {"\"objurl\":\"\xE5\x9B\xBE.jpg\" \"objURL\":\"\"", {"\xE5\x9B\xBE.jpg", ""}},
        // Escapes stay; the value ends at the first quote.
        {"\"objURL\":\"http:\\/\\/a\\\"b\"", {"http:\\/\\/a\\"}},
        // A value missing its quote ends at the next entry's opening quote,
        // which it takes, so that entry is not found.
        {"\"objURL\":\"a \"objURL\":\"b\" \"objURL\":\"c\"", {"a ", "c"}},
        {"\"objURL\":\"\"objURL\":\"x\"", {""}},
        {"\"objURL\":\"unclosed", {}},
        {"\"objURL\": \"x\" objURL:\"y\" \"objURL\"\\:\"z\" \"thumbURL\":\"t\"", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(is::objUrlsOf(c.answer), c.values) << c.answer;
}

// Two forms are undone here: slashes escaped with a backslash, and the coded form recognised by
// its first four letters. Whatever matches neither must come back unchanged, the empty string
// included.
TEST(DecodeObjUrl, TurnsCapturedValuesIntoAddresses) {
    const struct {
        std::string captured, expected;
    } cases[] = {
        {kExampleCoded, kExamplePlain},
        {"http://a.example/b/c.jpg", "http://a.example/b/c.jpg"},
        {"http:\\/\\/a.example\\/b\\/c.jpg", "http://a.example/b/c.jpg"},
        // An "https" address obfuscated the same way.
        {"ipprf_z2C$qAzdH3FAzdH3Fw_z&e3Bv54", "https://a.com"},
        // Letters outside the table, capitals and other signs stay.
        {"ippr_z2C$qAzdH3FAzdH3Fxyz_z&e3BXYZ-!", "http://xyz.XYZ-!"},
        // Only a value that begins with "ippr" is decoded.
        {"//img.example/wkv.jpg", "//img.example/wkv.jpg"},
        {"Ippr_z2C$q", "Ippr_z2C$q"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(is::decodeObjUrl(c.captured), c.expected) << c.captured;

    // The tests' encoder is the exact inverse, so the addresses it builds are fair.
    EXPECT_EQ(obfuscate(kExamplePlain), kExampleCoded);
    // Other tests code addresses with the service's own host and port, so this round trip covers a
    // numeric host, a port, a hyphen and all ten digits.
    const std::string local = "http://127.0.0.1:45678/pics/obf-0123456789.gif";
    EXPECT_EQ(is::decodeObjUrl(obfuscate(local)), local);
}

// The keyword is percent-encoded byte by byte from UTF-8, so 美 becomes the three bytes %E7%BE%8E.
// Encoding &, = and # keeps a keyword from starting a parameter of its own or cutting the address
// short. An empty keyword still leaves "word=" in place.
TEST(SearchRequestAddress, FixedQueryAndEncodedKeyword) {
    EXPECT_EQ(is::searchRequestAddress("image.example", "a b", 15),
              "http://image.example/i?tn=baiduimage&ct=201326592&lm=-1&cl=2&word=a%20b&pn=15");
    EXPECT_EQ(
        is::searchRequestAddress("h:8080", "美&x=1#", 0),
        "http://h:8080/i?tn=baiduimage&ct=201326592&lm=-1&cl=2&word=%E7%BE%8E%26x%3D1%23&pn=0");
    EXPECT_EQ(is::searchRequestAddress("h", "", 300),
              "http://h/i?tn=baiduimage&ct=201326592&lm=-1&cl=2&word=&pn=300");
}

// Each test gets its own fixture object, and with it a new service, reporter and temporary folder.
// The picture root lives in the shared application values, so SetUp points it at the new folder
// every time.
class ImageSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pictorva-imagesearch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        tmp_ = pattern;
        // The Pictures folder does not exist yet: the start must create it.
        pictorva::appValues().pictureRoot = tmp_ + "/Pictures/Pictorva/";
    }
    void TearDown() override {
        // With the error_code overload a failed clean-up does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    // A search as the front ends start one, its stop reachable as the
    // window's and the command line's stop is; last_ keeps the run.
    pictorva::tasks::EndKind run(const std::string& keyword, const std::string& depth,
                                 RecordingReporter* rec = nullptr) {
        // The start only hands back a prepared run. The transfers begin in runTask, which is why
        // the host, job count and time limits can still be changed in between.
        const pictorva::tasks::StartResult started = is::startImageSearch(keyword, depth, {});
        EXPECT_TRUE(started.run);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded by EXPECT_TRUE and the early return keeps the null run from being used.
        if (!started.run) return pictorva::tasks::EndKind::StartFailed;
        last_ = started.run;
        auto& r = last_;
        // One picture at a time: the tests read the events in their order.
        r->jobs = 1;
        r->searchHost = service_.host();
        r->net.connectTimeoutMs = 10000;
        r->net.stallTimeoutMs = 10000;
        // The events go to the caller's reporter if one was given, otherwise to rec_, which keeps
        // its rows across several calls within one test.
        pictorva::tasks::EventTexts texts(rec ? *rec : rec_,
                                          pictorva::tasks::TaskKind::ImageSearch);
        events_ = std::make_unique<support::RecordingEvents>(&texts);
        // Registers this run as the one stopControlledRun() acts on, so a service callback can
        // stop it from inside a request. It is cleared right after the run so that no later stop
        // reaches a finished one.
        pictorva::setControlledRun(&r->state);
        const auto end = pictorva::tasks::runTask(*r, *events_).kind;
        pictorva::setControlledRun(nullptr);
        // texts is a local of this call, while events_ stays for the test to inspect. Detaching it
        // here keeps events_ from holding a pointer to a destroyed object.
        events_->handOnTo(nullptr);
        return end;
    }

    // pic("") gives the bare folder address. One test uses that as an address without a file name,
    // another uses its length to cut the prefix off an address.
    std::string pic(const std::string& name) const { return service_.url("/pics/" + name); }

    // Members are destroyed in reverse order, so the service outlives the run, the events and the
    // reporter declared below it.
    SearchService service_;
    RecordingReporter rec_;
    // The last run's events.
    std::unique_ptr<support::RecordingEvents> events_;
    std::string tmp_;
    std::shared_ptr<pictorva::tasks::TaskRun> last_;
};

// A service that takes the request and never answers: the status bar says
// what the search waits for, and the first result page's failure ends it
// with the reason instead of costing every further page its time-outs.
TEST_F(ImageSearchTest, ServiceThatNeverAnswersEndsAfterTheFirstPageWithTheReason) {
    // Reads and drops whatever arrives until the client closes the connection or recv fails. The
    // connection is accepted and stays open, so the client meets a stall and not a refused
    // connection.
    nettest::RawServer silent([](int fd) {
        char buf[512];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    });
    // Started by hand and not through run(), because this case needs another host and much shorter
    // limits.
    const pictorva::tasks::StartResult started = is::startImageSearch("s", "20", {});
    ASSERT_TRUE(started.run);
    auto& r = *started.run;
    r.searchHost = "127.0.0.1:" + std::to_string(silent.port());
    // With no retries and a stall limit of 300 ms, one attempt is made and soon given up. A retry
    // would open another connection and upset the accepted() count below.
    r.net.retries = 0;
    r.net.connectTimeoutMs = 2000;
    r.net.stallTimeoutMs = 300;
    pictorva::tasks::EventTexts texts(rec_, pictorva::tasks::TaskKind::ImageSearch);
    const pictorva::tasks::TaskEnd end = pictorva::tasks::runTask(r, texts);
    // A service that fails still ends the task as Completed; the trouble shows in pagesFailed and
    // failedReason. Depth 20 would allow 21 result pages, so one failed page and one accepted
    // connection show that the rest were skipped.
    EXPECT_EQ(end.kind, pictorva::tasks::EndKind::Completed);
    EXPECT_EQ(end.pagesRead, 0);
    EXPECT_EQ(end.pagesFailed, 1);
    EXPECT_EQ(silent.accepted(), 1);
    ASSERT_FALSE(end.failedReason.empty());
    EXPECT_EQ(rec_.status(1), "百度图片服务没有应答: " + end.failedReason);
    // The failure text has replaced the waiting text in status part 1 by now, so the waiting text
    // has to be looked for in the log of all status changes.
    bool waitShown = false;
    for (const auto& [part, text] : rec_.statusLog())
        waitShown = waitShown || (part == 1 && text == "等待百度图片服务应答 (第 1 页)...");
    EXPECT_TRUE(waitShown);
}

TEST_F(ImageSearchTest, SavesWhatArrivesAndMarksTheRestFailed) {
    // In the answer each slash of this address stands behind a backslash, the escaped form that
    // has to be undone before the fetch.
    const std::string escaped = "http:\\/\\/" + service_.host() + "\\/pics\\/esc.jpg";
    // The callback holds references to locals such as escaped, so it may only be called while this
    // test is running.
    service_.answer = [&](int) {
        return "<script>var imgs=[" + objEntry(pic("plain.png")) + objEntry(escaped) +
               objEntry(obfuscate(pic("obf.gif"))) + objEntry(pic("missing.jpg")) +
               objEntry(pic("notpic.png")) + objEntry(pic("")) + objEntry(pic("noext")) + "];";
    };
    ASSERT_EQ(run("美女", "0"), pictorva::tasks::EndKind::Completed);

    const std::string folder = tmp_ + "/Pictures/Pictorva/美女/";
    EXPECT_EQ(last_->settings.saveFolder, folder);
    using pictorva::PictureKind;
    using pictorva::PictureState;
    // The kind follows the name's extension, not the content: missing.jpg has the Jpg kind though
    // nothing arrived, and noext is saved with no kind at all. Kinds are compared as pointers,
    // which relies on infoOf returning the same object for a kind each time.
    const struct {
        std::string address, name;
        PictureState state;
        const pictorva::KindInfo* kind;
    } expected[] = {
        {pic("plain.png"), "plain.png", PictureState::Saved, &infoOf(PictureKind::Png)},
        {pic("esc.jpg"), "esc.jpg", PictureState::Saved, &infoOf(PictureKind::Jpg)},
        {pic("obf.gif"), "obf.gif", PictureState::Saved, &infoOf(PictureKind::Gif)},
        {pic("missing.jpg"), "missing.jpg", PictureState::Failed, &infoOf(PictureKind::Jpg)},
        {pic("notpic.png"), "notpic.png", PictureState::Failed, &infoOf(PictureKind::Png)},
        {pic(""), "", PictureState::Failed, nullptr},
        {pic("noext"), "noext", PictureState::Saved, nullptr},
    };
    const auto rows = rec_.rows();
    // Stops the test on a wrong count, because the loop below uses one index for both lists.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.address);
        const pictorva::PictureRecord& r = row.record;
        EXPECT_EQ(row.number, static_cast<int>(i + 1));
        EXPECT_EQ(row.look, pictorva::RowLook::SearchResult);
        EXPECT_EQ(r.address, e.address);
        // The local path is filled in for failed pictures too. For the address without a file name
        // it is just the folder.
        EXPECT_EQ(r.localPath, folder + e.name);
        EXPECT_EQ(r.state, e.state);
        EXPECT_EQ(r.kind, e.kind);
        if (e.state == PictureState::Saved) {
            // The service's picture body is kPng followed by the requested name, so equal contents
            // also prove that the right picture landed in the right file.
            const std::string body = kPng + e.name;
            EXPECT_EQ(readFile(folder + e.name), body);
            EXPECT_EQ(r.bytes, static_cast<long long>(body.size()));
        }
    }
    // Only the pictures are written, under their final names, and the
    // folder-named address is never asked for.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"plain.png", "esc.jpg", "obf.gif", "noext"}));
    for (const std::string& asked : service_.pictures()) EXPECT_NE(asked, "");

    // Four of the seven entries are saved: plain.png, esc.jpg, obf.gif and noext.
    EXPECT_EQ(last_->state.picturesSaved, 4);
    ASSERT_EQ(events_->ends().size(), 1u);
    EXPECT_EQ(events_->ends()[0].kind, pictorva::tasks::EndKind::Completed);
    EXPECT_EQ(events_->ends()[0].pagesRead, 1);
    // Once the task has ended these buttons must read as enabled; 1 is the recorder's value for
    // that.
    for (ToolButton b : {ToolButton::NewWholeSite, ToolButton::NewSinglePage,
                         ToolButton::NewImageSearch, ToolButton::Pause, ToolButton::OpenFolder})
        EXPECT_EQ(rec_.buttonEnabled(b), 1);
}

// Two results with one last segment: the second gets a name of its own
// instead of overwriting the first while both rows say saved.
TEST_F(ImageSearchTest, SameLastSegmentDoesNotOverwrite) {
    service_.answer = [&](int) {
        return objEntry(pic("a/same.png")) + objEntry(pic("b/same.png"));
    };
    ASSERT_EQ(run("dup", "0"), pictorva::tasks::EndKind::Completed);
    const std::string folder = tmp_ + "/Pictures/Pictorva/dup/";
    const auto records = events_->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].localPath, folder + "same.png");
    // Only a different path is demanded, so the scheme for choosing the second name can change
    // without touching this test.
    EXPECT_NE(records[1].localPath, records[0].localPath);
    // The bodies carry the path below /pics/, so the two files differ in content and a mix-up or
    // overwrite would show.
    EXPECT_EQ(readFile(records[0].localPath), kPng + "a/same.png");
    EXPECT_EQ(readFile(records[1].localPath), kPng + "b/same.png");
    EXPECT_EQ(filesIn(folder).size(), 2u);
}

// Depth is the number of the last result page counted from 0, at 15 results a page: depth 20 asks
// for offsets 0 to 300, which is 21 requests. Text that is no number counts as 0 and a fraction is
// cut, so " 1.9" asks for 0 and 15. A negative depth asks for nothing and still completes.
TEST_F(ImageSearchTest, DepthGivesTheOffsetsRequested) {
    std::vector<std::string> upTo300;
    for (int o = 0; o <= 300; o += 15) upTo300.push_back(std::to_string(o));
    const struct {
        std::string depth;
        std::vector<std::string> offsets;
    } cases[] = {
        {"20", upTo300}, {"abc", {"0"}},        {"", {"0"}},
        {"0", {"0"}},    {" 1.9", {"0", "15"}}, {"２", {"0", "15", "30"}},  // full-width digit
        {"-1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("depth \"" + c.depth + "\"");
        // Drops the requests of the case before, so the offsets collected below belong to this
        // depth alone.
        service_.forget();
        RecordingReporter rec;
        ASSERT_EQ(run("k", c.depth, &rec), pictorva::tasks::EndKind::Completed);
        std::vector<std::string> offsets;
        for (const auto& s : service_.searches()) offsets.push_back(s.pn);
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(events_->ends().back().kind, pictorva::tasks::EndKind::Completed);
    }
}

TEST_F(ImageSearchTest, KeywordTravelsWholeAndNamesTheFolderWithoutSpaces) {
    service_.answer = [&](int) { return objEntry(pic("k.png")); };
    // The request keeps every space while the folder name loses them, the full-width one
    // (%E3%80%80) and the trailing one included. Each sentWord ends in the & of the next
    // parameter, which proves that the word stops there and nothing was trimmed.
    const struct {
        std::string keyword, sentWord, folder;
    } cases[] = {
        {"a b", "word=a%20b&", "ab"},
        {"美　女 ", "word=%E7%BE%8E%E3%80%80%E5%A5%B3%20&", "美女"},
        {"a&pn=5", "word=a%26pn%3D5&", "a&pn=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        service_.forget();
        ASSERT_EQ(run(c.keyword, "0"), pictorva::tasks::EndKind::Completed);
        const auto searches = service_.searches();
        ASSERT_EQ(searches.size(), 1u);
        EXPECT_NE(searches[0].target.find(c.sentWord), std::string::npos) << searches[0].target;
        // The service reports the word decoded. For "a&pn=5" this and the next check show that the
        // keyword did not replace the real pn, which stays 0.
        EXPECT_EQ(searches[0].word, c.keyword);
        EXPECT_EQ(searches[0].pn, "0");
        EXPECT_EQ(last_->state.searchKeyword, c.keyword);
        const std::string folder = tmp_ + "/Pictures/Pictorva/" + c.folder + "/";
        EXPECT_EQ(last_->settings.saveFolder, folder);
        EXPECT_EQ(readFile(folder + "k.png"), kPng + "k.png");
    }
}

// Also keeps every row in the order it was given, so the passing states of
// a row can be seen.
class HistoryReporter : public RecordingReporter {
  public:
    // The base class records the row first; then a copy is appended under the lock. A row shown
    // again adds another entry here, so its earlier state is not lost.
    void showRow(const pictorva::ListRow& row) override {
        RecordingReporter::showRow(row);
        std::lock_guard lock(m_);
        shown.push_back(row);
    }
    // Read without the lock by the test, which is fine only after runTask has returned and no more
    // rows are being shown.
    std::vector<pictorva::ListRow> shown;

  private:
    std::mutex m_;
};

TEST_F(ImageSearchTest, EachResultIsFoundThenEndedOneAfterTheOther) {
    service_.answer = [&](int) { return objEntry(pic("one.gif")) + objEntry(pic("missing.gif")); };
    HistoryReporter rec;
    ASSERT_EQ(run("h", "0", &rec), pictorva::tasks::EndKind::Completed);

    const std::string folder = tmp_ + "/Pictures/Pictorva/h/";
    // Each picture is shown found, then ended; one after the other.
    std::vector<std::pair<std::string, bool>> passes;
    for (const pictorva::ListRow& row : rec.shown) {
        // Cutting the length of pic("") off the address leaves the file name, for example
        // "one.gif". The path must already be set when the row is first shown, before the picture
        // has ended.
        EXPECT_EQ(row.record.localPath, folder + row.record.address.substr(pic("").size()));
        passes.push_back({row.record.address, row.record.ended});
    }
    EXPECT_EQ(passes, (std::vector<std::pair<std::string, bool>>{{pic("one.gif"), false},
                                                                 {pic("one.gif"), true},
                                                                 {pic("missing.gif"), false},
                                                                 {pic("missing.gif"), true}}));
    // The passes alternate found and ended, so indexes 1 and 3 are the final states of the two
    // pictures.
    const pictorva::PictureRecord one = rec.shown[1].record, missing = rec.shown[3].record;
    EXPECT_EQ(one.state, pictorva::PictureState::Saved);
    // The 7 is the length of "one.gif", which the service appends to kPng.
    EXPECT_EQ(one.bytes, static_cast<long long>(kPng.size() + 7));
    EXPECT_EQ(missing.state, pictorva::PictureState::Failed);
    EXPECT_EQ(missing.failure, pictorva::FailReason::HttpStatus);
    EXPECT_EQ(missing.reason, "HTTP 404");
    using Event = support::RecordingEvents::Event;
    // The log holds other events as well; only the found and ended ones are kept, to compare their
    // order with that of the rows.
    std::vector<std::pair<Event, std::string>> order;
    for (const auto& l : events_->log())
        if (l.event == Event::Found || l.event == Event::Ended) order.push_back({l.event, l.what});
    EXPECT_EQ(order,
              (std::vector<std::pair<Event, std::string>>{{Event::Found, pic("one.gif")},
                                                          {Event::Ended, pic("one.gif")},
                                                          {Event::Found, pic("missing.gif")},
                                                          {Event::Ended, pic("missing.gif")}}));
}

// Here the whole address is the same, not just its last segment, so both rows share one file. The
// second result is still fetched: the service sees two picture requests.
TEST_F(ImageSearchTest, SameAddressTwiceGivesTwoRowsAndOneFile) {
    service_.answer = [&](int) { return objEntry(pic("twice.jpg")) + objEntry(pic("twice.jpg")); };
    ASSERT_EQ(run("t", "0"), pictorva::tasks::EndKind::Completed);
    const auto rows = rec_.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[0].record.state, pictorva::PictureState::Saved);
    EXPECT_EQ(rows[1].record.state, pictorva::PictureState::Saved);
    EXPECT_EQ(service_.pictures().size(), 2u);
    const std::string folder = tmp_ + "/Pictures/Pictorva/t/";
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"twice.jpg"});
}

TEST_F(ImageSearchTest, NewTaskAppendsBelowEarlierRowsNumberedFromOne) {
    // Puts three rows into the reporter that run() will use, as if earlier tasks had left them
    // there.
    for (int i = 0; i < 3; ++i) {
        pictorva::ListRow earlier;
        earlier.record.address = "earlier " + std::to_string(i);
        rec_.showRow(earlier);
    }
    // Names the picture after the offset. Depth 1 asks for 0 and 15, giving p0.png and p15.png, so
    // the list ends up with 3 + 2 = 5 rows.
    service_.answer = [&](int pn) { return objEntry(pic("p" + std::to_string(pn) + ".png")); };
    ASSERT_EQ(run("n", "1"), pictorva::tasks::EndKind::Completed);
    const auto rows = rec_.rows();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].record.address, "earlier " + std::to_string(i));
    EXPECT_EQ(rows[3].number, 1);
    EXPECT_EQ(rows[3].record.address, pic("p0.png"));
    EXPECT_EQ(rows[4].number, 2);
    EXPECT_EQ(rows[4].record.address, pic("p15.png"));
}

TEST_F(ImageSearchTest, StopEndsThePictureUnderWayAndTheSearch) {
    // Asked while the first picture is fetched: that transfer is abandoned
    // (its row fails, no file is written), and neither the next picture nor
    // the next result page is asked for.
    const struct {
        const char* what;
        std::vector<std::string> names;
    } cases[] = {
        {"another picture follows", {"a.png", "b.png"}},
        {"another result page follows", {"c.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service_.forget();
        // Runs while the service is handling the picture request, so the stop arrives with the
        // transfer still open. It finds the run through the registration made in run().
        service_.onPicture = [](const std::string&) { pictorva::stopControlledRun(); };
        service_.answer = [&](int) {
            std::string answer;
            for (const std::string& name : c.names) answer += objEntry(pic(name));
            return answer;
        };
        RecordingReporter rec;
        // Depth 3 would allow four result pages, so the single search counted below is due to the
        // stop and not to the end of the results.
        EXPECT_EQ(run("s", "3", &rec), pictorva::tasks::EndKind::Stopped);
        const auto rows = rec.rows();
        ASSERT_EQ(rows.size(), 1u);
        // Cut off by the stop: no failure of the picture, no file.
        EXPECT_TRUE(pictorva::stoppedRecord(rows[0].record));
        EXPECT_FALSE(std::filesystem::exists(rows[0].record.localPath));
        EXPECT_EQ(service_.searches().size(), 1u);
        EXPECT_EQ(service_.pictures().size(), 1u);
        EXPECT_EQ(events_->ends().back().kind, pictorva::tasks::EndKind::Stopped);
        // A stopped task gives the new-task buttons back.
        EXPECT_EQ(rec.buttonEnabled(ToolButton::NewImageSearch), 1);
    }
}

}  // namespace
