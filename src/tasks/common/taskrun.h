// One run of a task: made by the window or the command line at each start,
// it owns everything the engine reads and changes, so no engine touches a
// program-wide record and two runs never share a seen list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/kinds.h"
#include "app/picture.h"
#include "app/run.h"
#include "links/digests.h"
#include "links/links.h"
#include "net/http.h"
#include "store/store.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/walkscope.h"

namespace pictorva::tasks {

enum class TaskKind { WholeSite, SinglePage, ImageSearch };

// SaveFailing: pictures could not be written several times in a row (a
// full disk, a folder that became read-only), so the run stopped itself.
enum class EndKind { Completed, Stopped, QueueUnwritable, StartFailed, SaveFailing };

struct TaskEnd {
    EndKind kind = EndKind::Completed;
    std::string reason;  // what failed, for QueueUnwritable, StartFailed and SaveFailing
    // The pages (or result pages) read and those that could not be; the
    // first that failed and why, so a front end can say so.
    int pagesRead = 0;
    int pagesFailed = 0;
    std::string failedPage;
    std::string failedReason;
    // Families of endless pages the walk stopped following.
    int endlessFamilies = 0;
    // Pages still pending when the page limit ended the walk.
    int pagesBeyondLimit = 0;
    // Pictures of kinds not chosen, each address once, by kind.
    std::array<int, kKindCount> leftOutByKind{};
};

// The run's pictures under way, one record each, written by the picture
// step on any of the pool's threads. A record leaves the book as its
// picture ends (the front ends keep what they show), unless the run keeps
// ended ones until taken (the walk writes them to its queue file), so a
// walk of half a million pictures holds only those under way.
class RecordBook {
  public:
    void keepEnded(bool keep);
    // Adds the record, or replaces the one of its id.
    void put(const PictureRecord& record);
    // A record under way.
    bool find(PictureId id, PictureRecord& out) const;
    // The records that ended since the last call, kept by keepEnded.
    std::vector<PictureRecord> takeEnded();

  private:
    mutable std::mutex m_;
    std::unordered_map<PictureId, PictureRecord> open_;
    std::vector<PictureRecord> ended_;
    bool keepEnded_ = false;
};

// The file names this run has given, each with the address it belongs to,
// so that two addresses never share a file; as digests, since a walk of
// half a million pictures would otherwise hold every path and address.
struct NameBook {
    std::mutex m;
    links::DigestMap owner;  // local path -> address
};

struct TaskRun {
    TaskKind kind = TaskKind::WholeSite;
    TaskSettings settings;
    RunState state;  // pause, stop, counters, the site and search records
    // Picture addresses met recently in this run; a new run starts empty.
    links::SeenList seen;
    // Addresses whose fetch failed in this run: not asked for again.
    links::DigestSet failed;
    // For failed, saveStop and the kinds left out: pictures end on the pool's workers.
    mutable std::mutex guard;
    // Picture addresses of kinds not chosen, each counted once by its kind.
    links::DigestSet leftOutKind;
    std::array<int, kKindCount> leftOutByKind{};
    // Saves that failed since the last one that succeeded; at
    // kSaveFailuresToStop the run stops itself with the last reason.
    std::atomic<int> saveFailuresInRow{0};
    std::string saveStop;  // why the run stopped itself, "" while it did not
    int jobs = 1;          // pictures under way at once
    int streams = 1;       // on an HTTP/2 host: transfers per connection, jobs connections
    long hostWaitMs = 0;   // least time between the starts of two requests to one host
    net::FetchOptions net;
    bool sendReferer = true;             // the page a picture was found on goes with its request
    bool obeyRobots = true;              // the whole-site walk keeps to the site's robots.txt
    bool styleSheets = true;             // pictures of <style> and linked style sheets count
    std::string pageReferer;             // sent with the single-page task's page reads
    store::Connection* queue = nullptr;  // the whole-site walk's page queue
    // How long the walk's queue changes stay one transaction: fewer commits
    // write the file's changed pages once for many pages, and a kill loses
    // at most this much progress (its pages are read again on a resume).
    int queueCommitMs = 500;
    // The save folder held nothing when the run began (the whole-site walk
    // looks); each picture's look for a file already there is then needed
    // only under a name the run gave before.
    bool saveFolderWasEmpty = false;
    store::Connection ownQueue;       // what queue points at when the start opened it
    WalkScope scope;                  // the whole-site walk's depth, limits and filters
    std::vector<std::string> starts;  // its start addresses, canonical; the first is the site's
    std::string searchHost;           // host[:port] of the image-search service
    // Pictures fetched again as they are (the retry of failed ones, a
    // resumed walk's failures): in place of the single-page task's page
    // list, before the walk's pages.
    std::vector<PictureCandidate> retry;
    std::atomic<std::uint64_t> nextPictureId{1};
    RecordBook records;
    NameBook names;
    TaskEnd pages;  // the page counts so far (its kind is set at the end)
};

// A save folder that refused this many pictures in a row refuses the rest:
// fetching them all would only cost the site's bandwidth.
constexpr int kSaveFailuresToStop = 5;
// A host that failed this many requests in a row, retries done, with 5xx,
// 429 or no answer fails the run's further requests to it at once: each
// would cost its retries' waits for the same answer.
constexpr int kHostFailuresToFailFast = 5;
// Counts a picture left out for its kind, once per address.
void noteKindLeftOut(TaskRun& run, const std::string& address, PictureKind kind);
// Counts a picture's save; the last of a run of failures stops the run.
void noteSave(TaskRun& run, bool saved, const std::string& reason);

// Counts a page read: an answer of 2xx is read, anything else failed.
void notePageRead(TaskRun& run, const std::string& page, const net::FetchResult& got);
// The run's end of the given kind, with its page counts.
TaskEnd endOf(const TaskRun& run, EndKind kind, std::string reason = {});

// How a run reaches servers: what the settings file and the command line give.
struct NetworkChoice {
    std::string userAgent;  // replaces the built-in ones when given
    bool sendReferer = true;
    std::string pageReferer;
    std::string cookieFile;            // Netscape cookies.txt
    std::vector<std::string> headers;  // "Name: value"
    std::string proxy;                 // empty: direct
    bool proxyFromEnv = false;
    int retries = 3;
    bool obeyRobots = true;
    bool styleSheets = true;  // pictures of <style> and linked style sheets count
    int jobs = 4;             // pictures under way at once, 1 to 16
    double waitSeconds = 0;   // between the starts of two requests to one host
    int streams = 32;         // transfers per HTTP/2 connection, 1 to 256

