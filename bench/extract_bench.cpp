// Throughput of scanPage on an ordinary page and on pages built to make a
// page scanner slow: tags and comments that never end, one huge tag, tag
// starts without end, deep nesting, raw text full of near-miss end tags,
// character references without end. Prints MB/s per page, and how the
// slowest hostile page compares with the ordinary one.
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "links/html.h"

namespace {

using pictorva::links::PageScan;
using pictorva::links::scanPage;

// 20 MiB, 20,971,520 bytes: the size repeated() aims at unless the caller gives another.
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
    // The size is tested before an item is added, so the page ends with a whole item, a little
    // past 204,800 bytes.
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

// Appends whole units until the page holds at least size bytes, then the tail. The last unit is
// never cut, so the page may run over by up to one byte less than a unit. The unit must not be
// empty, or the loop would not end. With "<!--" and no head, 5,242,880 copies fill the default
// size exactly.
std::string repeated(std::string_view head, std::string_view unit, std::string_view tail,
                     std::size_t size = kHostileSize) {
    std::string page(head);
    page.reserve(size + tail.size() + unit.size());
    while (page.size() < size) page += unit;
    page += tail;
    return page;
}

// Elements opened 100,000 levels deep and never closed, each level with
// a picture to report.
std::string deeplyNested() {
    std::string page;
    // One level is 67 bytes and leaves div, picture and noscript open, so the page has 6,700,000
    // bytes and 300,000 open elements.
    for (int i = 0; i < 100000; ++i)
        page += "<div><picture><noscript><source srcset=\"s.jpg 2x\"><img src=\"i.jpg\">";
    return page;
}

struct Rate {
    double megabytesPerSecond;
    std::size_t found;
};

// Runs until at least a fifth of a second has passed; MB/s (10^6 bytes).
Rate measure(const std::string& page) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    double seconds = 0;
    long runs = 0;
    std::size_t found = 0;
    // The test comes after the scan, so a page that takes longer than 0.2 s still gets one full
    // run, and seconds is no longer the 0 it starts with when the rate is worked out.
    do {
        PageScan scan = scanPage(page);
        found = scan.pictures.size() + scan.anchors.size() + scan.icons.size();
        ++runs;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.2);
    // Bytes scanned over time: three runs over 20,971,520 bytes in 0.25 s give about 251.7 MB/s.
    return {static_cast<double>(page.size()) * static_cast<double>(runs) / seconds / 1e6, found};
}

}  // namespace

int main() {
    struct Page {
        const char* name;
        std::string text;
    };
    std::vector<Page> pages;
    // The ordinary page must stay first: the summary takes best[0] as the reference and every
    // later entry as hostile.
    pages.push_back({"ordinary page", ordinaryPage()});
    pages.push_back({"\"<a\" and \"<img src=\", no \">\"", repeated("", "<a<img src=", "")});
    pages.push_back({"no \">\" at all, spaced", repeated("", "<img src=x alt=y ", "")});
    pages.push_back({"giant tag \"src=x \"..., closed", repeated("<a <img ", "src=x ", ">")});
    pages.push_back({"giant tag \"src=x \"..., open", repeated("<a <img ", "src=x ", "")});
    // The ">" inside the quotes belongs to the value, so a scanner has to follow the quotes to
    // find the real end of the tag.
    pages.push_back({"giant tag of quoted values", repeated("<img ", "a=\"1>2\" b='x' ", ">")});
    // A scanner that searches for ">" afresh from each "<" would run to the end of the page every
    // time, so its time would grow with the square of the size.
    pages.push_back({"\"<a<img\"... then one \">\"", repeated("", "<a<img", " src=x>")});
    pages.push_back({"unclosed \"<!--\"...", repeated("", "<!--", "")});
    pages.push_back({"comment of \"->\", \"-!>\" near misses", repeated("<!--", "x->-!>", "")});
    pages.push_back({"script of \"</scrip\" near misses", repeated("<script>", "</scrip</", "")});
    // None of these references has its semicolon, "&#x" has no digits, and 99999999 lies beyond
    // the last Unicode code point.
    pages.push_back(
        {"\"&\" references in a value", repeated("<img src=\"", "&amp&#x&#99999999&notin", "\">")});
    pages.push_back(
        {"srcset of many candidates", repeated("<img srcset=\"", "a.jpg 1x, b.jpg 2w, ", "\">")});
    pages.push_back({"style of many \"url(\"", repeated("<div style=\"", "url(a)url(\"b", "\">")});
    pages.push_back({"many small tags", repeated("", "<a><b>", "")});
    pages.push_back({"100,000 nested div/picture/noscript", deeplyNested()});

    // Three interleaved rounds, the best of each page counts, so that load
    // from other processes on the machine does not decide the ratio.
    std::vector<Rate> best(pages.size(), Rate{0, 0});
    for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < pages.size(); ++k) {
            Rate r = measure(pages[k].text);
            if (r.megabytesPerSecond > best[k].megabytesPerSecond) best[k] = r;
        }
    }
    double slowestHostile = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        std::printf("%-38s %9.1f KB %9.1f MB/s  (%zu found)\n", pages[k].name,
                    static_cast<double>(pages[k].text.size()) / 1024.0, best[k].megabytesPerSecond,
                    best[k].found);
        // Zero means no hostile page has been seen yet; without that test the minimum would stay
        // at 0 and the ratio below would divide by it.
        if (k > 0 && (slowestHostile == 0 || best[k].megabytesPerSecond < slowestHostile))
            slowestHostile = best[k].megabytesPerSecond;
    }
    // Time per MB is the inverse of speed, so ordinary speed over hostile speed gives the ratio:
    // 400 against 100 MB/s prints 4.00.
    std::printf("slowest hostile page: %.2f x the time per MB of the ordinary page\n",
                best[0].megabytesPerSecond / slowestHostile);
    return 0;
}
