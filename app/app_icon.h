#pragma once

#include <QIcon>

// The program's icon (the bobbin on green) in the sizes a task bar, a window
// manager or Alt+Tab ask for, drawn at build time from
// resources/icons/qinghe.svg, so no SVG support is needed at run time.
QIcon AppIcon();
