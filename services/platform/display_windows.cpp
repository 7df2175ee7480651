#include "services/platform/display.h"

QString WhyNoDisplay(const TDisplayChoice&) { return QString(); }
