/*
 * Collects those clipboard formats that can carry HTML or its page address and lets
 * htmlFormatFromForms make one "HTML Format" text of them. Opening and closing only keep a flag,
 * and reading does not depend on it.
 */
#include "tasks/singlepage/clipboardreader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include "tasks/singlepage/htmlformat.h"

namespace pictorva::singlepage {

ClipboardReader::~ClipboardReader() {
    if (open_) closeClipboard();
}

void ClipboardReader::attachWindow(QWidget* owner) {
    owner_ = owner;
}

// Qt's clipboard needs no opening; "open" means there is one to read.
bool ClipboardReader::openClipboard() {
    if (!open_) open_ = QGuiApplication::clipboard() != nullptr;
    return open_;
}

std::string ClipboardReader::readHtmlText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return "";
    // The data belongs to the clipboard and may go when its contents change, so the bytes are
    // copied out below and the pointer is not kept.
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data) return "";

    std::vector<ClipboardForm> forms;
    for (const QString& format : data->formats()) {
        const std::string name = format.toStdString();
        if (isWindowsHtmlFormat(name) || name == "text/html" || name == "text/x-moz-url-priv" ||
            name == "chromium/x-source-url") {
            // Copied with its explicit size, because a format may hold UTF-16 text whose zero
            // bytes would cut a C string short. The name travels along to tell the forms apart.
            const QByteArray bytes = data->data(format);
            forms.push_back(
                {name, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))});
        }
    }
    return htmlFormatFromForms(forms);
}

void ClipboardReader::closeClipboard() {
    open_ = false;
}

}  // namespace pictorva::singlepage
