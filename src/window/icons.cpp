/*
 * Paints the toolbar and list icons with QPainter instead of loading image files. The accessors
 * toolIcon, roleIcon and stopIcon paint on first use and then return references to the stored
 * icons. Behind them, makeTool and makeRole choose a drawing for an enum value, and drawn supplies
 * the canvas and turns it into a QIcon. Shared shapes such as page and globe leave their pen and
 * brush set on the painter, so code that draws after them sets its own.
 */
#include "window/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>

namespace pictorva {
namespace {

// Runs the given drawing at once on a 16 x 16 canvas, so lambdas passed here need not outlive the
// call.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
    QPixmap pm(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting ends before the pixmap is handed to the icon, which releases it from the painter.
    p.end();
    return QIcon(pm);
}

// A small sheet of paper with a folded corner, the base of several icons.
void page(QPainter& p, const QColor& fill) {
    // Coordinates end in .5 so that a one-pixel line fills whole pixels: centred on 1.5 it covers
    // 1 to 2, while on a whole number antialiasing would smear it over two.
    QPainterPath path;
    path.moveTo(3.5, 1.5);
    path.lineTo(10.5, 1.5);
    path.lineTo(13.5, 4.5);
    path.lineTo(13.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
    p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
}

void globe(QPainter& p, const QColor& sea, const QColor& land) {
    // darker(150) divides the brightness by 1.5, giving an outline that follows the colour passed
    // in.
    p.setPen(QPen(sea.darker(150), 1));
    p.setBrush(sea);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(land);
    p.drawEllipse(QRectF(4, 4, 5, 4));
    p.drawEllipse(QRectF(8, 9, 4, 3));
}

void magnifier(QPainter& p, const QColor& lens) {
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(lens);
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(120, 70, 20), 3, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 6.4 from the lens centre (6, 6). Its round cap reaches back 1.5,
    // just far enough to meet the ring's outer edge at radius 5.
    p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
}

void lettered(QPainter& p, const QColor& band, const QString& letters) {
    page(p, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    // The band is wider than the sheet and covers its lower part, so it must be drawn after page.
    p.drawRect(QRectF(1, 8, 14, 7));
    QFont f;
    // A pixel size, unlike a point size, does not vary with screen resolution, so the letters keep
    // to the band's height of 7.
    f.setPixelSize(7);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 8, 14, 7), Qt::AlignCenter, letters);
}

// Gives a null icon for a value without a case. A new button needs a case here and a larger array
// in toolIcon.
QIcon makeTool(ToolButton b) {
    switch (b) {
        case ToolButton::NewWholeSite:
            return drawn([](QPainter& p) {
                globe(p, QColor(70, 140, 220), QColor(90, 180, 80));
                // globe leaves the painter without a pen, so the plus sign, centred on (12, 12),
                // would not show without this one.
                p.setPen(QPen(QColor(230, 150, 0), 2));
                p.drawLine(QPointF(12, 9), QPointF(12, 15));
                p.drawLine(QPointF(9, 12), QPointF(15, 12));
            });
        case ToolButton::NewSinglePage:
            return drawn([](QPainter& p) {
                page(p, QColor(250, 250, 235));
                p.setPen(QPen(QColor(70, 110, 190), 1));
                // Four text lines, at 6.5, 8.5, 10.5 and 12.5.
                for (int y = 6; y <= 12; y += 2)
                    p.drawLine(QPointF(5, y + 0.5), QPointF(12, y + 0.5));
            });
        case ToolButton::NewImageSearch:
            return drawn([](QPainter& p) { magnifier(p, QColor(170, 210, 250)); });
        case ToolButton::Pause:
            return drawn([](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(200, 120, 20));
                // The bars span 3 to 7 and 9 to 13, which centres the pair on 8.
                p.drawRoundedRect(QRectF(3, 2, 4, 12), 1, 1);
                p.drawRoundedRect(QRectF(9, 2, 4, 12), 1, 1);
            });
        case ToolButton::Continue:
            return drawn([](QPainter& p) {
                QPainterPath tri;
                tri.moveTo(4, 2);
                tri.lineTo(14, 8);
                tri.lineTo(4, 14);
                tri.closeSubpath();
                p.setPen(QPen(QColor(20, 110, 30), 1));
                p.setBrush(QColor(50, 170, 60));
                p.drawPath(tri);
            });
        case ToolButton::OpenFolder:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(150, 110, 20), 1));
                p.setBrush(QColor(235, 190, 70));
                p.drawRect(QRectF(1.5, 4.5, 13, 9));
                p.setBrush(QColor(250, 215, 110));
                p.drawRect(QRectF(1.5, 2.5, 5, 2));
                // The slanted front comes last and covers part of the folder's back; it reuses the
                // lighter brush set for the tab.
                QPainterPath flap;
                flap.moveTo(3.5, 7.5);
                flap.lineTo(15.5, 7.5);
                flap.lineTo(13.5, 13.5);
                flap.lineTo(1.5, 13.5);
                flap.closeSubpath();
                p.drawPath(flap);
            });
        case ToolButton::Exit:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(100, 60, 30), 1));
                p.setBrush(QColor(180, 120, 70));
                p.drawRect(QRectF(2.5, 1.5, 7, 13));
                p.setBrush(QColor(240, 220, 90));
                p.drawEllipse(QRectF(7, 7.5, 1.5, 1.5));
                p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
                // The shaft and both strokes of the arrowhead meet at (15, 8), pointing away from
                // the door.
                p.drawLine(QPointF(10.5, 8), QPointF(15, 8));
                p.drawLine(QPointF(13, 6), QPointF(15, 8));
                p.drawLine(QPointF(13, 10), QPointF(15, 8));
            });
    }
    return {};
}

