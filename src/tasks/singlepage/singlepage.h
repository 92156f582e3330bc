// The single-page engine: the pictures of the img tags of a fixed list of
// pages, each page read once.
#pragma once

#include <string>
#include <vector>

#include "app/reporter.h"
#include "app/state.h"
#include "net/http.h"

namespace pictorva::singlepage {

// The page list: lines separated by "\r\n", a trailing one giving no line.
std::vector<std::string> pageListOf(const std::string& listText);

enum class RunEnd { Completed, Stopped };

struct SinglePageContext {
    const TaskSettings& settings;
    RunState& state;
    Reporter& reporter;
    net::FetchOptions netOptions{};
};

RunEnd runSinglePageTask(SinglePageContext& ctx);

// The worker entry on the program-wide records.
void runSinglePageTask(Reporter& reporter);

}  // namespace pictorva::singlepage
