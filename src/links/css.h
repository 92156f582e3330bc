// The addresses a style sheet names: the pictures of its url() and
// image-set() values and the sheets it imports. Comments and strings are
// read as CSS reads them, so an address inside a comment or a string that
// is no url() (a `content: "url(x)"`) is not taken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pictorva::links {

struct CssScan {
    std::vector<std::string> pictures;  // escapes undone, not resolved, in sheet order
    std::vector<std::string> imports;   // @import addresses, in sheet order
};

// Fonts (@font-face) and url(#id) fragments are left out; data: too.
CssScan scanCss(std::string_view css);

}  // namespace pictorva::links
