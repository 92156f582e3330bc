// A media query reader for one fixed screen: each query of the list is read
// by recursive descent and evaluated at once; anything it cannot read makes
// that query false, as a browser's "not all".
#include "links/media.h"

#include <cmath>
#include <optional>
#include <string>

namespace pictorva::links {
namespace {

// The five characters CSS counts as whitespace once escapes are set aside. skip(), the blank-query
// test and the MIME trimming share this one definition.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Upper-case letters are left out, so text has to pass through lowered() before a Query reads it.
// The hyphen belongs to a word, which lets "no-preference" and "-webkit-min-device-pixel-ratio" be
// read in one piece.
constexpr bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_';
}

// The screen's value of a feature in a number where it has one.
struct Feature {
    std::string_view name;
    double value;  // for a keyword feature: 1 when `keyword` holds
    // Empty for features that compare as numbers. Otherwise it is the one keyword for which "name:
    // keyword" is true, and plain() branches on whether it is empty.
    std::string_view keyword;
};

// For keyword features the number is the answer to the bare form "(name)", and the keyword answers
// the form with a colon. With 0 and "no-preference", "(prefers-reduced-motion)" is false while
// "(prefers-reduced-motion: no-preference)" is true.
constexpr Feature kFeatures[] = {
    {"width", kScreenWidth, {}},
    {"height", kScreenHeight, {}},
    {"device-width", kScreenWidth, {}},
    {"device-height", kScreenHeight, {}},
    {"aspect-ratio", kScreenWidth / kScreenHeight, {}},
    {"device-aspect-ratio", kScreenWidth / kScreenHeight, {}},
    {"resolution", 1, {}},
    {"-webkit-device-pixel-ratio", 1, {}},
    {"-moz-device-pixel-ratio", 1, {}},
    {"device-pixel-ratio", 1, {}},
    {"color", 8, {}},
    {"color-index", 0, {}},
    {"monochrome", 0, {}},
    {"grid", 0, {}},
    {"orientation", 1, "landscape"},
    {"hover", 1, "hover"},
    {"any-hover", 1, "hover"},
    {"pointer", 1, "fine"},
    {"any-pointer", 1, "fine"},
    {"prefers-color-scheme", 1, "light"},
    {"prefers-reduced-motion", 0, "no-preference"},
    {"prefers-reduced-transparency", 0, "no-preference"},
    {"prefers-reduced-data", 0, "no-preference"},
    {"prefers-contrast", 0, "no-preference"},
    {"forced-colors", 0, "none"},
    {"inverted-colors", 0, "none"},
    {"scripting", 1, "enabled"},
    {"update", 1, "fast"},
    {"display-mode", 1, "browser"},
    {"dynamic-range", 1, "standard"},
    {"color-gamut", 1, "srgb"},
    {"overflow-block", 1, "scroll"},
    {"overflow-inline", 1, "scroll"},
};

// Returns a pointer into the static table, or null for an unknown name, which the callers turn
// into nullopt.
const Feature* featureNamed(std::string_view name) {
    for (const Feature& f : kFeatures)
        if (f.name == name) return &f;
    return nullptr;
}

// Holds a view, so the text must outlive the object, and pos_ moves through it once. The helpers
// return nullopt for what they cannot read and false for a condition that fails. Keeping these
// apart matters under "not": "not (monochrome)" is true because the feature is 0, while "not
// (foo)" is false because foo is unknown.
class Query {
  public:
    explicit Query(std::string_view q) : s_(q) {}

    // One query of the list.
    bool matches() {
        skip();
        bool negate = false;
        if (word("not")) {
            negate = true;
        } else {
            // The result is dropped on purpose: the word is optional and changes nothing in the
            // outcome.
            word("only");
        }
        skip();
        std::optional<bool> result;
        // A parenthesis here means the query has no media type and consists of a condition alone.
        if (peek() == '(') {
            result = condition();
        } else {
            const std::string_view type = readWord();
            if (type.empty()) return false;
            bool typeOk = type == "all" || type == "screen";
            if (type != "all" && type != "screen" && type != "print" && type != "speech" &&
                type != "tty" && type != "tv" && type != "projection" && type != "handheld" &&
                type != "braille" && type != "embossed" && type != "aural")
                return false;
            // A known type that is not this screen's gives false rather than an early return, so
            // "not print" can still become true.
            result = typeOk;
            skip();
            while (word("and")) {
                // The parentheses are read even when the result is already false, because pos_ has
                // to move past them for the end test below.
                const std::optional<bool> c = inParens();
                if (!c) return false;
                result = *result && *c;
                skip();
            }
        }
        skip();
        // Leftover text makes the whole query false, with or without "not", so "screen foo" does
        // not match.
        if (!result || pos_ != s_.size()) return false;
        // The negation covers type and conditions together: for "not screen and (monochrome)" the
        // inner result is true && false, so the query matches.
        return negate ? !*result : *result;
    }