    // TLS trust: a PEM bundle of CA certificates in place of the system's
    // (empty: CURL_CA_BUNDLE, SSL_CERT_FILE, SSL_CERT_DIR or the system's);
    // checkCertificate false accepts any certificate.
    std::string caCertificate;
    bool checkCertificate = true;
    bool retryRefused = false;  // a refused connection is tried again as others are
    double timeoutSeconds = 0;  // connect and idle limit of every request; 0: their own
    long long limitRate = 0;    // bytes per second the run receives at most; 0: no limit

    // Credentials for the start site's host only (authSite: an address of
    // it; the starts set it from the address they are given when empty).
    std::string user;
    std::string password;
    std::string authSite;
    bool netrc = true;  // ~/.netrc gives credentials for the hosts it lists
    // Each request, answer, redirect and retry as a line (net/http.h).
    std::shared_ptr<const std::function<void(const std::string&)>> trace;
};

// The warning of a run that checks no certificate, in the program's language.
std::string uncheckedCertificatesWarning();
// A failure's short English words as a person reads them in the program's
// language: the reasons of a refused certificate are translated, others
// stay as they are (they are data).
std::string reasonShown(const std::string& reason);

// A rate as the command line and the settings give it: bytes per second,
// decimals allowed, with an optional k or m (1024, 1024 * 1024): "200k",
// "1.5m", "0" (no limit). False when the text is none.
bool parseRate(std::string_view text, long long& bytesPerSecond);

// The choice into the run's request options, with a cookie jar of the run's
// own (cookies that servers set are kept for the run). False, with the
// reason, when the cookie file cannot be read.
bool applyNetwork(TaskRun& run, const NetworkChoice& choice, std::string& error);

// An empty run of the kind; its stop reaches transfers.
std::shared_ptr<TaskRun> newRun(TaskKind kind);

// What a start function gives: the run, ready for its engine, or why the
// request was refused (and then nothing was changed anywhere).
struct StartResult {
    std::shared_ptr<TaskRun> run;
    std::string refusal;  // the message, "" when run is set
    bool usage = false;   // the refusal is one of the request's checks
    // The whole-site walk: its queue file and whether it was resumed.
    std::string queuePath;
    bool resumed = false;
};

// A refused start with its message.
StartResult refusedStart(std::string message, bool usage);

}  // namespace pictorva::tasks
