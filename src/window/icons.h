// The program's 16 x 16 icons, drawn at run time.
#pragma once

#include <QIcon>

#include "app/reporter.h"

namespace pictorva {

// Both need a QGuiApplication; the pictures are made once and shared.
const QIcon& toolIcon(ToolButton button);
const QIcon& roleIcon(IconRole role);
// The stop command's, beside pause and continue.
const QIcon& stopIcon();

}  // namespace pictorva
