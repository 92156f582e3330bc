#include "tasks/common/picturestep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "links/links.h"
#include "links/site.h"
#include "links/url.h"
#include "tasks/common/picturesink.h"
#include "text/text.h"

namespace pictorva::tasks {

namespace {

// A name made from an address is one path component inside the save folder.
bool safeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Addresses come percent-encoded; names on disk keep the characters the page
// wrote ("图片.jpg", not "%E5%9B%BE%E7%89%87.jpg"). A "/", a control byte and
// bytes that are no UTF-8 character (a GBK query) stay encoded, so a name is
// always UTF-8 and rows and JSON can name the file.
std::string decodedForName(std::string_view s) {
    std::string bytes;  // every escape decoded
    std::vector<bool> escaped;
    bytes.reserve(s.size());
    escaped.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = text::hexDigitValue(s[i + 1]), lo = text::hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                escaped.push_back(true);
                i += 2;
                continue;
            }
        }
        bytes.push_back(s[i]);
        escaped.push_back(false);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = text::charLength(bytes, i);
        const bool broken = n == 1 && byte >= 0x80;
        if (broken || (escaped[i] && (byte < 0x20 || byte == 0x7F || byte == '/'))) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    return out;
}

// A short stable tag for a query that had to be cut.
std::string shortHash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 15];
    return out;
}