  private:
    // The '\0' at the end of the text equals none of the characters tested for, so callers need no
    // bounds check of their own.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void skip() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
    }
    std::string_view readWord() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && isWordByte(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }
    // Takes w when it stands next as a whole word.
    bool word(std::string_view w) {
        skip();
        if (s_.substr(pos_, w.size()) != w) return false;
        const std::size_t after = pos_ + w.size();
        // Keeps "not" from matching the start of a longer word such as "not-all". On failure pos_
        // has moved over whitespace at most, so another word can be tried at once.
        if (after < s_.size() && isWordByte(s_[after])) return false;
        pos_ = after;
        return true;
    }

    // not (..) | (..) [and (..)]* | (..) [or (..)]*
    std::optional<bool> condition() {
        skip();
        if (word("not")) {
            const std::optional<bool> c = inParens();
            if (!c) return std::nullopt;
            return !*c;
        }
        std::optional<bool> r = inParens();
        if (!r) return std::nullopt;
        for (;;) {
            skip();
            const bool isAnd = word("and");
            if (!isAnd && !word("or")) return r;
            // Read before combining, since the short-circuit of && or || would otherwise leave the
            // operand unconsumed.
            const std::optional<bool> c = inParens();
            if (!c) return std::nullopt;
            r = isAnd ? (*r && *c) : (*r || *c);
        }
    }

    std::optional<bool> inParens() {
        skip();
        if (peek() != '(') return std::nullopt;
        ++pos_;
        skip();
        std::optional<bool> r;
        // Looks ahead without consuming, because condition() reads the "not" or the inner
        // parenthesis itself.
        if (peek() == '(' || s_.substr(pos_, 4) == "not ") {
            r = condition();
        } else {
            r = feature();
        }
        skip();
        // The closing parenthesis is checked here for all forms. It also rejects "600 px": value()
        // returns 600 at the space, and the "p" is then found where ")" should be.
        if (!r || peek() != ')') return std::nullopt;
        ++pos_;
        return r;
    }

    // name | name: value | name op value | value op name [op value]
    std::optional<bool> feature() {
        if (isDigit(peek()) || peek() == '.') return valueFirstRange();
        const std::string_view name = readWord();
        if (name.empty()) return std::nullopt;
        skip();
        if (peek() == ':') {
            ++pos_;
            skip();
            return plain(name);
        }
        if (peek() == ')') return boolean(name);
        const Feature* f = featureNamed(name);
        const std::optional<std::string_view> op = readOp();
        const std::optional<double> v = value();
        if (!f || !op || !v) return std::nullopt;
        return compare(f->value, *op, *v);
    }

    // Reads "1dppx <= resolution < 2dppx" as two comparisons around the feature, 1 <= 1 and 1 < 2,
    // and joins them with "and". The second comparison is optional.
    std::optional<bool> valueFirstRange() {
        const std::optional<double> a = value();
        const std::optional<std::string_view> op1 = readOp();
        skip();
        const Feature* f = featureNamed(readWord());
        if (!a || !op1 || !f) return std::nullopt;
        bool r = compare(*a, *op1, f->value);
        skip();
        if (peek() == '<' || peek() == '>' || peek() == '=') {
            const std::optional<std::string_view> op2 = readOp();
            const std::optional<double> b = value();
            if (!op2 || !b) return std::nullopt;
            r = r && compare(f->value, *op2, *b);
        }
        return r;
    }

    std::optional<bool> boolean(std::string_view name) const {
        const Feature* f = featureNamed(name);
        if (!f) return std::nullopt;
        // A zero feature is false in its bare form: "(color)" holds with 8, "(color-index)" does
        // not.
        return f->value != 0;
    }

    std::optional<bool> plain(std::string_view name) {
        std::string_view base = name;
        int bound = 0;  // -1 max, 1 min
        for (std::string_view prefix : {"min-", "-webkit-min-", "min--"}) {
            if (name.starts_with(prefix)) {
                bound = 1;
                base = name.substr(prefix.size());
            }
        }
        for (std::string_view prefix : {"max-", "-webkit-max-", "max--"}) {
            if (name.starts_with(prefix)) {
                bound = -1;
                base = name.substr(prefix.size());
            }
        }
        // Stripping "-webkit-min-" or "-webkit-max-" also takes the vendor part away, so it is put
        // back to reach the vendor's table entry.
        if (base == "device-pixel-ratio" && name.starts_with("-webkit"))
            base = "-webkit-device-pixel-ratio";
        const Feature* f = featureNamed(base);
        if (!f) return std::nullopt;
        if (!f->keyword.empty()) {
            const std::string_view k = readWord();
            // A keyword has no order, so a min or max prefix on such a feature makes the query
            // unreadable.
            if (k.empty() || bound != 0) return std::nullopt;
            return k == f->keyword;
        }
        const std::optional<double> v = value();
        if (!v) return std::nullopt;
        // Both bounds are inclusive: "min-color: 8" holds for the table's 8, and "min-resolution:
        // 2dppx" fails because 1 >= 2 is false.
        if (bound > 0) return f->value >= *v;
        if (bound < 0) return f->value <= *v;
        return std::fabs(f->value - *v) < 1e-6;
    }

