// The picture kinds the program saves. Everything that knows kinds (the
// filters, the signature check, the list icons, the task windows' check boxes
// and their settings keys, --kinds) is derived from this one table, so a kind
// is added here and nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/reporter.h"

namespace pictorva {

enum class PictureKind : std::uint8_t { Jpg, Gif, Png, Ico, Webp, Avif, Svg };

// One bit per kind, bit n for the kind whose enum value is n.
using KindSet = std::uint32_t;

struct KindInfo {
    PictureKind kind;
    const char* label;      // the check box text
    const char* cliName;    // the name --kinds takes
    const char* extension;  // the extension a file of this kind gets
    // Every extension of the kind, lower case, without the dot.
    std::array<std::string_view, 4> extensions;
    // n of the check box settings keys "Aset<n>" and "Cset<n>" (5 is the size
    // limit box, so the kinds added later take 6 and up).
    int settingsNumber;
    IconRole icon;
    bool wantedByDefault;
    bool (*signature)(std::string_view bytes);
};

inline constexpr std::size_t kKindCount = 7;
const std::array<KindInfo, kKindCount>& pictureKinds();

constexpr KindSet kindBit(PictureKind k) {
    return KindSet{1} << static_cast<unsigned>(k);
}
constexpr bool wants(KindSet set, PictureKind k) {
    return (set & kindBit(k)) != 0;
}
KindSet defaultKinds();
KindSet allKinds();

const KindInfo& infoOf(PictureKind k);
// The kind of an extension (any letter case, without the dot); nullptr when none.
const KindInfo* kindOfExtension(std::string_view extension);
const KindInfo* kindOfCliName(std::string_view name);
// The kind whose file signature the bytes carry; nullptr when none does.
const KindInfo* kindOfBytes(std::string_view bytes);
// True when the bytes are a picture of any kind (or a BMP, which a browser
// shows too).
bool looksLikePicture(std::string_view bytes);

// True when a link with this extension (any letter case, without the dot)
// is no page a browser would show pictures in: a picture of any kind, wanted
// or not, or a known file of another sort (style sheets, scripts, data,
// text, documents, archives, fonts, audio, video, programs, feeds). Such a
// link is never read as a page; an unknown extension may be one.
bool isNonPageExtension(std::string_view extension);

// "jpg,gif,png,ico,webp,avif,svg": the names --kinds knows.
std::string cliKindNames();

}  // namespace pictorva
