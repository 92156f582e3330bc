/*
 * Collects the pictures named by the style sheets a page links and by the sheets those import.
 * SheetReader::picturesOf takes sheets from a stack, fetches them through the callable that
 * sheetFetchOf builds, scans the CSS and turns what it names into candidates with their Referer.
 * The set of fetched addresses outlives a call, so the pages of a run must share one reader for a
 * sheet to be read once.
 */
#include "tasks/common/stylesheets.h"

#include <utility>

#include "links/css.h"
#include "links/url.h"

namespace pictorva::tasks {
namespace {

// Sheets that import sheets that import ...: a page's own go this deep.
constexpr int kMostImportDepth = 8;
// A page that links more sheets than this is not read for all of them.
constexpr std::size_t kMostSheetsPerPage = 64;
// Larger answers are no style sheets worth reading.
constexpr std::size_t kSheetMaxBytes = 16u << 20;

bool isCss(const net::FetchResult& got) {
    if (!got.ok) return false;
    // "Text/CSS ; charset=utf-8" is cut to "Text/CSS ", lowered and stripped to "text/css";
    // without a ";" the whole value is taken.
    std::string type = got.contentType.substr(0, got.contentType.find(';'));
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!type.empty() && type.back() == ' ') type.pop_back();
    // An answer that names no type is still scanned.
    return type.empty() || type == "text/css";
}

}  // namespace

SheetFetch sheetFetchOf(const TaskRun& run, net::TransferPool& transfers) {
    net::FetchOptions options = run.net;
    options.maxBodyBytes = kSheetMaxBytes;
    // The options are copied, so the run must be configured before this; the pool is held by
    // reference and must outlive the callable.
    return [options, &transfers](const std::string& address, const std::string& referer) {
        net::FetchOptions o = options;
        o.referer = referer;
        return transfers.readUrlNow(address, o);
    };
}

SheetReader::SheetReader(SheetFetch fetch, SheetAllowed allowed)
    : fetch_(std::move(fetch)), allowed_(std::move(allowed)) {}

std::vector<PictureCandidate> SheetReader::picturesOf(const PageLinks& page,
                                                      const std::string& pageAddress,
                                                      bool sendReferer) {
    std::vector<PictureCandidate> out;
    std::unordered_set<std::string> seen;
    for (const PictureCandidate& c : page.pictures) seen.insert(c.address);
    const std::string self = links::withoutFragment(pageAddress);

    struct Pending {
        std::string address;
        std::string referer;
        int depth;
    };
    // Taken from the back, hence the reversed pushes: sheets A, B go in as B, A, and what A
    // imports lands above B.
    std::vector<Pending> todo;
    // Depth first, in page order: a sheet's imports before the sheets after it.
    for (auto it = page.styleSheets.rbegin(); it != page.styleSheets.rend(); ++it)
        todo.push_back({*it, self, 0});
    std::size_t read = 0;
    while (!todo.empty() && read < kMostSheetsPerPage) {
        Pending p = std::move(todo.back());
        todo.pop_back();
        // Marked before the permission check, so a refused sheet is not asked about again; sheets
        // that import each other end here too.
        if (!fetched_.insert(p.address).second) continue;
        if (allowed_ && !allowed_(p.address)) continue;
        ++read;
        const net::FetchResult got = fetch_(p.address, sendReferer ? p.referer : std::string());
        if (got.stopped) break;
        if (!isCss(got)) continue;
        // After a redirect, relative addresses resolve against where the sheet was really found.
        const std::string sheet = got.finalAddress.empty() ? p.address : got.finalAddress;
        const links::CssScan scan = links::scanCss(got.bytes);
        for (const std::string& v : scan.pictures) {
            const std::string resolved = links::resolveUrl(sheet, v);
            std::string a = links::withoutFragment(resolved);
            std::string fragment(links::fragmentOf(resolved));
            // The insert comes last, so an address enters the set only when it is really added.
            if (a.empty() || sheetNamesNoPicture(a) || !seen.insert(a).second) continue;
            std::string referer =
                sendReferer ? links::refererFor(sheet, a, got.referrerPolicy) : std::string();
            out.push_back({std::move(a), true, std::move(referer), self, std::move(fragment)});
        }
        // Linked sheets have depth 0; one at depth 8 still gives its pictures, but its imports are
        // not followed.
        if (p.depth >= kMostImportDepth) continue;
        for (auto it = scan.imports.rbegin(); it != scan.imports.rend(); ++it) {
            std::string a = links::withoutFragment(links::resolveUrl(sheet, *it));
            if (!a.empty()) todo.push_back({std::move(a), sheet, p.depth + 1});
        }
    }
    return out;
}

}  // namespace pictorva::tasks
