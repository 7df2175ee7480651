/*
 * Gives a default-built display description and never a reason against one.
 */
#include "services/platform/display.h"

TDisplaySystem RealDisplaySystem() { return {}; }

QString WhyNoDisplay(const TDisplayChoice&, const TDisplaySystem&) { return QString(); }
