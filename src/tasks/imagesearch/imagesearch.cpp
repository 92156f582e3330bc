#include "tasks/imagesearch/imagesearch.h"

#include <array>

#include "app/appvalues.h"
#include "app/kinds.h"
#include "app/settings.h"
#include "app/startup.h"
#include "links/links.h"
#include "tasks/common/picturestep.h"
#include "tasks/common/taskstart.h"
#include "text/text.h"

namespace pictorva::imagesearch {

namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

std::string withoutSpaces(std::string_view s) {
    return text::replaceAll(text::replaceAll(s, " ", ""), kIdeographicSpace, "");
}

// The service's character substitution for obfuscated addresses; characters
// not listed stay as they are.
char plainCharOf(char c) {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<char>(i);
        constexpr std::string_view from =
            "wkvjuithsgrqfpeo1234567"
            "8dn9cm0bla";
        constexpr std::string_view to =
            "abcefhiklnpqstvwdgjmoru"
            "1234567890";
        static_assert(from.size() == to.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            t[static_cast<unsigned char>(from[i])] = to[i];
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

// A last segment that would name the folder itself or its parent.
bool usableFileName(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

bool isUnreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}

}  // namespace

std::string decodeObjUrl(std::string_view captured) {
    std::string u = text::replaceAll(captured, "\\/", "/");
    if (!text::startsWith(u, "ippr")) return u;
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

RunEnd runImageSearchTask(ImageSearchContext& ctx) {
    Reporter& r = ctx.reporter;
    RunState& st = ctx.state;
    const std::string& folder = ctx.settings.saveFolder;

    tasks::setToolbarRunning(r);
    makeFolder(folder);

    int n = 0;
    int saved = 0;
    // In 64 bits: 15 times a large depth does not fit an int.
    const long long lastOffset = 15LL * st.searchPageCount;
    for (long long offset = 0; offset <= lastOffset; offset += 15) {
        if (!pausePoint(st)) return RunEnd::Stopped;
        const std::string request = searchRequestAddress(ctx.host, st.searchKeyword, offset);
        const std::string page = text::textUpToZero(net::readUrl(request, ctx.netOptions).bytes);

        for (const std::string& captured : links::captureAll(page, kObjUrlPattern)) {
            if (!pausePoint(st)) return RunEnd::Stopped;
            const std::string u = decodeObjUrl(captured);
            r.setCaption("下载 " + u);

            r.appendRow();
            ++n;
            const int row = r.listRowCount() - 1;
            r.setCellIcon(row, 0, IconRole::Row);
            r.setCellIcon(row, 1, IconRole::SearchLink);
            r.setCell(row, 0, text::intText(n));
            r.setCell(row, 1, u);

            const std::string name = links::lastSegmentOf(u);
            const std::string path = folder + name;
            r.setCell(row, 2, path);
            r.setCell(row, 4, "Loading");

            bool ok = false;
            long long size = 0;
            if (usableFileName(name)) {
                const net::FetchResult got = net::readUrl(u, ctx.netOptions);
                size = static_cast<long long>(got.bytes.size());
                ok = got.ok && looksLikePicture(got.bytes) &&
                     tasks::writeFileAtomically(path, got.bytes);
            }
            if (ok) ++saved;

            const std::string kind = withoutSpaces(text::asciiLower(links::extensionOf(path)));
            r.setCell(row, 4, ok ? "OK" : "Failed");
            r.setCell(row, 3, text::kbText(size) + " KB");
            const KindInfo* known = kindOfExtension(kind);
            r.setCellIcon(row, 2, known != nullptr ? known->icon : IconRole::Picture);
            // The viewer opens a row's picture from here.
            if (usableFileName(name)) r.setCell(row, 5, path);
            r.revealRow(row);
            r.selectRow(row);

            st.picturesSaved = saved;
            r.setStatus(1, "Loading Baidu Html...");
            r.setStatus(2, "已下载图片 " + text::intText(saved) + " 个");
        }
    }

    r.setStatus(1, "下载完成!");
    r.setCaption("下载完成!");
    tasks::giveNewTaskButtonsBack(r);
    return RunEnd::Completed;
}

void runImageSearchTask(Reporter& reporter) {
    ImageSearchContext ctx{taskSettings(), runState(), reporter, imageSearchHost()};
    runImageSearchTask(ctx);
}

void prepareImageSearch(const std::string& keywordText, const std::string& depthText) {
    RunState& st = runState();
    TaskSettings& s = taskSettings();
    st.searchKeyword = keywordText;
    st.searchPageCount = text::truncateToInt(text::leadingNumber(depthText));
    const std::string& root = appValues().pictureRoot;
    s.saveFolder = root + withoutSpaces(keywordText) + "/";
    // The Pictures folder itself may be missing on a fresh account.
    makePath(root);
    makeFolder(s.saveFolder);
    setPauseRequested(st, false);
    st.stopRequested = false;
}

}  // namespace pictorva::imagesearch
