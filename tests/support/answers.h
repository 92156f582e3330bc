// The answers a transfer pool hands back on its own thread, collected for
// the test's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "net/http.h"

namespace nettest {

struct Answers {
    std::mutex m;
    std::vector<pictorva::net::FetchResult> results;
    std::function<void(pictorva::net::FetchResult)> sink() {
        return [this](pictorva::net::FetchResult r) {
            std::lock_guard lock(m);
            results.push_back(std::move(r));
        };
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return results.size();
    }
};

}  // namespace nettest
