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
        const QRect cell(x, 0, kWidths[i], height());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(cell.adjusted(3, 0, -3, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts_[i]);
        x += kWidths[i];
        p.setPen(line);
        p.drawLine(x - 1, 2, x - 1, height() - 3);
        if (x >= width()) break;
    }
}

}  // namespace pictorva
