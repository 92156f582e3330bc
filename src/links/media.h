// Whether a media query list and a picture type hold for the screen the
// program stands for: a desktop browser at 1920x1080 CSS pixels, one device
// pixel per CSS pixel, light colours, a mouse.
#pragma once

#include <string_view>

namespace pictorva::links {

constexpr double kScreenWidth = 1920, kScreenHeight = 1080;

// An empty list matches; a query it cannot read does not, as in a browser.
bool mediaMatches(std::string_view mediaList);
// A <source type>: empty, or a picture type a desktop browser shows.
bool pictureTypeShown(std::string_view mimeType);

}  // namespace pictorva::links
