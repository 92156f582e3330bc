// The cookies of one run: what a cookies.txt file gives and what servers set
// while the run goes on, shared by every transfer of the run on any thread.
// Its libcurl share also carries the run's TLS sessions and name lookups.
#pragma once

#include <memory>
#include <string>

namespace pictorva::net {

class CookieJar {
  public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Reads a Netscape cookies.txt into the jar. A file is read once per jar,
    // so cookies that servers changed since are not put back to the file's
    // values. False when the file cannot be opened.
    bool load(const std::string& path);

    // The libcurl share handle (CURLSH*) that transfers attach to; null when
    // libcurl could not make one.
    void* shareHandle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pictorva::net