// Works like makeTool for the list's icons; its values must match the array in roleIcon.
QIcon makeRole(IconRole r) {
    switch (r) {
        case IconRole::Row:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(40, 90, 160), 1));
                p.setBrush(QColor(120, 170, 230));
                p.drawRoundedRect(QRectF(2.5, 3.5, 11, 9), 2, 2);
                p.setBrush(Qt::white);
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRectF(5, 6, 3, 3));
            });
        case IconRole::PageLink:
            return drawn([](QPainter& p) { globe(p, QColor(90, 160, 230), QColor(110, 190, 90)); });
        case IconRole::SearchLink:
            return drawn([](QPainter& p) { magnifier(p, QColor(250, 230, 140)); });
        case IconRole::Jpg:
            return drawn([](QPainter& p) { lettered(p, QColor(200, 60, 50), "JPG"); });
        case IconRole::Gif:
            return drawn([](QPainter& p) { lettered(p, QColor(60, 140, 60), "GIF"); });
        case IconRole::Picture:
            return drawn([](QPainter& p) {
                page(p, Qt::white);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(110, 170, 230));
                // Sky, hill and sun are painted back to front. The sky stays inside the sheet's
                // outline and starts below the folded corner, and the hill's base at 14 meets its
                // lower edge.
                p.drawRect(QRectF(4, 6, 9, 8));
                p.setBrush(QColor(70, 150, 60));
                QPainterPath hill;
                hill.moveTo(4, 14);
                hill.lineTo(7.5, 9);
                hill.lineTo(10, 12);
                hill.lineTo(11.5, 10.5);
                hill.lineTo(13, 14);
                hill.closeSubpath();
                p.drawPath(hill);
                p.setBrush(QColor(250, 210, 60));
                p.drawEllipse(QRectF(10, 6.5, 2.5, 2.5));
            });
    }
    return {};
}

}  // namespace

// Kept for the life of the process: pixmaps must not outlive the application
// object in a static destructor.
const QIcon& toolIcon(ToolButton button) {
    // The first call draws all seven icons. The enum value is the array index, so the ToolButton
    // values must run from 0 to 6.
    static const auto* icons = [] {
        auto* a = new std::array<QIcon, 7>;
        for (int i = 0; i < 7; ++i) (*a)[i] = makeTool(static_cast<ToolButton>(i));
        return a;
    }();
    return (*icons)[static_cast<int>(button)];
}

const QIcon& stopIcon() {
    // Drawn separately because this icon is not looked up by an enum value.
    static const auto* icon = new QIcon(drawn([](QPainter& p) {
        p.setPen(QPen(QColor(140, 20, 20), 1));
        p.setBrush(QColor(210, 45, 35));
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
    }));
    return *icon;
}

const QIcon& roleIcon(IconRole role) {
    // Same scheme as toolIcon, with IconRole values from 0 to 5; the index is not checked.
    static const auto* icons = [] {
        auto* a = new std::array<QIcon, 6>;
        for (int i = 0; i < 6; ++i) (*a)[i] = makeRole(static_cast<IconRole>(i));
        return a;
    }();
    return (*icons)[static_cast<int>(role)];
}

}  // namespace pictorva
