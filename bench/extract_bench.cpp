// Throughput of extractLinks on an ordinary page and on pages built to make
// a regex-based tag search quadratic. Prints MB/s per page and tag kind, and
// how the slowest hostile page compares with the ordinary one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "links/links.h"

namespace {

using pictorva::links::extractLinks;
using pictorva::links::LinkKind;

constexpr std::size_t kHostileSize = 20u << 20;

void append(std::string& s, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) s.append(part);
}

std::string ordinaryPage() {
    std::string page;
    append(
        page,
        {"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>",
         "\xE5\x9B\xBE\xE7\x89\x87</title>\n", "<link rel=\"stylesheet\" href=\"/css/site.css\">\n",
         "<script>var n = 1; if (n < 2) { n = 3; }</script>\n</head>\n<body>\n",
         "<div class=\"nav\"><a href=\"/\">Home</a> | <a href=\"/list/\">List</a></div>\n"});
    for (int i = 0; page.size() < 200 * 1024; ++i) {
        const std::string n = std::to_string(i);
        append(page, {"<div class=\"item\" id=\"item",
                      n,
                      "\">\n  <a href=\"/show/",
                      n,
                      ".html\" title=\"Picture ",
                      n,
                      "\" target=\"_blank\">\n",
                      "    <img src=\"//img.example.com/upload/2024/",
                      n,
                      ".jpg\" alt=\"",
                      "\xE9\xA3\x8E\xE6\x99\xAF ",
                      n,
                      "\" width=\"160\" height=\"120\" border=\"0\" />\n  </a>\n",
                      "  <p>Some words about picture ",
                      n,
                      ", <b>bold</b> and <i>italic</i> text, ",
                      "\xE4\xB8\xAD\xE6\x96\x87\xE8\xAF\xB4\xE6\x98\x8E.</p>\n",
                      "  <span class=\"date\">2024-06-11</span> ",
                      "<a href='javascript:void(0)' onclick=\"vote(",
                      n,
                      ")\">vote</a>\n</div>\n"});
    }
    append(page, {"<div class=\"pages\"><a href=\"?p=2\">2</a> <a href=\"?p=3\">3</a></div>\n",
                  "</body></html>\n"});
    return page;
}

std::string repeated(std::string_view head, std::string_view unit, std::string_view tail) {
    std::string page(head);
    page.reserve(kHostileSize + tail.size() + unit.size());
    while (page.size() < kHostileSize) page += unit;
    page += tail;
    return page;
}

// Runs until at least a third of a second has passed; MB/s (10^6 bytes).
double megabytesPerSecond(const std::string& page, LinkKind kind, std::size_t& found) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    double seconds = 0;
    long runs = 0;
    do {
        found = extractLinks(page, kind).size();
        ++runs;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.33);
    return static_cast<double>(page.size()) * static_cast<double>(runs) / seconds / 1e6;
}

}  // namespace

int main() {
    struct Page {
        const char* name;
        std::string text;
    };
    std::vector<Page> pages;
    pages.push_back({"ordinary page", ordinaryPage()});
    pages.push_back({"\"<a\" and \"<img src=\", no \">\"", repeated("", "<a<img src=", "")});
    pages.push_back({"giant tag \"src=x \"..., closed", repeated("<a <img ", "src=x ", ">")});
    pages.push_back({"giant tag \"src=x \"..., open", repeated("<a <img ", "src=x ", "")});
    pages.push_back({"giant tag \"src \"..., closed", repeated("<a <img ", "src href ", ">")});
    pages.push_back({"\"<a<img\"... then one \">\"", repeated("", "<a<img", " src=x>")});

    double ordinary = 0, slowestHostile = 0;
    bool first = true;
    for (const Page& p : pages) {
        for (LinkKind kind : {LinkKind::Anchor, LinkKind::Image}) {
            std::size_t found = 0;
            double rate = megabytesPerSecond(p.text, kind, found);
            std::printf("%-36s %8.1f KB  %-5s %9.1f MB/s  (%zu links)\n", p.name,
                        static_cast<double>(p.text.size()) / 1024.0,
                        kind == LinkKind::Anchor ? "a" : "img", rate, found);
            if (first) {
                ordinary = ordinary == 0 ? rate : std::min(ordinary, rate);
            } else {
                slowestHostile = slowestHostile == 0 ? rate : std::min(slowestHostile, rate);
            }
        }
        first = false;
    }
    std::printf("slowest hostile page: %.2f x the time per MB of the ordinary page\n",
                ordinary / slowestHostile);
    return 0;
}
