#include "cli/terminalreporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using pictorva::cli::TerminalReporter;

namespace {

std::string contentsOf(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

// Addresses come from web pages; what reaches the terminal must not carry
// their control characters, and a row must stay one line of six cells.
TEST(CliReporter, ControlCharactersFromPagesNeverReachTheTerminal) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    {
        TerminalReporter r(out, err, false, false);
        const std::string hostile =
            "http://a.b/x\x1b]0;title\x07y\r\n\tz\x7f\xc2\x9b"
            "2J.jpg";
        r.setStatus(1, "正在下载 " + hostile);
        r.printRow({"1", hostile, "x\x1b[31m.jpg", "", "已下载", ""},
                   pictorva::tasks::PictureState::Saved);
        r.finish("");
    }
    const std::string rows = contentsOf(out);
    const std::string status = contentsOf(err);
    std::fclose(out);
    std::fclose(err);

    // Escaped, not replaced: the row still names the real file.
    EXPECT_EQ(rows,
              "1\thttp://a.b/x\\x1b]0;title\\x07y\\x0d\\n\\tz\\x7f\\xc2\\x9b2J.jpg\t"
              "x\\x1b[31m.jpg\t\t已下载\t\n");
    EXPECT_EQ(TerminalReporter::rowLine({"a\\b", "", "", "", "", ""}), "a\\\\b\t\t\t\t\t");
    for (char c : status) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || c == '\n') << int(u);
        EXPECT_NE(u, 0x7F);
    }
    EXPECT_EQ(status.find("\xc2\x9b"), std::string::npos);
    // Characters that are not controls pass unchanged.
    EXPECT_NE(status.find("正在下载 http://a.b/x"), std::string::npos) << status;
}

// JSON Lines keep English field names and states whatever the texts, and
// escape what JSON must.
TEST(CliReporter, JsonLinesHaveStableFieldsAndStates) {
    using pictorva::tasks::PictureState;
    EXPECT_EQ(TerminalReporter::jsonLine(
                  {"3", "http://a.b/\"x\".jpg", "n\\m.jpg", "", "已下载", "/p/n.jpg"},
                  PictureState::Saved, "", 1500),
              "{\"number\":3,\"address\":\"http://a.b/\\\"x\\\".jpg\",\"name\":\"n\\\\m.jpg\","
              "\"path\":\"/p/n.jpg\",\"bytes\":1500,\"state\":\"saved\",\"reason\":\"\"}");
    const std::string failed = TerminalReporter::jsonLine(
        {"4", "http://a.b/\x01.jpg", "", "", "下载失败", ""}, PictureState::Failed, "HTTP 404", 0);
    EXPECT_NE(failed.find("\\u0001"), std::string::npos) << failed;
    EXPECT_NE(failed.find("\"state\":\"failed\",\"reason\":\"HTTP 404\""), std::string::npos);
    EXPECT_NE(TerminalReporter::jsonLine({}, PictureState::SaveFailed, "", 0).find("save-failed"),
              std::string::npos);
}

// A byte that is no UTF-8 character (a name from an address given as is)
// keeps both kinds of row UTF-8 and still says which byte it was; UTF-8
// characters around it pass whole.
TEST(CliReporter, BytesThatAreNoUtf8KeepRowsUtf8) {
    using pictorva::tasks::PictureState;
    const std::string name = "\xE5\x9B\xBE_\xB4\xCA\xE5.jpg";
    EXPECT_EQ(TerminalReporter::rowLine({"1", "", name, "", "", ""}),
              "1\t\t\xE5\x9B\xBE_\\xb4\\xca\\xe5.jpg\t\t\t");
    const std::string json =
        TerminalReporter::jsonLine({"1", "", name, "", "", ""}, PictureState::Saved, "", 0);
    EXPECT_NE(json.find("\"name\":\"\xE5\x9B\xBE_\\udcb4\\udcca\\udce5.jpg\""), std::string::npos)
        << json;
}

}  // namespace
