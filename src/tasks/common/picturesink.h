// A picture's body from the network to its file as it arrives: only its
// first bytes are held, until they show a picture; the rest goes straight
// to a file in the save folder that gets its name only once the answer was
// complete, a picture and inside the size window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "tasks/common/savefile.h"

namespace pictorva::tasks {

// The size window in bytes, both ends included; off: no bounds.
struct ByteWindow {
    bool on = false;
    long long min = 0;
    long long max = 0;
};

// What a picture's answer amounts to, once it has ended.
enum class SinkVerdict {
    Picture,      // complete and inside the window: save() may name it
    NotPicture,   // its first bytes carry no wanted signature
    BelowWindow,  // complete, but smaller than the window's minimum
    OverWindow,   // longer than the window's maximum (announced or received)
    WriteFailed,  // the file could not be made or written
    Broken,       // the answer broke off or failed: the fetch's result says why
};

class PictureSink : public net::BodySink {
  public:
    // The signature test, e.g. looksLikePicture, is asked about the first
    // bytes (at most kSignatureBytes, fewer when they already show one).
    static constexpr std::size_t kSignatureBytes = 64u << 10;

    PictureSink(std::string folder, std::function<bool(std::string_view)> isPicture,
                ByteWindow window, TemporaryFile way = TemporaryFile::Unnamed);

    bool begin(long long announced) override;
    bool write(std::string_view bytes) override;

    // After the transfer: what its answer amounts to; complete tells a whole
    // 2xx answer from one that broke off or was refused.
    SinkVerdict verdict(bool complete) const;
    // The body's bytes so far, or the announced length that was over the
    // window.
    long long size() const;
    // The first bytes: what the signature test saw.
    std::string_view head() const { return head_; }
    const std::string& writeError() const { return error_; }

    // Names the file of a complete picture (verdict Picture); false, with
    // the system's reason in writeError(), when it cannot be written.
    bool save(const std::string& path);

  private:
    bool startFile();
    bool flush();

    std::string folder_;
    std::function<bool(std::string_view)> isPicture_;
    ByteWindow window_;
    TemporaryFile way_;
    PartFile file_;
    std::string head_;     // held until the signature test speaks
    std::string pending_;  // written in larger pieces
    bool signed_ = false;  // the head showed a picture
    bool notPicture_ = false;
    bool over_ = false;
    bool under_ = false;  // its announced length is below the window
    bool saved_ = false;  // save() was called for this try
    long long received_ = 0;
    long long announced_ = -1;
    std::string error_;
};

}  // namespace pictorva::tasks
