// Layout anchoring: a child keeps its distances to the chosen edges of its
// parent's client area when the parent is resized.
#pragma once

class QWidget;

namespace pictorva {

// Records the child's current margins and size; the parent (watched once,
// through an event filter) moves the child on every resize.
void anchorChild(QWidget* child, bool left, bool top, bool right, bool bottom);

}  // namespace pictorva
