/*
 * Sends a keyword to the image search one result page at a time and queues the pictures named in
 * the answers. For a page, searchRequestAddress builds the request, objUrlsOf cuts the raw values
 * out of the answer and decodeObjUrl makes them fetchable before they go to the picture pool.
 * Result pages are read one after another through the pool's transfers, while the run's state
 * supplies the keyword, the depth and the stop request. The end is worked out and reported only
 * after the pool has gone idle.
 */
#include "tasks/imagesearch/imagesearch.h"

#include <algorithm>
#include <array>

#include "app/startup.h"
#include "links/url.h"
#include "tasks/common/picturepool.h"
#include "tasks/common/picturestep.h"
#include "text/text.h"

namespace pictorva::imagesearch {

namespace {

// The service's character substitution for obfuscated addresses; characters
// not listed stay as they are.
char plainCharOf(char c) {
    // Built once, at the first call. It starts as the identity, which is what leaves unlisted
    // characters alone, and the listed ones are then overwritten.
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<char>(i);
        constexpr std::string_view from =
            "wkvjuithsgrqfpeo1234567"
            "8dn9cm0bla";
        constexpr std::string_view to =
            "abcefhiklnpqstvwdgjmoru"
            "1234567890";
        // The loop below indexes both strings with one counter, so a character added to one
        // without its partner in the other must not compile.
        static_assert(from.size() == to.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            t[static_cast<unsigned char>(from[i])] = to[i];
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

bool isUnreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::vector<std::string> objUrlsOf(std::string_view answer) {
    static constexpr std::string_view kOpen = "\"objurl\":\"";
    std::vector<std::string> found;
    auto at = answer.begin();
    for (;;) {
        // Only the answer's side is lowered, because kOpen is written in lower case already; a
        // capital letter in kOpen would never match.
        at = std::search(at, answer.end(), kOpen.begin(), kOpen.end(),
                         [](char a, char b) { return lowerAscii(a) == b; });
        if (at == answer.end()) break;
        const auto value = at + static_cast<std::ptrdiff_t>(kOpen.size());
        const auto close = std::find(value, answer.end(), '"');
        if (close == answer.end()) break;
        found.emplace_back(value, close);
        // Going on behind the closing quote keeps a value from being searched for a further entry.
        // With "objURL":"a","objURL":"b and no last quote, the list is just a.
        at = close + 1;
    }
    return found;
}

std::string decodeObjUrl(std::string_view captured) {
    std::string u = text::replaceAll(captured, "\\/", "/");
    if (!text::startsWith(u, "ippr")) return u;
    // The three multi-character marks must be replaced before the character pass, which would
    // change letters and digits inside them so that they were no longer found. The ":", "." and
    // "/" put in here are not in the table and come through that pass unchanged.
    u = text::replaceAll(u, "_z2C$q", ":");
    u = text::replaceAll(u, "_z&e3B", ".");
    u = text::replaceAll(u, "AzdH3F", "/");
    for (char& c : u) c = plainCharOf(c);
    return u;
}

std::string searchRequestAddress(const std::string& host, const std::string& keyword,
                                 long long offset) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string word;
    // Everything but the unreserved characters is encoded, so "&", "#", "+"
    // or "%" in a keyword cannot change the query.
    for (char ch : keyword) {
        // A plain char may be negative, and shifting it would index kHex out of range. As an
        // unsigned byte, 0xE7 gives "%E7" and a space gives "%20".
        const auto b = static_cast<unsigned char>(ch);
        if (isUnreserved(b)) {
            word += ch;
        } else {
            word += '%';
            word += kHex[b >> 4];
            word += kHex[b & 0x0F];
        }
    }
    return "http://" + host + "/i?tn=baiduimage&ct=201326592&lm=-1&cl=2&word=" + word +
           "&pn=" + text::intText(offset);
}

tasks::TaskEnd runImageSearch(tasks::TaskRun& run, tasks::TaskEvents& events) {
    RunState& st = run.state;
    events.taskStarted();
    makeFolder(run.settings.saveFolder);
    tasks::PictureContext pic{
        run, events, {tasks::Fetcher::ReadUrl, tasks::Naming::LastSegment, false}};
    tasks::PicturePool pool(run, events);

    // In 64 bits: 15 times a large depth does not fit an int.
    const long long lastOffset = 15LL * st.searchPageCount;
    // The offset moves in steps of 15 and lastOffset is included: a depth of 2 requests offsets 0,
    // 15 and 30, shown as pages 1, 2 and 3. A depth of 0 requests one page, a negative depth none.
    for (long long offset = 0; offset <= lastOffset && !st.stopRequested; offset += 15) {
        if (!pool.pausePoint()) break;
        const std::string request =
            links::withAsciiHost(searchRequestAddress(run.searchHost, st.searchKeyword, offset));
        events.pageStarted(request, static_cast<int>(offset / 15) + 1);
        const net::FetchResult got = pool.transfers().readUrlNow(request, run.net);
        tasks::notePageRead(run, request, got);
        // A service that gave no answer at all to the first result page will
        // not answer the others: each would cost its time-outs and retries.
        if (!got.stopped && !got.ok && got.status == 0 && run.pages.pagesRead == 0) break;
        const std::string page = text::textUpToZero(got.bytes);
        for (const std::string& captured : objUrlsOf(page)) {
            const std::string picture = links::withAsciiHost(decodeObjUrl(captured));
            // The break leaves only this page's list; the outer loop then ends through its own
            // stop and pause checks.
            if (tasks::queuePicture(pic, {picture, true, request, request, {}}, pool) ==
                tasks::PictureOutcome::Stopped)
                break;
        }
    }
    // Pictures may still be under way when the last page has been read, so the end is computed and
    // reported after they are done.
    pool.waitIdle();
    const tasks::TaskEnd e =
        tasks::endOf(run, st.stopRequested ? tasks::EndKind::Stopped : tasks::EndKind::Completed);
    events.taskEnded(e);
    return e;
}

}  // namespace pictorva::imagesearch