    std::optional<std::string_view> readOp() {
        skip();
        const std::size_t start = pos_;
        if (peek() == '<' || peek() == '>') ++pos_;
        // Joins a preceding "<" or ">" when it follows directly. In "< =" the operator ends at
        // "<", and value() then fails on the "=".
        if (peek() == '=') ++pos_;
        if (pos_ == start) return std::nullopt;
        return s_.substr(start, pos_ - start);
    }

    static bool compare(double a, std::string_view op, double b) {
        if (op == "<") return a < b;
        if (op == "<=") return a <= b;
        if (op == ">") return a > b;
        if (op == ">=") return a >= b;
        // Reached for "=". The tolerance absorbs rounding from ratios and unit conversions.
        return std::fabs(a - b) < 1e-6;
    }

    // A number with its unit in the unit the feature is kept in (px,
    // dppx); a ratio "16/9" as its quotient.
    std::optional<double> value() {
        skip();
        const std::optional<double> n = number();
        if (!n) return std::nullopt;
        const std::string_view unit = readWord();
        if (unit.empty()) {
            skip();
            // A bare number is complete as it stands, as in "device-pixel-ratio: 2"; a slash makes
            // it a ratio, and a zero divisor is refused before the division.
            if (peek() != '/') return n;
            ++pos_;
            const std::optional<double> d = number();
            if (!d || *d == 0) return std::nullopt;
            return *n / *d;
        }
        if (unit == "px" || unit == "dppx" || unit == "x") return n;
        // Font-relative units count 16 px each, so 40em gives 640.
        if (unit == "em" || unit == "rem") return *n * 16;
        if (unit == "vw") return *n * kScreenWidth / 100;
        if (unit == "vh") return *n * kScreenHeight / 100;
        // One dppx is 96 dpi, so 192dpi gives 2.
        if (unit == "dpi") return *n / 96;
        if (unit == "dpcm") return *n * 2.54 / 96;
        if (unit == "pt") return *n * 96 / 72;
        if (unit == "cm") return *n * 96 / 2.54;
        if (unit == "mm") return *n * 96 / 25.4;
        if (unit == "in") return *n * 96;
        return std::nullopt;
    }

    std::optional<double> number() {
        skip();
        const std::size_t start = pos_;
        // scale is 0 until the point is seen and then holds the place value of the last digit. For
        // "1.25", v is 1, the point sets scale to 1, and the digits add 2 * 0.1 and 5 * 0.01.
        // Signs are not accepted, so "-1px" yields nullopt.
        double v = 0, scale = 0;
        while (pos_ < s_.size() && (isDigit(s_[pos_]) || (s_[pos_] == '.' && scale == 0))) {
            if (s_[pos_] == '.') {
                scale = 1;
            } else if (scale == 0) {
                v = v * 10 + (s_[pos_] - '0');
            } else {
                v += (s_[pos_] - '0') * (scale /= 10);
            }
            ++pos_;
        }
        if (pos_ == start) return std::nullopt;
        return v;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Changes ASCII letters and leaves all other bytes of UTF-8 text as they are.
std::string lowered(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool mediaMatches(std::string_view mediaList) {
    // This copy has to live as long as the loop, because each Query views into it.
    const std::string list = lowered(mediaList);
    std::size_t start = 0;
    bool any = false, empty = true;
    int depth = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        // A virtual comma after the last character closes the last query, even if a parenthesis is
        // still open.
        const char c = i < list.size() ? list[i] : ',';
        if (c == '(') ++depth;
        // A stray ")" does not take depth below zero, so later "(" and "," are still counted
        // correctly.
        if (c == ')' && depth > 0) --depth;
        if (c != ',' || (depth > 0 && i < list.size())) continue;
        std::string_view q(list.data() + start, i - start);
        start = i + 1;
        bool blank = true;
        for (char b : q) blank = blank && isSpace(b);
        if (blank) continue;
        empty = false;
        // Queries are alternatives, and once one has matched the rest are no longer evaluated.
        any = any || Query(q).matches();
    }
    // A list that is empty or holds nothing but blanks and commas sets no restriction and counts
    // as a match.
    return empty || any;
}

bool pictureTypeShown(std::string_view mimeType) {
    std::string t = lowered(mimeType);
    const std::size_t semicolon = t.find(';');
    // Parameters go first, so that the trimming also removes a space before the semicolon:
    // "image/PNG ; q=1" becomes "image/png".
    if (semicolon != std::string::npos) t.resize(semicolon);
    while (!t.empty() && isSpace(t.back())) t.pop_back();
    while (!t.empty() && isSpace(t.front())) t.erase(t.begin());
    // With no type given there is nothing to rule the picture out, so it counts as shown.
    if (t.empty()) return true;
    for (std::string_view shown :
         {"image/jpeg", "image/jpg", "image/pjpeg", "image/png", "image/apng", "image/gif",
          "image/webp", "image/avif", "image/svg+xml", "image/bmp", "image/x-icon",
          "image/vnd.microsoft.icon"})
        if (t == shown) return true;
    return false;
}

}  // namespace pictorva::links
