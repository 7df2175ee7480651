/*
 * Builds multi-size icons from PNG files in the Qt resources, one per side length, so Qt can
 * choose a close size instead of scaling one picture.
 */
#include "app/app_icon.h"

namespace {
QIcon IconOfSizes(const QString& name, std::initializer_list<int> sides) {
  QIcon icon;
  for (int side : sides)
    icon.addFile(QStringLiteral(":/qinghe/icons/%1-%2.png").arg(name).arg(side), QSize(side, side));
  return icon;
}
}  // namespace

QIcon AppIcon() { return IconOfSizes(QStringLiteral("qinghe"), {16, 24, 32, 48, 64, 128, 256}); }

QIcon ButtonIcon(const QString& name) { return IconOfSizes(name, {16, 24, 32, 48}); }
