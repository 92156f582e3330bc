/*
 * Repositions child widgets when their parent is resized. anchorChild measures the margins once
 * and stores them in an Anchorer on the parent, whose event filter recomputes the geometry from
 * them at each resize.
 */
#include "window/anchor.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace pictorva {
namespace {

// Margins and size as measured by anchorChild, which fills the fields by position, so their order
// matters.
struct Anchoring {
    QPointer<QWidget> child;  // a child may go before its parent
    int left, top, right, bottom;
    int width, height;
    bool toLeft, toTop, toRight, toBottom;
};

// One per parent, owned by it, so the records go with the parent.
class Anchorer : public QObject {
  public:
    explicit Anchorer(QWidget* parent) : QObject(parent) {
        // The lookup in anchorChild relies on this name: without Q_OBJECT, the type does not tell
        // this object from other children.
        setObjectName("anchorer");
        parent->installEventFilter(this);
    }

    // Anchoring a child again replaces its record, so two sets of margins never compete.
    void add(const Anchoring& a) {
        for (auto& r : records_) {
            if (r.child == a.child) {
                r = a;
                return;
            }
        }
        records_.push_back(a);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply(static_cast<QWidget*>(watched));
        // Returning false lets the parent handle its own resize as well.
        return false;
    }

  private:
    void apply(QWidget* parent) {
        const int w = parent->width();
        const int h = parent->height();
        for (auto& r : records_) {
            if (!r.child) continue;
            QRect g = r.child->geometry();
            int x = g.x(), y = g.y(), cw = g.width(), ch = g.height();
            // With both edges the child stretches: margins 1 and 10 in a parent 900 wide give 889.
            // With the right edge alone it moves at its recorded width.
            if (r.toRight && r.toLeft) {
                cw = w - r.left - r.right;
            } else if (r.toRight) {
                x = w - r.width - r.right;
            }
            if (r.toTop && r.toBottom) {
                ch = h - r.top - r.bottom;
            } else if (!r.toTop) {
                y = h - r.height - r.bottom;
            }
            // A parent smaller than the margins gives size 0; the stored margins bring the size
            // back when it grows.
            r.child->setGeometry(x, y, std::max(cw, 0), std::max(ch, 0));
            r.child->update();
        }
    }

    std::vector<Anchoring> records_;
};

}  // namespace

// Call this once child and parent have their intended sizes, since the margins are taken at that
// moment. A child without a parent is left alone.
void anchorChild(QWidget* child, bool left, bool top, bool right, bool bottom) {
    QWidget* parent = child->parentWidget();
    if (!parent) return;
    auto* anchorer = parent->findChild<Anchorer*>("anchorer", Qt::FindDirectChildrenOnly);
    if (!anchorer) anchorer = new Anchorer(parent);
    const QRect g = child->geometry();
    // Qt's child geometry is already relative to the parent's client area.
    anchorer->add({child, g.x(), g.y(), parent->width() - g.x() - g.width(),
                   parent->height() - g.y() - g.height(), g.width(), g.height(), left, top, right,
                   bottom});
}

}  // namespace pictorva