// Cut to at most max bytes, at a character start.
std::string cutAtCharacter(std::string s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

// The window's bounds in bytes: a size is inside when its kilobytes, rounded
// to hundredths, are within the bounds give or take 0.0000001.
ByteWindow byteWindowOf(const TaskSettings& s) {
    ByteWindow w;
    if (!s.sizeLimitOn) return w;
    w.on = true;
    constexpr double kTolerance = 0.0000001;
    const auto inside = [&](long long bytes, bool lower) {
        const double kb = text::kilobytesOf(bytes);
        return lower ? kb >= s.minSizeKb - kTolerance : kb <= s.maxSizeKb + kTolerance;
    };
    w.min = std::max(0LL, s.minSizeKb * 1024LL - 8);
    while (!inside(w.min, true)) ++w.min;
    w.max = s.maxSizeKb * 1024LL + 8;
    while (w.max >= 0 && !inside(w.max, false)) --w.max;
    return w;
}

bool insideSizeWindow(const ByteWindow& w, long long size) {
    return size >= w.min && size <= w.max;
}

// The row's picture has started when its first transfer has.
void tellStart(const PictureContext& ctx, PictureId id, net::RequestOptions& options) {
    if (id == 0) return;
    TaskEvents* events = &ctx.events;
    options.onStart = [events, id] { events->pictureStarted(id); };
}

// The user's extra header lines (credentials, cookies) are for the site they
// named: the walk's start site, or the page the picture is on. A picture on
// another site gets none.
void keepHeadersOnSite(const PictureContext& ctx, const PictureCandidate& c,
                       net::RequestOptions& options) {
    if (options.headers.empty()) return;
    const std::string site = ctx.run.kind == TaskKind::WholeSite
                                 ? links::canonicalUrl(ctx.run.state.siteStartUrl)
                                 : c.page;
    if (!site.empty() && !links::sameSiteByDomain(site, c.address)) options.headers.clear();
}

// The size window, when it is on: then(worth fetching, the probed length),
// at once when it is off. A HEAD that tells no length (none, a refusal, a
// failure) leaves the decision to the bytes.
void probeSize(const PictureContext& ctx, const PictureCandidate& c, PictureId id,
               net::TransferPool& pool, std::function<void(bool, long long)> then) {
    const TaskSettings& s = ctx.run.settings;
    if (!s.sizeLimitOn) {
        then(true, 0);
        return;
    }
    net::ProbeOptions probe = net::probeOptionsFor(ctx.run.net);
    if (!c.referer.empty() && ctx.run.sendReferer) probe.referer = c.referer;
    keepHeadersOnSite(ctx, c, probe);
    tellStart(ctx, id, probe);
    const ByteWindow window = byteWindowOf(s);
    pool.probeContentLength(c.address, probe, [window, then = std::move(then)](long long size) {
        if (size <= 0) {
            then(window.min <= window.max, size);
        } else {
            then(insideSizeWindow(window, size), size);
        }
    });
}

// A sink for a picture saved into the run's folder, held to its size window.
std::shared_ptr<PictureSink> sinkFor(const PictureContext& ctx,
                                     std::function<bool(std::string_view)> isPicture) {
    const TaskSettings& s = ctx.run.settings;
    return std::make_shared<PictureSink>(s.saveFolder, std::move(isPicture),
                                         ctx.policy.filters ? byteWindowOf(s) : ByteWindow{});
}

// The run's request options, with the page as Referer and the picture's
// progress reported as it arrives; the body goes to the sink.
void fetch(const PictureContext& ctx, const PictureCandidate& c, PictureId id,
           net::TransferPool& pool, std::shared_ptr<PictureSink> sink,
           std::function<void(net::FetchResult)> then) {
    net::FetchOptions options = ctx.run.net;
    options.sink = std::move(sink);
    // A picture is saved as served, also when read like a page.
    options.asServed = true;
    if (!c.referer.empty() && ctx.run.sendReferer) options.referer = c.referer;
    keepHeadersOnSite(ctx, c, options);
    if (id != 0) {
        TaskEvents* events = &ctx.events;
        options.progress = [events, id](long long received, long long total) {
            events->pictureProgress(id, received, total);
        };
    }
    tellStart(ctx, id, options);
    if (ctx.policy.fetcher == Fetcher::FetchPicture) {
        pool.fetchPicture(c.address, options, std::move(then));
    } else {
        pool.readUrl(c.address, options, std::move(then));
    }
}

std::string statusNameOf(const std::string& address) {
    return links::pictureNameOf(address);
}

// Why a fetch gave no picture.
void describeFailure(const net::FetchResult& got, PictureEnded& e) {
    e.state = PictureState::Failed;
    e.reason = got.reason;
    switch (got.failure) {
        case net::FetchFailure::HttpStatus:
            e.failure = FailReason::HttpStatus;
            break;
        case net::FetchFailure::Timeout:
            e.failure = FailReason::Timeout;
            break;
        case net::FetchFailure::SlowTransfer:
            e.failure = FailReason::SlowTransfer;
            break;
        case net::FetchFailure::TooLarge:
            e.failure = FailReason::TooLarge;
            break;
        case net::FetchFailure::Stopped:
            e.failure = FailReason::Stopped;
            break;
        case net::FetchFailure::None:
        case net::FetchFailure::NotHtml:
        case net::FetchFailure::Refused:
            e.failure = FailReason::NotPicture;
            if (e.reason.empty()) e.reason = "not a picture";
            break;
        case net::FetchFailure::Connection:
        case net::FetchFailure::BadAddress:
            e.failure = FailReason::Connection;
            break;
    }
    if (got.ok) {
        e.failure = FailReason::NotPicture;
        e.reason = "not a picture";
    } else if (got.failure == net::FetchFailure::HttpStatus && e.reason.empty()) {
        e.reason = "HTTP " + std::to_string(got.status);
    }
}

class Step {
  public:
    // The step keeps its own copy of the candidate: its transfer may run on
    // a worker after the engine went on.
    Step(PictureContext& ctx, const PictureCandidate& c) : ctxp_(&ctx), c_(c) {}

    PictureId id() const { return id_; }
    const PictureCandidate& candidate() const { return c_; }
    PictureContext& context() const { return *ctxp_; }

    void found(const KindInfo* kind, const std::string& localPath) {
        id_ = ctxp_->run.nextPictureId++;
        PictureFound f;
        f.id = id_;
        f.address = c_.address;
        f.name = ctxp_->policy.naming == Naming::LastSegment ? links::lastSegmentOf(c_.address)
                                                             : statusNameOf(c_.address);
        f.localPath = localPath;
        f.kind = kind;
        f.page = c_.page;
        f.referer = c_.referer;
        ctxp_->run.records.put(recordOf(f));
        ctxp_->events.pictureFound(f);
    }

    void end(PictureEnded e) {
        e.id = id_;
        if (PictureRecord r; ctxp_->run.records.find(id_, r)) {
            applyEnd(r, e);
            ctxp_->run.records.put(r);
        }
        ctxp_->events.pictureEnded(e, ctxp_->run.state.picturesSaved);
        // A picture that failed is not asked for again in this run; one the
        // stop cut short is no failure of its own.
        if (e.state != PictureState::Failed || e.failure == FailReason::Stopped) return;
        std::lock_guard lock(ctxp_->run.guard);
        ctxp_->run.failed.insert(c_.address);
    }

    // Names the file the sink wrote, when the answer was a whole picture
    // inside the window; the row says what became of it.
    void save(const net::FetchResult& got, PictureSink& sink, const std::string& localPath) {
        PictureEnded e;
        e.size = std::max(static_cast<long long>(got.bytes.size()), sink.size());
        const SinkVerdict verdict = sink.verdict(got.ok);
        // A transfer cut short by the stop is no failure of the picture.
        if (got.stopped || (!got.ok && ctxp_->run.state.stopRequested)) {
            e.state = PictureState::Failed;
            e.failure = FailReason::Stopped;
            e.reason = "stopped";
        } else if (verdict == SinkVerdict::OverWindow || verdict == SinkVerdict::BelowWindow) {
            // The bytes tell what HEAD did not: outside the window the user chose.
            e.state = PictureState::Skipped;
            e.skip = SkipReason::SizeWindow;
        } else if (verdict == SinkVerdict::NotPicture || verdict == SinkVerdict::Broken) {
            describeFailure(got, e);
            if (verdict == SinkVerdict::NotPicture) {
                e.failure = FailReason::NotPicture;
                e.reason = "not a picture";
            }
        } else if (verdict == SinkVerdict::WriteFailed || !sink.save(localPath)) {
            e.state = PictureState::SaveFailed;
            e.failure = FailReason::Write;
            // The system's reason tells a full disk from a folder in the way.
            e.reason = sink.writeError();
            noteSave(ctxp_->run, false, e.reason);
        } else {
            ctxp_->run.state.picturesSaved += 1;
            noteSave(ctxp_->run, true, {});
            e.state = PictureState::Saved;
            e.path = localPath;
        }
        end(e);
    }

  private:
    PictureContext* ctxp_;
    PictureCandidate c_;
    PictureId id_ = 0;
};

// A picture source without a known extension: its bytes tell the kind, so it
// is fetched before it is reported.
// Without a row until then: an answer that is no wanted picture, or outside
// the size window, leaves no trace.
void sniffedSave(PictureContext& ctx, const PictureCandidate& c, const net::FetchResult& got,
                 PictureSink& sink) {
    const std::string& address = c.address;
    const TaskSettings& s = ctx.run.settings;
    if (got.stopped || (!got.ok && ctx.run.state.stopRequested)) return;
    const SinkVerdict verdict = sink.verdict(got.ok);
    if (verdict == SinkVerdict::Broken) {
        std::lock_guard lock(ctx.run.guard);
        ctx.run.failed.insert(address);
        return;
    }
    if (verdict != SinkVerdict::Picture && verdict != SinkVerdict::WriteFailed) return;
    const KindInfo* kind = kindOfBytes(sink.head());
    if (kind == nullptr) return;
    if (!wants(s.wantedKinds, kind->kind)) {
        noteKindLeftOut(ctx.run, address, kind->kind);
        return;
    }
    const std::string fileName = pictureFileName(address, *kind);
    if (!safeFileName(fileName)) return;
    const std::string localPath =
        s.saveFolder + fileNameFor(ctx.run, s.saveFolder, fileName, address);
    if (regularFileAt(localPath)) {
        ctx.events.pictureSkipped(address, localPath, SkipReason::FileExists);
        return;
    }
    Step step(ctx, c);
    step.found(kind, localPath);
    step.save(got, sink, localPath);
}

void sniffedTransfer(PictureContext& ctx, const PictureCandidate& c, net::TransferPool& pool,
                     const PictureTicket& ticket) {
    const TaskSettings& s = ctx.run.settings;
    // Saved before under one of the names it could have.
    for (const KindInfo& k : pictureKinds()) {
        if (!wants(s.wantedKinds, k.kind)) continue;
        const std::string name = pictureFileName(c.address, k);
        if (!safeFileName(name)) continue;
        const std::string path =
            s.saveFolder + fileNameFor(ctx.run, s.saveFolder, name, c.address, false);
        if (regularFileAt(path)) {
            ctx.events.pictureSkipped(c.address, path, SkipReason::FileExists);
            return;
        }
    }
    PictureContext* cp = &ctx;
    net::TransferPool* pp = &pool;
    probeSize(ctx, c, 0, pool, [cp, pp, c, ticket](bool inside, long long) {
        if (!inside) return;
        const KindSet wanted = cp->run.settings.wantedKinds;
        auto sink = sinkFor(*cp, [wanted](std::string_view bytes) {
            const KindInfo* kind = kindOfBytes(bytes);
            return kind != nullptr && wants(wanted, kind->kind);
        });
        // Before its kind is known there is no row to show progress in.
        fetch(*cp, c, 0, *pp, sink,
              [cp, c, sink, ticket](net::FetchResult got) { sniffedSave(*cp, c, got, *sink); });
    });
}

// The image search's rule: the last segment of the address, as it is.
PictureJob unfilteredStep(PictureContext& ctx, const PictureCandidate& c) {
    const std::string& address = c.address;
    const std::string segment = links::lastSegmentOf(address);
    const std::string& folder = ctx.run.settings.saveFolder;
    // Another address of the search with the same last segment gets a name
    // of its own rather than overwriting the first.
    const bool nameless = segment.empty() || segment == "." || segment == "..";
    const std::string name = nameless ? segment : fileNameFor(ctx.run, folder, segment, address);
    const std::string localPath = folder + name;
    Step step(ctx, c);
    step.found(kindOfExtension(text::replaceAll(links::extensionOf(localPath), " ", "")),
               localPath);
    // A last segment that would name the folder itself or its parent.
    if (nameless) {
        PictureEnded e;
        e.state = PictureState::Failed;
        e.failure = FailReason::Write;
        e.reason = "no file name in the address";
        step.end(e);
        return {};
    }
    return [step, localPath](net::TransferPool& pool, const PictureTicket& ticket) {
        auto sink = sinkFor(step.context(), looksLikePicture);
        fetch(step.context(), step.candidate(), step.id(), pool, sink,
              [step, localPath, sink, ticket](net::FetchResult got) mutable {
                  step.save(got, *sink, localPath);
              });
    };
}

}  // namespace

