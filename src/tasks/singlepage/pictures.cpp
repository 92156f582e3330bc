// The two pictures of the helper windows, drawn at run time in the
// program's language.
#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "tasks/singlepage/dialogs.h"

namespace pictorva::singlepage {
namespace {

const QColor kInk(40, 40, 40);
// Shared by the step badges, the star, the selection outline, the highlighted menu row and the
// large arrow, so a change here recolours them together.
const QColor kAccent(30, 110, 200);
const QColor kLink(0, 0, 200);

// Leaves the painter with a bold 14-pixel font and the accent brush; caption and paginationBar
// therefore set their own weight and size.
void stepBadge(QPainter& p, int x, int y, int number) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(x, y, 22, 22);
    // Text is drawn with the pen, so the NoPen used for the disc has to be replaced before the
    // number is drawn.
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(14);
    p.setFont(f);
    p.drawText(QRect(x, y, 22, 22), Qt::AlignCenter, QString::number(number));
}

// The box runs from x to 6 pixels short of the 434-pixel picture, 388 wide for x = 40. It does not
// wrap, so a translation has to fit on one line. The height of 22 equals the badge's, which
// centres both on the same line.
void caption(QPainter& p, int x, int y, const QString& text) {
    QFont f = p.font();
    f.setBold(false);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRect(x, y, 434 - x - 6, 22), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// A pagination bar "上一页 1 2 3 下一页" in a mock page; returns its rectangle.
QRect paginationBar(QPainter& p, int x, int y) {
    QFont f = p.font();
    f.setBold(false);
    f.setPixelSize(12);
    p.setFont(f);
    const QStringList items{QCoreApplication::translate("Pictures", "上一页"), "1", "2", "3",
                            QCoreApplication::translate("Pictures", "下一页")};
    int cx = x;
    for (const QString& item : items) {
        // Width depends on the character count, not on measured text: a label of two or more
        // characters gets 46 pixels, whatever its length.
        const int w = item.size() > 1 ? 46 : 22;
        p.setPen(QColor(170, 170, 170));
        p.setBrush(item == "2" ? QColor(230, 238, 250) : Qt::white);
        p.drawRect(cx, y, w, 20);
        p.setPen(kLink);
        p.drawText(QRect(cx, y, w, 20), Qt::AlignCenter, item);
        cx += w + 6;
    }
    // Takes off the gap added after the last item: 46 + 3 × 22 + 46 + 5 × 6 = 188, less 6, is 182.
    // The selection and the menu in step 2 are placed from this rectangle.
    return QRect(x, y, cx - x - 6, 20);
}

// The address field starts 40 pixels in, clear of the three dots, which end at 32, and stops 10
// before the right edge.
void browserFrame(QPainter& p, const QRect& r) {
    p.setPen(QColor(150, 150, 150));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(QColor(225, 228, 232));
    p.drawRect(r.x(), r.y(), r.width(), 14);
    p.setBrush(Qt::white);
    p.drawRect(r.x() + 40, r.y() + 3, r.width() - 50, 8);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(190, 80, 80).lighter(100 + 30 * i));
        p.drawEllipse(r.x() + 6 + i * 10, r.y() + 4, 6, 6);
    }
}

}  // namespace

QPixmap batchPicture() {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it is filled before the painter opens on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A stack of three numbered pages.
    for (int i = 2; i >= 0; --i) {
        // Counting down draws the rearmost page first, at (12, 10), and the front one last, at (4,
        // 2), so the front page covers the others.
        const QRect page(4 + i * 4, 2 + i * 4, 18, 22);
        p.setPen(QColor(90, 90, 90));
        p.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(235, 240, 248));
        p.drawRect(page);
    }
    p.setPen(kAccent);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(4, 2, 18, 22), Qt::AlignCenter, "*");
    p.setPen(QPen(kInk, 1));
    for (int y = 16; y <= 20; y += 4) p.drawLine(7, y, 19, y);
    return pixmap;
}

