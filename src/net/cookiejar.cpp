#include "net/cookiejar.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <set>

namespace pictorva::net {
namespace {

// One lock for each kind of data libcurl may share; the jar shares cookies,
// TLS sessions and name lookups, and libcurl also locks the share itself
// while a handle attaches.
struct Locks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> byData;
};

void lockData(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Locks*>(user)->byData.at(static_cast<std::size_t>(data)).lock();
}

void unlockData(CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->byData.at(static_cast<std::size_t>(data)).unlock();
}

}  // namespace

struct CookieJar::Impl {
    Locks locks;
    CURLSH* share = nullptr;
    std::mutex filesMutex;
    std::set<std::string> files;  // already read into the jar
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLSH* share = curl_share_init();
    if (share == nullptr) return;
    // A handle takes one share, so the jar's also carries the run's TLS
    // sessions and name lookups: a new connection resumes a session another
    // transfer made, and a host is resolved once.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockData) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockData) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, &impl_->locks) != CURLSHE_OK) {
        curl_share_cleanup(share);
        return;
    }
    impl_->share = share;
}

CookieJar::~CookieJar() {
    // Transfers detach after each request, so nothing holds the share now.
    if (impl_->share != nullptr) curl_share_cleanup(impl_->share);
}

bool CookieJar::load(const std::string& path) {
    if (impl_->share == nullptr) return false;
    std::lock_guard lock(impl_->filesMutex);
    if (impl_->files.count(path) != 0) return true;
    // libcurl passes over a file it cannot open without a word.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // A folder opens too, and reads as no cookies at all.
    struct stat st {};
    const bool regular = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(f);
    if (!regular) return false;
    CURL* e = curl_easy_init();
    if (e == nullptr) return false;
    curl_easy_setopt(e, CURLOPT_SHARE, impl_->share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, path.c_str());
    curl_easy_setopt(e, CURLOPT_COOKIELIST, "RELOAD");
    curl_easy_setopt(e, CURLOPT_SHARE, nullptr);
    curl_easy_cleanup(e);
    impl_->files.insert(path);
    return true;
}

void* CookieJar::shareHandle() const {
    return impl_->share;
}

}  // namespace pictorva::net
