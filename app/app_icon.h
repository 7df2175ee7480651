#pragma once

#include <QIcon>

// The program's icon (the bobbin on green) in the sizes a task bar, a window
// manager or Alt+Tab ask for, drawn at build time from
// resources/icons/qinghe.svg, so no SVG support is needed at run time.
QIcon AppIcon();

// A button's picture, drawn the same way from resources/icons/<name>.svg:
// "printer" (打印) and "pdf" (导出PDF).
QIcon ButtonIcon(const QString& name);