std::string taggedFileName(std::string_view fileName, std::string_view address) {
    const std::string tag = "~" + shortHash(address).substr(0, 6);
    const std::size_t dot = fileName.rfind('.');
    // A leading dot or a long "extension" is part of the stem.
    const bool hasExt = dot != std::string_view::npos && dot > 0 && fileName.size() - dot <= 16;
    const std::string ext(hasExt ? fileName.substr(dot) : std::string_view());
    std::string stem(fileName.substr(0, hasExt ? dot : fileName.size()));
    const std::size_t room = kMaxFileNameBytes - tag.size() - ext.size();
    return cutAtCharacter(std::move(stem), room) + tag + ext;
}

std::string fileNameFor(TaskRun& run, const std::string& folder, const std::string& fileName,
                        const std::string& address, bool claim, bool* newName) {
    std::lock_guard lock(run.names.m);
    auto ownedByOther = [&](const std::string& name) {
        return run.names.owner.holdsOther(folder + name, address);
    };
    std::string name = fileName;
    if (name.size() > kMaxFileNameBytes || ownedByOther(name)) {
        name = taggedFileName(fileName, address);
        // Two addresses with one tag: the longer tag of a salted address.
        for (int salt = 1; ownedByOther(name); ++salt)
            name = taggedFileName(fileName, address + "#" + std::to_string(salt));
    }
    const bool given = claim && run.names.owner.insertIfAbsent(folder + name, address);
    if (newName != nullptr) *newName = given;
    return name;
}

