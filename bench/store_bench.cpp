// Times one walk cycle of store calls (pendingPageCount, nextPendingPage,
// addPageLinks of 20 new addresses, markPageAnalysed) on a queue of 1,000
// rows and on one of 1,000,000 rows. The cycle must not grow with the queue:
// the ratio of the two figures should stay under 2. The count asks the
// file's data version every cycle, so that another process's changes are
// seen; that read is part of each figure.
//
// Usage: bench_store [folder for the scratch files] [cycles]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/store.h"

namespace store = pictorva::store;

namespace {

// Addresses shaped like a site's pages, spread over the index as real ones are.
std::string pageAddress(long long n) {
    return "http://bench.example/section" + std::to_string(n % 97) + "/item" + std::to_string(n) +
           ".html";
}

// Builds a queue of `rows` rows whose first half is analysed, as in a walk
// under way; one transaction, written outside the store for speed.
bool buildQueue(const std::string& path, long long rows) {
    if (!store::writeTaskTemplate(path)) return false;
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO DownLoadSetting (A_url, A_is_downloaded) "
                                  "VALUES (?1, ?2)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (long long i = 0; ok && i < rows; ++i) {
        const std::string a = pageAddress(i);
        sqlite3_bind_text(insert, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i < rows / 2 ? 1 : 0);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Average microseconds of one cycle, or a negative value on failure.
double timeCycles(const std::string& path, long long rows, int cycles) {
    store::Connection c;
    if (!store::openTaskDatabase(c, path)) return -1;
    long long next = rows;  // new addresses continue the numbering
    long long place = 0;
    std::string page;
    auto cycle = [&] {
        if (store::pendingPageCount(c) <= 0) return false;
        // A walk of one job asks for one page at a time, from its place on.
        if (!store::nextPendingPage(c, place, place, page) || page.empty()) return false;
        std::vector<std::string> links;
        links.reserve(20);
        for (int k = 0; k < 20; ++k) links.push_back(pageAddress(next++));
        return store::addPageLinks(c, links) && store::markPageAnalysed(c, page);
    };
    // Warm up the caches and the cached count first.
    for (int i = 0; i < cycles / 10; ++i) {
        if (!cycle()) return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) {
        if (!cycle()) return -1;
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / cycles;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
        if (!folder.empty() && folder.back() != '/') folder += '/';
    } else {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench_store_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern + "/";
    }
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 5000;
    if (cycles <= 0) return 1;

    const long long sizes[] = {1000, 1000000};
    double figures[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string path = folder + "bench_" + std::to_string(sizes[i]) + ".mdb";
        const auto start = std::chrono::steady_clock::now();
        if (!buildQueue(path, sizes[i])) {
            std::fprintf(stderr, "bench_store: cannot build the queue at %s\n", path.c_str());
            return 1;
        }
        const std::chrono::duration<double> built = std::chrono::steady_clock::now() - start;
        figures[i] = timeCycles(path, sizes[i], cycles);
        if (figures[i] < 0) {
            std::fprintf(stderr, "bench_store: a cycle failed on %s\n", path.c_str());
            return 1;
        }
        std::printf("queue of %8lld rows: %9.1f us per cycle (%d cycles; built in %.1f s)\n",
                    sizes[i], figures[i], cycles, built.count());
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
    }
    std::printf("ratio large/small: %.2f (goal: under 2)\n", figures[1] / figures[0]);
    if (argc <= 1) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