// The texts are translated while drawing, so a pixmap already made keeps its language; after a
// language change it must be drawn again. All positions are fixed for 434 by 381 pixels.
QPixmap instructionPictureImage() {
    QPixmap pixmap(434, 381);
    pixmap.fill(QColor(250, 251, 253));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Step 1: a page with pagination links, any style.
    stepBadge(p, 10, 8, 1);
    caption(p, 40, 8,
            QCoreApplication::translate("Pictures", "打开一个有分页链接的网页(任意分页样式均可)"));
    browserFrame(p, QRect(40, 36, 380, 74));
    p.setPen(QColor(200, 200, 200));
    for (int y = 58; y <= 66; y += 8) p.drawLine(52, y, 400, y);
    paginationBar(p, 84, 82);

    // Step 2 (below the tip line): frame the links, then Copy in the menu.
    stepBadge(p, 10, 146, 2);
    caption(p, 40, 146,
            QCoreApplication::translate("Pictures",
                                        "用鼠标框选所有分页链接，然后在右键菜单中选择“复制”"));
    browserFrame(p, QRect(40, 174, 380, 110));
    const QRect bar = paginationBar(p, 64, 204);
    // Alpha 70 of 255 lets the bar show through, so the tint has to be painted after it.
    QColor selection(51, 153, 255, 70);
    p.setPen(Qt::NoPen);
    p.setBrush(selection);
    p.drawRect(bar.adjusted(-6, -5, 6, 5));
    p.setPen(QPen(kAccent, 1, Qt::DashLine));
    // Without clearing the brush, the outline's rectangle would lay the tint on a second time.
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar.adjusted(-6, -5, 6, 5));
    // The context menu beside the selection, "复制" highlighted.
    const QRect menu(bar.right() - 30, bar.bottom() + 8, 96, 58);
    // The menu hangs from the bar's lower right corner: the bar at (64, 204) puts it at (215,
    // 231), and the pointer follows the menu. Its height of 58 is three rows of 19 plus one, so
    // another entry needs a taller box.
    p.setPen(QColor(140, 140, 140));
    p.setBrush(Qt::white);
    p.drawRect(menu);
    const QStringList entries{QCoreApplication::translate("Pictures", "复制"),
                              QCoreApplication::translate("Pictures", "全选"),
                              QCoreApplication::translate("Pictures", "打印...")};
    // Only the size is set; the normal weight is what paginationBar left on the painter.
    QFont f = p.font();
    f.setPixelSize(12);
    p.setFont(f);
    for (int i = 0; i < entries.size(); ++i) {
        const QRect row(menu.x() + 1, menu.y() + 1 + i * 19, menu.width() - 1, 19);
        if (i == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawRect(row);
        }
        // Set anew for each row, because the highlight switched the pen off.
        p.setPen(i == 0 ? Qt::white : kInk);
        p.drawText(row.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, entries[i]);
    }
    // The mouse pointer on "复制".
    QPainterPath arrow;
    // The tip lands at (275, 241), inside the first row, which covers 232 to 250. The outline is
    // built from offsets to the tip, so moving this point moves the whole pointer.
    const QPointF tip(menu.x() + 60, menu.y() + 10);
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(0, 16));
    arrow.lineTo(tip + QPointF(4, 12));
    arrow.lineTo(tip + QPointF(8, 19));
    arrow.lineTo(tip + QPointF(10, 18));
    arrow.lineTo(tip + QPointF(6, 11));
    arrow.lineTo(tip + QPointF(11, 11));
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);

    // Step 3: the button below.
    stepBadge(p, 10, 298, 3);
    caption(p, 40, 298,
            QCoreApplication::translate("Pictures", "最后点击下面的“我已经复制好了 >>”按钮"));
    QPainterPath down;
    // Symmetric about x = 160: a shaft 20 wide and a head 44 wide, with the tip at 372, just above
    // the lower edge at 381.
    down.moveTo(150, 328);
    down.lineTo(170, 328);
    down.lineTo(170, 348);
    down.lineTo(182, 348);
    down.lineTo(160, 372);
    down.lineTo(138, 348);
    down.lineTo(150, 348);
    down.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(down);
    return pixmap;
}

}  // namespace pictorva::singlepage
