/*
 * Keeps six texts and paints them left to right in cells of fixed width. setPart stores a text and
 * schedules a repaint. paintEvent works the cells out afresh from the stored texts each time, so
 * no layout is kept that could go stale.
 */
#include "window/statusparts.h"

#include <QPainter>

namespace pictorva {

StatusParts::StatusParts(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusParts::setPart(int part, const QString& text) {
    if (part < 0 || part >= 6 || texts_[part] == text) return;
    texts_[part] = text;
    update();
}

QString StatusParts::part(int part) const {
    return part >= 0 && part < 6 ? texts_[part] : QString();
}

QSize StatusParts::sizeHint() const {
    return {0, fontMetrics().height() + 4};
}
QSize StatusParts::minimumSizeHint() const {
    return sizeHint();
}

void StatusParts::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor line = palette().color(QPalette::Mid);
    int x = 0;
    for (int i = 0; i < 6; ++i) {
        // A text longer than its part runs on into the empty parts after
        // it: a failure's reason is not cut off beside blank room.
        int w = kWidths[i];
        int last = i;
        const int wanted = fontMetrics().horizontalAdvance(texts_[i]) + 6;
        while (w < wanted && last + 1 < 6 && texts_[last + 1].isEmpty()) w += kWidths[++last];
        const QRect cell(x, 0, w, height());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(cell.adjusted(3, 0, -3, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts_[i]);
        x += w;
        // Skips the parts this text has covered: with part 2 empty, a text in part 1 that wants
        // 400 px takes 260 + 210 = 470, and the loop goes on at part 3.
        i = last;
        p.setPen(line);
        p.drawLine(x - 1, 2, x - 1, height() - 3);
        if (x >= width()) break;
    }
}

}  // namespace pictorva
