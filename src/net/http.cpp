/*
 * Blocking requests built on an event loop that each calling thread keeps for itself. Page and
 * picture reads go through get, the size probe builds its own request, and both end in runHere,
 * which drives the loop until the answer is in. Exceptions raised on the way become a failed
 * result, so callers of these three see no throw from the request.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>

#include "net/transfer.h"
#include "text/text.h"

namespace pictorva::net {
namespace {

using detail::Attempt;
using detail::Loop;
using detail::Operation;
using detail::Request;

constexpr long kSliceMs = 100;

// One loop per thread, one request at a time: its multi handle owns the
// connection cache, so the thousands of sequential requests a walk makes to
// one host reuse their connection.
Loop& threadLoop() {
    thread_local Loop loop(detail::LoopLimits{});
    return loop;
}

// Runs the request to its end, retries included, on the calling thread.
Attempt runHere(Request request) {
    Loop& loop = threadLoop();
    Attempt got;
    if (!loop.valid()) {
        got.noClient = true;
        got.result.failure = FetchFailure::Connection;
        got.result.reason = "no HTTP client";
        return got;
    }
    // The callback writes to this frame's locals, so the frame has to outlive the request: the
    // loop below is left only once finished is set. It runs on this thread, within step, so a
    // plain bool is enough.
    bool finished = false;
    request.done = [&](Attempt&& a) {
        got = std::move(a);
        finished = true;
    };
    loop.add(std::move(request));
    while (!finished) loop.step(kSliceMs);
    return got;
}

FetchResult get(Operation op, std::string_view address, std::string_view sent,
                const FetchOptions& options) {
    try {
        Request request;
        Attempt refused;
        // When makeRequest declines, refused already holds the answer for the caller and no loop
        // is touched.
        if (!detail::makeRequest(address, sent, detail::getPlan(op, options), options, request,
                                 refused))
            return refused.result;
        return runHere(std::move(request)).result;
    } catch (...) {
        FetchResult r;
        r.failure = FetchFailure::Connection;
        r.reason = "out of memory";
        return r;
    }
}

}  // namespace

std::string encodeAddress(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (char ch : address) {
        const auto b = static_cast<unsigned char>(ch);
        // "%" passes unchanged, so an address already encoded is not encoded twice; a space
        // becomes "%20", the bytes C3 A9 become "%C3%A9".
        if (b >= 0x80 || b <= 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

FetchResult readUrl(std::string_view address, const FetchOptions& options) {
    return get(Operation::Page, address, address, options);
}

ProbeOptions probeOptionsFor(const RequestOptions& request) {
    ProbeOptions options;
    // Assigns the shared base part only; the probe's own timeouts and redirect limit keep their
    // defaults.
    static_cast<RequestOptions&>(options) = request;
    return options;
}

long long probeContentLength(std::string_view address, const ProbeOptions& options) {
    try {
        Request request;
        Attempt refused;
        if (!detail::makeRequest(address, address, detail::probePlan(options), options, request,
                                 refused))
            return -1;
        const Attempt a = runHere(std::move(request));
        // -2 tells a missing HTTP client apart from a probe that failed with -1.
        return a.noClient ? -2 : a.length;
    } catch (...) {
        return -1;
    }
}

FetchResult fetchPicture(std::string_view address, const FetchOptions& options) {
    // Without a "#", find gives npos and substr keeps the whole address.
    return get(Operation::Picture, address, address.substr(0, address.find('#')), options);
}

}  // namespace pictorva::net