std::string pictureFileName(std::string_view address, const KindInfo& kind) {
    const std::size_t q = address.find('?');
    const std::string_view beforeQuery = address.substr(0, q);
    const std::string query = q == std::string_view::npos ? "" : std::string(address.substr(q + 1));
    const std::string pathExt = links::pathExtensionOf(address);
    const bool ownExtension = kindOfExtension(pathExt) == &kind;
    if (query.empty() && ownExtension) return links::localFileNameOf(decodedForName(address));

    const std::size_t slash = beforeQuery.rfind('/');
    const std::string_view folder = beforeQuery.substr(0, slash + 1);
    std::string stem(beforeQuery.substr(slash + 1));
    std::string ext = kind.extension;
    if (ownExtension) {
        ext = stem.substr(stem.size() - pathExt.size());  // as the page wrote it
        stem.resize(stem.size() - pathExt.size() - 1);
    }
    if (stem.empty()) stem = "picture";
    // Decoded once: a decoded query's "%CD" would decode again.
    stem = decodedForName(stem);
    if (!query.empty()) {
        std::string tail = text::replaceAll(decodedForName(query), "/", "_");
        // Long queries (signed CDN addresses) would make names the file
        // system refuses.
        if (tail.size() > 120) tail = cutAtCharacter(tail, 110) + "_" + shortHash(query);
        stem += "_" + tail;
    }
    return links::localFileNameOf(std::string(folder) + stem + "." + ext);
}

