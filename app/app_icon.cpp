#include "app/app_icon.h"

QIcon AppIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/qinghe/icons/qinghe-%1.png").arg(side), QSize(side, side));
  return icon;
}
