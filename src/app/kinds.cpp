/*
 * Answers questions about picture kinds from one constant table, whose rows hold a kind's names,
 * extensions and signature test. Lookups by name, extension or leading bytes walk the rows and
 * return a pointer into the table, or null when no row fits; sets of kinds are bit masks built
 * from the same rows. Rows must stand in the order of the enum, since one lookup uses the enum
 * value as index. The table does not change, so its pointers stay valid while the program runs.
 */
#include "app/kinds.h"

namespace pictorva {
namespace {

using namespace std::literals;

// substr stops at the end of the data, so input shorter than the signature compares unequal.
bool startsWith(std::string_view b, std::string_view sig) {
    return b.substr(0, sig.size()) == sig;
}

bool isJpeg(std::string_view b) {
    return startsWith(b, "\xFF\xD8\xFF"sv);
}
bool isGif(std::string_view b) {
    return startsWith(b, "GIF87a"sv) || startsWith(b, "GIF89a"sv);
}
bool isPng(std::string_view b) {
    return startsWith(b, "\x89PNG\r\n\x1A\n"sv);
}
bool isIco(std::string_view b) {
    // The sv suffix keeps the length of 4; as plain C strings these would end at the first zero
    // byte and match everything.
    return startsWith(b, "\0\0\1\0"sv) || startsWith(b, "\0\0\2\0"sv);  // ICO, CUR
}
bool isWebp(std::string_view b) {
    // Bytes 4 to 7 hold the RIFF size and are skipped. The length test must come first, as substr
    // throws when it starts past the end.
    return b.size() >= 12 && startsWith(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv;
}

// An ISO media file whose major or compatible brands name AVIF.
bool isAvif(std::string_view b) {
    if (b.size() < 16 || b.substr(4, 4) != "ftyp"sv) return false;
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // The box size is big-endian: 00 00 00 1C gives 28, so brands are read at 8, 16, 20 and 24.
    // Without the unsigned cast, bytes from 0x80 up could turn negative.
    std::size_t boxSize = (std::size_t{u(0)} << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
    if (boxSize < 16) return false;
    // The data may be shorter than the box claims.
    boxSize = std::min(boxSize, b.size());
    for (std::size_t i = 8; i + 4 <= boxSize; i += 4) {
        if (i == 12) continue;  // the minor version
        const std::string_view brand = b.substr(i, 4);
        if (brand == "avif"sv || brand == "avis"sv) return true;
    }
    return false;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// An XML document whose root element is svg (a prefix such as "svg:" allowed).
// Only the prolog is read: blanks, the XML declaration, comments, processing
// instructions and the doctype.
bool isSvg(std::string_view b) {
    if (startsWith(b, "\xEF\xBB\xBF"sv)) b.remove_prefix(3);
    std::size_t i = 0;
    const std::size_t limit = std::min<std::size_t>(b.size(), 64 * 1024);
    while (i < limit) {
        while (i < limit && isBlank(b[i])) ++i;
        if (i >= limit || b[i] != '<') return false;
        std::string_view rest = b.substr(i);
        std::string_view end;
        if (startsWith(rest, "<?"sv)) {
            end = "?>";
        } else if (startsWith(rest, "<!--"sv)) {
            end = "-->";
        } else if (startsWith(rest, "<!"sv)) {
            end = ">";  // a doctype; an internal subset with ">" inside is rare enough
        } else {
            std::size_t n = 1;
            while (n < rest.size() && !isBlank(rest[n]) && rest[n] != '>' && rest[n] != '/') ++n;
            // For "<svg:svg width" n stops at 8, the name is "svg:svg", and cutting through the
            // colon leaves "svg".
            std::string_view name = rest.substr(1, n - 1);
            if (std::size_t colon = name.find(':'); colon != std::string_view::npos)
                name.remove_prefix(colon + 1);
            return name == "svg"sv;
        }
        const std::size_t close = b.find(end, i + 2);
        // An item that is not closed leaves the root unknown, so the answer is no.
        if (close == std::string_view::npos) return false;
        i = close + end.size();
    }
    return false;
}

// BMP has no row in the table; 14 bytes is the length of its file header.
bool isBmp(std::string_view b) {
    return startsWith(b, "BM"sv) && b.size() >= 14;
}

// Unused extension slots are empty views, which kindOfExtension has to skip.
constexpr std::array<KindInfo, kKindCount> kKinds{{
    {PictureKind::Jpg,
     "JPG",
     "jpg",
     "jpg",
     {"jpg", "jpeg", "jpe", "jfif"},
     1,
     IconRole::Jpg,
     true,
     isJpeg},
    {PictureKind::Gif, "GIF", "gif", "gif", {"gif"}, 2, IconRole::Gif, false, isGif},
    {PictureKind::Png, "PNG", "png", "png", {"png", "apng"}, 3, IconRole::Picture, false, isPng},
    {PictureKind::Ico, "ICO", "ico", "ico", {"ico", "cur"}, 4, IconRole::Picture, false, isIco},
    {PictureKind::Webp, "WEBP", "webp", "webp", {"webp"}, 6, IconRole::Picture, false, isWebp},
    {PictureKind::Avif, "AVIF", "avif", "avif", {"avif"}, 7, IconRole::Picture, false, isAvif},
    {PictureKind::Svg, "SVG", "svg", "svg", {"svg"}, 8, IconRole::Picture, false, isSvg},
}};

// Beside the kinds' own extensions. Pages are html, htm, xhtml, php, asp,
// aspx, jsp, shtml, cgi, pl and the like, or have no extension at all.
constexpr std::string_view kNonPageExtensions[] = {
    // pictures of no kind here
    "bmp", "dib", "tif", "tiff", "heic", "heif", "jxl", "jp2", "j2k", "psd", "xcf", "raw", "cr2",
    "nef", "dng", "arw", "eps", "ai", "emf", "wmf",
    // style, script and data
    "css", "js", "mjs", "cjs", "map", "json", "jsonld", "xml", "xsl", "xsd", "rss", "atom", "wasm",
    // text and source
    "txt", "md", "rst", "log", "csv", "tsv", "py", "c", "h", "cc", "cpp", "cxx", "hpp", "hh", "cs",
    "java", "go", "rs", "sh", "bat", "ps1", "ts", "tsx", "jsx", "sql", "ini", "cfg", "conf", "yaml",
    "yml", "toml", "diff", "patch", "ics", "vcf",
    // documents
    "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf", "epub", "mobi",
    // archives, packages and programs
    "zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "jar", "war", "apk", "deb", "rpm",
    "dmg", "iso", "msi", "exe", "dll", "bin", "torrent",
    // fonts
    "woff", "woff2", "ttf", "otf", "eot",
    // audio
    "mp3", "m4a", "aac", "ogg", "oga", "opus", "wav", "flac", "wma", "aiff", "mid", "midi", "ra",
    "ram", "rm",
    // video
    "mp4", "m4v", "webm", "ogv", "avi", "mov", "mkv", "wmv", "flv", "mpeg", "mpg", "3gp", "m3u8",
    "swf"};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the first argument is folded, so the second must already be lower case; "JPG" equals "jpg".
bool equalNoCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lowerB[i]) return false;
    return true;
}

}  // namespace

const std::array<KindInfo, kKindCount>& pictureKinds() {
    return kKinds;
}

KindSet defaultKinds() {
    KindSet set = 0;
    for (const KindInfo& k : kKinds)
        if (k.wantedByDefault) set |= kindBit(k.kind);
    return set;
}

// Seven kinds set bits 0 to 6, which makes 0x7F.
KindSet allKinds() {
    KindSet set = 0;
    for (const KindInfo& k : kKinds) set |= kindBit(k.kind);
    return set;
}

// Webp has the value 4 and is the fifth row; a row out of order would return the wrong kind.
const KindInfo& infoOf(PictureKind k) {
    return kKinds[static_cast<std::size_t>(k)];
}

const KindInfo* kindOfExtension(std::string_view extension) {
    if (extension.empty()) return nullptr;
    for (const KindInfo& k : kKinds)
        for (std::string_view e : k.extensions)
            if (!e.empty() && equalNoCase(extension, e)) return &k;
    return nullptr;
}

const KindInfo* kindOfCliName(std::string_view name) {
    for (const KindInfo& k : kKinds)
        if (equalNoCase(name, k.cliName)) return &k;
    // The other extensions name their kind too ("jpeg").
    return kindOfExtension(name);
}

// The first row whose test accepts the bytes wins.
const KindInfo* kindOfBytes(std::string_view bytes) {
    for (const KindInfo& k : kKinds)
        if (k.signature(bytes)) return &k;
    return nullptr;
}

bool looksLikePicture(std::string_view bytes) {
    return kindOfBytes(bytes) != nullptr || isBmp(bytes);
}

// An empty extension matches neither the kinds nor the list, so an address without one can still
// count as a page.
bool isNonPageExtension(std::string_view extension) {
    if (kindOfExtension(extension) != nullptr) return true;
    for (std::string_view e : kNonPageExtensions)
        if (equalNoCase(extension, e)) return true;
    return false;
}

std::string cliKindNames() {
    std::string names;
    for (const KindInfo& k : kKinds) {
        if (!names.empty()) names += ',';
        names += k.cliName;
    }
    return names;
}

}  // namespace pictorva
