#include "tasks/common/picturesink.h"

#include <algorithm>

namespace pictorva::tasks {
namespace {

// Written to the file in pieces of about this size.
constexpr std::size_t kWritePiece = 128u << 10;

}  // namespace

PictureSink::PictureSink(std::string folder, std::function<bool(std::string_view)> isPicture,
                         ByteWindow window, TemporaryFile way)
    : folder_(std::move(folder)), isPicture_(std::move(isPicture)), window_(window), way_(way) {}

bool PictureSink::begin(long long announced) {
    // A new try: whatever an earlier one wrote is void.
    file_.discard();
    head_.clear();
    pending_.clear();
    error_.clear();
    signed_ = notPicture_ = over_ = under_ = saved_ = false;
    received_ = 0;
    announced_ = announced;
    // The answer's own length may already say it is outside the window.
    if (window_.on && announced >= 0) {
        over_ = announced > window_.max;
        under_ = announced < window_.min;
    }
    return !over_ && !under_;
}

bool PictureSink::write(std::string_view bytes) {
    received_ += static_cast<long long>(bytes.size());
    if (window_.on && received_ > window_.max) {
        over_ = true;
        file_.discard();
        return false;
    }
    if (!signed_) {
        const std::size_t taken = std::min(bytes.size(), kSignatureBytes - head_.size());
        head_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (!isPicture_(head_)) {
            // Never a picture once its signature window is full.
            notPicture_ = head_.size() >= kSignatureBytes;
            return !notPicture_;
        }
        signed_ = true;
        pending_ = head_;
    }
    pending_.append(bytes);
    return pending_.size() < kWritePiece || flush();
}

// The file is made with the first piece, or at the save: all the file work
// of a picture smaller than a piece waits until its answer has ended, off
// the thread that runs the transfers.
bool PictureSink::flush() {
    if (!file_.isOpen() && !file_.open(folder_, way_, &error_)) return false;
    if (!file_.write(pending_, &error_)) {
        file_.discard();
        return false;
    }
    pending_.clear();
    return true;
}

SinkVerdict PictureSink::verdict(bool complete) const {
    if (!error_.empty()) return SinkVerdict::WriteFailed;
    if (over_) return SinkVerdict::OverWindow;
    if (under_) return SinkVerdict::BelowWindow;
    if (notPicture_) return SinkVerdict::NotPicture;
    if (!complete) return SinkVerdict::Broken;
    if (!signed_) return SinkVerdict::NotPicture;
    if (window_.on && received_ < window_.min) return SinkVerdict::BelowWindow;
    return SinkVerdict::Picture;
}

long long PictureSink::size() const {
    return (over_ || under_) && received_ == 0 ? announced_ : received_;
}

bool PictureSink::save(const std::string& path) {
    // Only a picture's bytes are ever saved, and once.
    if (!signed_ || over_ || saved_ || !error_.empty()) {
        if (error_.empty()) error_ = "no picture to save";
        return false;
    }
    saved_ = true;
    return flush() && file_.commit(path, &error_);
}

}  // namespace pictorva::tasks
