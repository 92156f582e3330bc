#include "tasks/common/picturestep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "links/links.h"
#include "links/site.h"
#include "links/url.h"
#include "text/text.h"

namespace pictorva::tasks {

namespace {

// A name made from an address is one path component inside the save folder.
bool safeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Addresses come percent-encoded; names on disk keep the characters the page
// wrote ("图片.jpg", not "%E5%9B%BE%E7%89%87.jpg"). A "/" or a control byte
// stays encoded.
std::string decodedForName(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const auto byte = static_cast<unsigned char>(hi * 16 + lo);
                if (byte >= 0x20 && byte != 0x7F && byte != '/') {
                    out.push_back(static_cast<char>(byte));
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(s[i]);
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

bool insideSizeWindow(const TaskSettings& s, int size) {
    const double kb = text::kilobytesOf(size);
    return kb >= s.minSizeKb - 0.0000001 && kb <= s.maxSizeKb + 0.0000001;
}

// The size window, when it is on: then(inside, the probed length), at once
// when it is off.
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

void probeSize(const PictureContext& ctx, const PictureCandidate& c, PictureId id,
               net::TransferPool& pool, std::function<void(bool, int)> then) {
    const TaskSettings& s = ctx.run.settings;
    if (!s.sizeLimitOn) {
        then(true, 0);
        return;
    }
    net::ProbeOptions probe = net::probeOptionsFor(ctx.run.net);
    if (!c.referer.empty() && ctx.run.sendReferer) probe.referer = c.referer;
    keepHeadersOnSite(ctx, c, probe);
    tellStart(ctx, id, probe);
    const TaskSettings* settings = &s;
    pool.probeContentLength(c.address, probe, [settings, then = std::move(then)](int size) {
        then(insideSizeWindow(*settings, size), size);
    });
}

// The run's request options, with the page as Referer and the picture's
// progress reported as it arrives.
void fetch(const PictureContext& ctx, const PictureCandidate& c, PictureId id,
           net::TransferPool& pool, std::function<void(net::FetchResult)> then) {
    net::FetchOptions options = ctx.run.net;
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

    // Writes the fetched bytes; isPicture is the signature test's verdict.
    void save(const net::FetchResult& got, const std::string& localPath, bool isPicture) {
        PictureEnded e;
        e.size = static_cast<long long>(got.bytes.size());
        // A transfer cut short by the stop is no failure of the picture.
        if (got.stopped || (!got.ok && ctxp_->run.state.stopRequested)) {
            e.state = PictureState::Failed;
            e.failure = FailReason::Stopped;
            e.reason = "stopped";
        } else if (!got.ok || !isPicture) {
            describeFailure(got, e);
        } else if (std::string why;
                   !writeFileAtomically(localPath, got.bytes, TemporaryFile::Unnamed, &why)) {
            e.state = PictureState::SaveFailed;
            e.failure = FailReason::Write;
            // The system's reason tells a full disk from a folder in the way.
            e.reason = why;
            noteSave(ctxp_->run, false, why);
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
void sniffedSave(PictureContext& ctx, const PictureCandidate& c, const net::FetchResult& got) {
    const std::string& address = c.address;
    const TaskSettings& s = ctx.run.settings;
    if (got.stopped || (!got.ok && ctx.run.state.stopRequested)) return;
    if (!got.ok) {
        std::lock_guard lock(ctx.run.guard);
        ctx.run.failed.insert(address);
        return;
    }
    const KindInfo* kind = kindOfBytes(got.bytes);
    if (kind == nullptr || !wants(s.wantedKinds, kind->kind)) return;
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
    step.save(got, localPath, true);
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
    probeSize(ctx, c, 0, pool, [cp, pp, c, ticket](bool inside, int) {
        if (!inside) return;
        // Before its kind is known there is no row to show progress in.
        fetch(*cp, c, 0, *pp, [cp, c, ticket](net::FetchResult got) { sniffedSave(*cp, c, got); });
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
        fetch(step.context(), step.candidate(), step.id(), pool,
              [step, localPath, ticket](net::FetchResult got) mutable {
                  step.save(got, localPath, looksLikePicture(got.bytes));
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
                        const std::string& address, bool claim) {
    std::lock_guard lock(run.names.m);
    auto ownedByOther = [&](const std::string& name) {
        auto it = run.names.owner.find(folder + name);
        return it != run.names.owner.end() && it->second != address;
    };
    std::string name = fileName;
    if (name.size() > kMaxFileNameBytes || ownedByOther(name)) {
        name = taggedFileName(fileName, address);
        // Two addresses with one tag: the longer tag of a salted address.
        for (int salt = 1; ownedByOther(name); ++salt)
            name = taggedFileName(fileName, address + "#" + std::to_string(salt));
    }
    if (claim) run.names.owner.emplace(folder + name, address);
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
    if (!query.empty()) {
        std::string tail = text::replaceAll(decodedForName(query), "/", "_");
        // Long queries (signed CDN addresses) would make names the file
        // system refuses.
        if (tail.size() > 120) tail = cutAtCharacter(tail, 110) + "_" + shortHash(query);
        stem += "_" + tail;
    }
    return links::localFileNameOf(std::string(folder) + decodedForName(stem) + "." + ext);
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
        if (ctx.run.failed.count(address) != 0) return {};
    }
    if (!ctx.policy.filters) return unfilteredStep(ctx, candidate);
    const TaskSettings& s = ctx.run.settings;

    const KindInfo* kind = kindOfExtension(links::pathExtensionOf(address));
    if (kind == nullptr && !candidate.fromPictureSource) return {};

    bool skip = kind != nullptr && !wants(s.wantedKinds, kind->kind);
    bool onDisk = false;
    std::string localPath;
    if (!skip && kind != nullptr) {
        const std::string fileName = pictureFileName(address, *kind);
        if (!safeFileName(fileName)) {
            skip = true;
        } else {
            localPath = s.saveFolder + fileNameFor(ctx.run, s.saveFolder, fileName, address);
            onDisk = regularFileAt(localPath);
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
                  [step, localPath, pp, ticket](bool inside, int probed) mutable {
                      if (!inside) {
                          PictureEnded e;
                          e.state = PictureState::Skipped;
                          e.skip = SkipReason::SizeWindow;
                          e.size = probed;
                          step.end(e);
                          return;
                      }
                      fetch(step.context(), step.candidate(), step.id(), *pp,
                            [step, localPath, ticket](net::FetchResult got) mutable {
                                step.save(got, localPath, looksLikePicture(got.bytes));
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
    // One job: this picture ends before the next is looked at.
    if (pool.jobs() == 1) pool.waitIdle();
    return PictureOutcome::Queued;
}

}  // namespace pictorva::tasks
