// A CSS tokenizer reduced to what finds addresses: comments, strings,
// words, url() and the functions around them, and the braces of rule
// blocks. One pass, each byte looked at a bounded number of times.
#include "links/css.h"

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace pictorva::links {
namespace {

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
constexpr bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hexValue(char c) {
    return c <= '9' ? c - '0' : ((c | 0x20) - 'a' + 10);
}
constexpr bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool equalsNoCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    return v;
}

class CssScanner {
  public:
    explicit CssScanner(std::string_view css) : s_(css) {}

    CssScan run() {
        const std::size_t n = s_.size();
        std::size_t i = 0;
        while (i < n) {
            const char c = s_[i];
            if (c == '/' && i + 1 < n && s_[i + 1] == '*') {
                const std::size_t end = s_.find("*/", i + 2);
                i = end == std::string_view::npos ? n : end + 2;
            } else if (c == '"' || c == '\'') {
                std::string value;
                i = readString(i, value);
                onString(value);
            } else if (c == '\\') {
                i += 2;  // an escaped character is part of a word, never punctuation
            } else if (c == '@') {
                const std::size_t start = ++i;
                while (i < n && isWordByte(s_[i])) ++i;
                const std::string_view word = s_.substr(start, i - start);
                importPending_ = equalsNoCase(word, "import");
                if (equalsNoCase(word, "font-face")) fontFacePending_ = true;
            } else if (isWordByte(c)) {
                const std::size_t start = i;
                while (i < n && isWordByte(s_[i])) ++i;
                if (i < n && s_[i] == '(') i = function(s_.substr(start, i - start), i + 1);
            } else {
                punctuation(c);
                ++i;
            }
        }
        return std::move(out_);
    }

  private:
    enum class Fn : std::uint8_t { Other, ImageSet };

    void punctuation(char c) {
        switch (c) {
            case '{':
                ++depth_;
                if (fontFacePending_ && fontFaceDepth_ == 0) fontFaceDepth_ = depth_;
                fontFacePending_ = false;
                importPending_ = false;
                break;
            case '}':
                if (depth_ == fontFaceDepth_) fontFaceDepth_ = 0;
                if (depth_ > 0) --depth_;
                functions_.clear();
                break;
            case ';':
                importPending_ = false;
                fontFacePending_ = false;
                functions_.clear();
                break;
            case '(':
                functions_.push_back(Fn::Other);
                break;
            case ')':
                if (!functions_.empty()) functions_.pop_back();
                break;
            default:
                break;
        }
    }

    // i is just after the "(" of a function named name.
    std::size_t function(std::string_view name, std::size_t i) {
        if (equalsNoCase(name, "url")) {
            std::string value;
            i = readUrl(i, value);
            address(value);
            return i;
        }
        const bool imageSet =
            equalsNoCase(name, "image-set") || equalsNoCase(name, "-webkit-image-set");
        functions_.push_back(imageSet ? Fn::ImageSet : Fn::Other);
        return i;
    }

    // A string names an address after @import and as a candidate of an
    // image-set() (not inside its type()).
    void onString(const std::string& value) {
        if (importPending_ || (!functions_.empty() && functions_.back() == Fn::ImageSet))
            address(value);
    }

    void address(const std::string& raw) {
        const std::string_view v = trimmed(raw);
        if (importPending_) {
            importPending_ = false;
            if (usable(v)) out_.imports.emplace_back(v);
            return;
        }
        // Fonts are no pictures; url(#id) names an element of the page.
        if (fontFaceDepth_ != 0 || !usable(v) || v.front() == '#') return;
        out_.pictures.emplace_back(v);
    }

    static bool usable(std::string_view v) {
        return !v.empty() && !(v.size() >= 5 && equalsNoCase(v.substr(0, 5), "data:"));
    }

    // An escape at s_[i] == '\\': appends what it stands for and returns
    // the position after it.
    std::size_t escape(std::size_t i, std::string& out) const {
        const std::size_t n = s_.size();
        ++i;
        if (i >= n) return n;
        if (isHex(s_[i])) {
            std::uint32_t cp = 0;
            for (int k = 0; k < 6 && i < n && isHex(s_[i]); ++k, ++i)
                cp = cp * 16 + static_cast<std::uint32_t>(hexValue(s_[i]));
            if (i < n && isSpace(s_[i])) ++i;
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            text::appendUtf8(out, cp);
            return i;
        }
        out.push_back(s_[i]);
        return i + 1;
    }

    // s_[i] is the opening quote; returns the position after the string.
    // An unescaped line break ends a string (a bad one, dropped).
    std::size_t readString(std::size_t i, std::string& out) const {
        const std::size_t n = s_.size();
        const char quote = s_[i++];
        while (i < n) {
            const char c = s_[i];
            if (c == quote) return i + 1;
            if (c == '\n' || c == '\r' || c == '\f') {
                out.clear();
                return i;
            }
            if (c == '\\') {
                if (i + 1 < n && (s_[i + 1] == '\n' || s_[i + 1] == '\r' || s_[i + 1] == '\f')) {
                    i += 2;  // a line continued
                    continue;
                }
                i = escape(i, out);
                continue;
            }
            out.push_back(c);
            ++i;
        }
        return n;
    }

    // i is just after "url("; returns the position after its ")".
    std::size_t readUrl(std::size_t i, std::string& out) const {
        const std::size_t n = s_.size();
        while (i < n && isSpace(s_[i])) ++i;
        if (i < n && (s_[i] == '"' || s_[i] == '\'')) {
            i = readString(i, out);
            // Anything else before the ")" makes the value bad.
            while (i < n && isSpace(s_[i])) ++i;
            if (i < n && s_[i] == ')') return i + 1;
            out.clear();
            return skipBadUrl(i);
        }
        while (i < n) {
            const char c = s_[i];
            if (c == ')') return i + 1;
            if (isSpace(c)) {
                while (i < n && isSpace(s_[i])) ++i;
                if (i < n && s_[i] == ')') return i + 1;
                out.clear();
                return skipBadUrl(i);
            }
            if (c == '"' || c == '\'' || c == '(') {
                out.clear();
                return skipBadUrl(i);
            }
            if (c == '\\') {
                i = escape(i, out);
                continue;
            }
            out.push_back(c);
            ++i;
        }
        return n;
    }

    std::size_t skipBadUrl(std::size_t i) const {
        const std::size_t n = s_.size();
        while (i < n && s_[i] != ')') i += s_[i] == '\\' ? 2 : 1;
        return i < n ? i + 1 : n;
    }

    std::string_view s_;
    CssScan out_;
    int depth_ = 0;
    int fontFaceDepth_ = 0;  // the depth of the @font-face block we are in, 0 outside
    bool fontFacePending_ = false;
    bool importPending_ = false;
    std::vector<Fn> functions_;  // the functions open in the current declaration
};

}  // namespace

CssScan scanCss(std::string_view css) {
    return CssScanner(css).run();
}

}  // namespace pictorva::links
