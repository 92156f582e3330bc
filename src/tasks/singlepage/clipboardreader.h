// Reads the clipboard's "HTML Format" text for the pagination import.
#pragma once

#include <string>

class QWidget;

namespace pictorva::singlepage {

class ClipboardReader {
  public:
    ClipboardReader() = default;
    ClipboardReader(const ClipboardReader&) = delete;
    ClipboardReader& operator=(const ClipboardReader&) = delete;
    ~ClipboardReader();  // closes the clipboard when still open

    void attachWindow(QWidget* owner);
    bool openClipboard();
    // The Windows data where it is offered, otherwise the same shape built
    // from "text/html" and the page address; empty without HTML.
    std::string readHtmlText();
    void closeClipboard();

  private:
    QWidget* owner_ = nullptr;
    bool open_ = false;
};

}  // namespace pictorva::singlepage