PictureJob beginPicture(PictureContext& ctx, const PictureCandidate& candidate,
                        PictureOutcome& now) {
    RunState& st = ctx.run.state;
    now = PictureOutcome::Skipped;
    if (!pausePoint(st)) {
        now = PictureOutcome::Stopped;
        return {};
    }
    const std::string& address = candidate.address;
    // A picture that failed in this run gives no second request or row.
    {
        std::lock_guard lock(ctx.run.guard);
        if (ctx.run.failed.contains(address)) return {};
    }
    if (!ctx.policy.filters) return unfilteredStep(ctx, candidate);
    const TaskSettings& s = ctx.run.settings;

    const KindInfo* kind = kindOfExtension(links::pathExtensionOf(address));
    if (kind == nullptr && !candidate.fromPictureSource) return {};

    bool skip = kind != nullptr && !wants(s.wantedKinds, kind->kind);
    if (skip) noteKindLeftOut(ctx.run, address, kind->kind);
    bool onDisk = false;
    std::string localPath;
    if (!skip && kind != nullptr) {
        const std::string fileName = pictureFileName(address, *kind);
        if (!safeFileName(fileName)) {
            skip = true;
        } else {
            bool newName = false;
            localPath = s.saveFolder +
                        fileNameFor(ctx.run, s.saveFolder, fileName, address, true, &newName);
            // A folder empty at the start holds only what the run named in
            // it, so a name the run gives for the first time is no file yet.
            onDisk = !(ctx.run.saveFolderWasEmpty && newName) && regularFileAt(localPath);
            skip = onDisk;
        }
    }
    // Remembered in any case, so a skipped address is not tested again soon.
    const bool seen = links::seenBefore(ctx.run.seen, address);
    if (onDisk && !seen) ctx.events.pictureSkipped(address, localPath, SkipReason::FileExists);
    if (onDisk) now = PictureOutcome::OnDisk;
    if (skip || seen) return {};
    PictureContext* c = &ctx;
    if (kind == nullptr) {
        return [c, candidate](net::TransferPool& pool, const PictureTicket& ticket) {
            sniffedTransfer(*c, candidate, pool, ticket);
        };
    }

    // The row is found here, in discovery order; its transfers may end later.
    Step step(ctx, candidate);
    step.found(kind, localPath);
    return [step, localPath](net::TransferPool& pool, const PictureTicket& ticket) {
        net::TransferPool* pp = &pool;
        probeSize(step.context(), step.candidate(), step.id(), pool,
                  [step, localPath, pp, ticket](bool inside, long long probed) mutable {
                      if (!inside) {
                          PictureEnded e;
                          e.state = PictureState::Skipped;
                          e.skip = SkipReason::SizeWindow;
                          e.size = probed;
                          step.end(e);
                          return;
                      }
                      auto sink = sinkFor(step.context(), looksLikePicture);
                      fetch(step.context(), step.candidate(), step.id(), *pp, sink,
                            [step, localPath, sink, ticket](net::FetchResult got) mutable {
                                step.save(got, *sink, localPath);
                            });
                  });
    };
}

PictureOutcome queuePicture(PictureContext& ctx, const PictureCandidate& candidate,
                            PicturePool& pool, const PictureTicket& ticket) {
    pool.waitForRoom();
    if (!pool.pausePoint()) return PictureOutcome::Stopped;
    PictureOutcome now = PictureOutcome::Skipped;
    PictureJob job = beginPicture(ctx, candidate, now);
    if (!job) return now;
    job(pool.transfers(), ticket);
    // One job: this picture ends before the next is looked at, or with its
    // answer finished aside, is fetched then.
    if (pool.jobs() == 1 && !pool.overlapsOneJob()) pool.waitIdle();
    return PictureOutcome::Queued;
}

}  // namespace pictorva::tasks
