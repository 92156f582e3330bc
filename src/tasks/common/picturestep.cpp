#include "tasks/common/picturestep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "links/links.h"
#include "links/url.h"
#include "text/text.h"

namespace pictorva::tasks {

namespace {

// A name made from an address is one path component inside the save folder.
bool safeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Addresses come percent-encoded; names on disk keep the characters the page
// wrote ("图片.jpg", not "%E5%9B%BE%E7%89%87.jpg"). A "/" or a control byte
// stays encoded.
std::string decodedForName(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const auto byte = static_cast<unsigned char>(hi * 16 + lo);
                if (byte >= 0x20 && byte != 0x7F && byte != '/') {
                    out.push_back(static_cast<char>(byte));
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A short stable tag for a query that had to be cut.
std::string shortHash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 15];
    return out;
}

// Cut to at most max bytes, at a character start.
std::string cutAtCharacter(std::string s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

struct Row {
    int index = -1;
};

Row openRow(PictureContext& ctx, const std::string& address, const std::string& name,
            const KindInfo& kind, const std::string& localPath) {
    Reporter& r = ctx.reporter;
    Row row;
    r.appendRow();
    row.index = ctx.rowCounter ? (*ctx.rowCounter)++ : r.listRowCount() - 1;
    r.setCell(row.index, 0, text::intText(row.index + 1));
    r.setCellIcon(row.index, 0, IconRole::Row);
    r.setCell(row.index, 1, address);
    r.setCellIcon(row.index, 1, IconRole::PageLink);
    r.setCell(row.index, 3, "..");
    r.setCell(row.index, 4, kStateDownloading);
    r.setStatus(1, links::busyMark() + "正在下载 " + name);
    r.setCellIcon(row.index, 2, kind.icon);
    r.setCell(row.index, 2, links::fileNameOfPath(localPath));
    return row;
}

void closeRow(PictureContext& ctx, const Row& row, const std::string& localPath) {
    Reporter& r = ctx.reporter;
    r.setCell(row.index, 5, localPath);
    r.setStatus(2, "已下载图片 " + text::intText(ctx.state.picturesSaved) + " 个");
    r.revealRow(row.index);
    r.selectRow(row.index);
}

// The size window, when it is on; size is the probed length.
bool insideSizeWindow(const TaskSettings& s, const std::string& address, int& size) {
    size = 0;
    if (!s.sizeLimitOn) return true;
    size = net::probeContentLength(address);
    const double kb = text::kilobytesOf(size);
    return kb >= s.minSizeKb - 0.0000001 && kb <= s.maxSizeKb + 0.0000001;
}

net::FetchResult fetch(const PictureContext& ctx, const std::string& address) {
    return ctx.fetcher == Fetcher::FetchPicture ? net::fetchPicture(address, ctx.netOptions)
                                                : net::readUrl(address, ctx.netOptions);
}

// Writes the fetched picture and sets the row's state and size.
PictureOutcome saveFetched(PictureContext& ctx, const Row& row, const net::FetchResult& got,
                           const std::string& localPath, bool isPicture) {
    Reporter& r = ctx.reporter;
    PictureOutcome outcome;
    if (!got.ok || !isPicture) {
        r.setCell(row.index, 4, kStateFetchFailed);
        outcome = PictureOutcome::FetchFailed;
    } else if (!writeFileAtomically(localPath, got.bytes)) {
        r.setCell(row.index, 4, kStateWriteFailed);
        outcome = PictureOutcome::WriteFailed;
    } else {
        r.setCell(row.index, 4, kStateDownloaded);
        ctx.state.picturesSaved += 1;
        outcome = PictureOutcome::Saved;
    }
    r.setCell(row.index, 3, text::kbText(static_cast<long long>(got.bytes.size())) + " KB");
    return outcome;
}

std::string statusNameOf(const std::string& address) {
    std::string copy = address;
    return links::pictureNameOf(copy);
}

// A picture source without a known extension: its bytes tell the kind, so it
// is fetched before it gets a row.
PictureOutcome sniffedStep(PictureContext& ctx, const std::string& address) {
    const TaskSettings& s = ctx.settings;
    // Saved before under one of the names it could have.
    for (const KindInfo& k : pictureKinds()) {
        if (!wants(s.wantedKinds, k.kind)) continue;
        const std::string name = pictureFileName(address, k);
        if (safeFileName(name) && pathExists(s.saveFolder + name)) return PictureOutcome::Skipped;
    }
    int probed = 0;
    if (!insideSizeWindow(s, address, probed)) return PictureOutcome::OutsideWindow;
    const net::FetchResult got = fetch(ctx, address);
    if (!got.ok) return PictureOutcome::FetchFailed;
    const KindInfo* kind = kindOfBytes(got.bytes);
    if (kind == nullptr || !wants(s.wantedKinds, kind->kind)) return PictureOutcome::Skipped;
    const std::string fileName = pictureFileName(address, *kind);
    if (!safeFileName(fileName)) return PictureOutcome::Skipped;
    const std::string localPath = s.saveFolder + fileName;
    if (pathExists(localPath)) return PictureOutcome::Skipped;

    const Row row = openRow(ctx, address, statusNameOf(address), *kind, localPath);
    const PictureOutcome outcome = saveFetched(ctx, row, got, localPath, true);
    closeRow(ctx, row, localPath);
    return outcome;
}

}  // namespace

std::string pictureFileName(std::string_view address, const KindInfo& kind) {
    const std::size_t q = address.find('?');
    const std::string_view beforeQuery = address.substr(0, q);
    const std::string query = q == std::string_view::npos ? "" : std::string(address.substr(q + 1));
    const std::string pathExt = links::pathExtensionOf(address);
    const bool ownExtension = kindOfExtension(pathExt) == &kind;
    if (query.empty() && ownExtension) return links::localFileNameOf(decodedForName(address));

    const std::size_t slash = beforeQuery.rfind('/');
    const std::string_view folder = beforeQuery.substr(0, slash + 1);
    std::string stem(beforeQuery.substr(slash + 1));
    std::string ext = kind.extension;
    if (ownExtension) {
        ext = stem.substr(stem.size() - pathExt.size());  // as the page wrote it
        stem.resize(stem.size() - pathExt.size() - 1);
    }
    if (stem.empty()) stem = "picture";
    if (!query.empty()) {
        std::string tail = text::replaceAll(decodedForName(query), "/", "_");
        // Long queries (signed CDN addresses) would make names the file
        // system refuses.
        if (tail.size() > 120) tail = cutAtCharacter(tail, 110) + "_" + shortHash(query);
        stem += "_" + tail;
    }
    return links::localFileNameOf(std::string(folder) + decodedForName(stem) + "." + ext);
}

PictureOutcome pictureStep(PictureContext& ctx, const PictureCandidate& candidate) {
    if (!pausePoint(ctx.state)) return PictureOutcome::Stopped;
    const TaskSettings& s = ctx.settings;
    const std::string& address = candidate.address;

    const KindInfo* kind = kindOfExtension(links::pathExtensionOf(address));
    if (kind == nullptr && !candidate.fromPictureSource) return PictureOutcome::Skipped;

    bool skip = kind != nullptr && !wants(s.wantedKinds, kind->kind);
    std::string localPath;
    if (!skip && kind != nullptr) {
        const std::string fileName = pictureFileName(address, *kind);
        if (!safeFileName(fileName)) {
            skip = true;
        } else {
            localPath = s.saveFolder + fileName;
            skip = pathExists(localPath);
        }
    }
    // Remembered in any case, so a skipped address is not tested again soon.
    if (links::seenBefore(address)) skip = true;
    if (skip) return PictureOutcome::Skipped;
    if (kind == nullptr) return sniffedStep(ctx, address);

    const Row row = openRow(ctx, address, statusNameOf(address), *kind, localPath);
    PictureOutcome outcome;
    int probed = 0;
    if (!insideSizeWindow(s, address, probed)) {
        ctx.reporter.setCell(row.index, 4, kStateSkipped);
        ctx.reporter.setCell(row.index, 3, text::kbText(probed) + " KB");
        outcome = PictureOutcome::OutsideWindow;
    } else {
        const net::FetchResult got = fetch(ctx, address);
        outcome = saveFetched(ctx, row, got, localPath, looksLikePicture(got.bytes));
    }
    closeRow(ctx, row, localPath);
    return outcome;
}

}  // namespace pictorva::tasks
