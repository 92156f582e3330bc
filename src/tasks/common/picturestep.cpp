#include "tasks/common/picturestep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "links/links.h"
#include "text/text.h"

namespace pictorva::tasks {

PictureKind pictureKindOf(std::string_view ext) {
    if (ext == "jpg" || ext == "jpeg") return PictureKind::Jpg;
    if (ext == "gif") return PictureKind::Gif;
    if (ext == "png") return PictureKind::Png;
    if (ext == "ico") return PictureKind::Ico;
    return PictureKind::None;
}

bool kindWanted(const TaskSettings& s, PictureKind kind) {
    switch (kind) {
        case PictureKind::Jpg:
            return s.wantJpg;
        case PictureKind::Gif:
            return s.wantGif;
        case PictureKind::Png:
            return s.wantPng;
        case PictureKind::Ico:
            return s.wantIco;
        case PictureKind::None:
            return false;
    }
    return false;
}

bool looksLikePicture(std::string_view b) {
    auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    using namespace std::literals;
    if (starts("\xFF\xD8\xFF"sv)) return true;                      // JPEG
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return true;      // GIF
    if (starts("\x89PNG\r\n\x1A\n"sv)) return true;                 // PNG
    if (starts("\0\0\1\0"sv) || starts("\0\0\2\0"sv)) return true;  // ICO, CUR
    if (starts("BM"sv) && b.size() >= 14) return true;              // BMP
    if (b.size() >= 12 && starts("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return true;
    return false;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // A short fixed name: a long final name must not make the temporary one too long.
    std::string tmp = folder + ".pictorva-part-" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::string withFinalSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

namespace {

IconRole kindIcon(const std::string& kind) {
    if (kind == "jpg") return IconRole::Jpg;
    if (kind == "gif") return IconRole::Gif;
    return IconRole::Picture;
}

// A name made from an address is one path component inside the save folder.
bool safeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

PictureOutcome pictureStep(PictureContext& ctx, std::string address) {
    if (!pausePoint(ctx.state)) return PictureOutcome::Stopped;
    const TaskSettings& s = ctx.settings;
    Reporter& r = ctx.reporter;

    const std::string name = links::pictureNameOf(address);
    const std::string kind = text::asciiLower(links::extensionOf(name));
    const PictureKind pk = pictureKindOf(kind);

    bool skip = pk == PictureKind::None || !kindWanted(s, pk);
    std::string localPath;
    if (!skip) {
        const std::string fileName = links::localFileNameOf(address);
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
    if (!address.empty() && address.back() == '/') address.pop_back();

    int row;
    r.appendRow();
    if (ctx.rowCounter) {
        row = (*ctx.rowCounter)++;
    } else {
        row = r.listRowCount() - 1;
    }
    r.setCell(row, 0, text::intText(row + 1));
    r.setCellIcon(row, 0, IconRole::Row);
    r.setCell(row, 1, address);
    r.setCellIcon(row, 1, IconRole::PageLink);
    r.setCell(row, 3, "..");
    r.setCell(row, 4, kStateDownloading);
    r.setStatus(1, links::busyMark() + "正在下载 " + name);
    r.setCellIcon(row, 2, kindIcon(kind));
    r.setCell(row, 2, links::fileNameOfPath(localPath));

    PictureOutcome outcome;
    bool inWindow = true;
    if (s.sizeLimitOn) {
        const int size = net::probeContentLength(address);
        const double kb = text::kilobytesOf(size);
        inWindow = kb >= s.minSizeKb - 0.0000001 && kb <= s.maxSizeKb + 0.0000001;
        if (!inWindow) {
            r.setCell(row, 4, kStateSkipped);
            r.setCell(row, 3, text::kbText(size) + " KB");
            outcome = PictureOutcome::OutsideWindow;
        }
    }
    if (inWindow) {
        net::FetchResult got = ctx.fetcher == Fetcher::FetchPicture
                                   ? net::fetchPicture(address, ctx.netOptions)
                                   : net::readUrl(address, ctx.netOptions);
        const long long size = static_cast<long long>(got.bytes.size());
        if (!got.ok || !looksLikePicture(got.bytes)) {
            r.setCell(row, 4, kStateFetchFailed);
            outcome = PictureOutcome::FetchFailed;
        } else if (!writeFileAtomically(localPath, got.bytes)) {
            r.setCell(row, 4, kStateWriteFailed);
            outcome = PictureOutcome::WriteFailed;
        } else {
            r.setCell(row, 4, kStateDownloaded);
            ctx.state.picturesSaved += 1;
            outcome = PictureOutcome::Saved;
        }
        r.setCell(row, 3, text::kbText(size) + " KB");
    }
    r.setCell(row, 5, localPath);
    r.setStatus(2, "已下载图片 " + text::intText(ctx.state.picturesSaved) + " 个");
    r.revealRow(row);
    r.selectRow(row);
    return outcome;
}

}  // namespace pictorva::tasks
