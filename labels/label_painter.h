#pragma once

#include "labels/draw_surface.h"
#include "labels/geometry.h"
#include "labels/label_entries.h"

#include <QString>

// Draws one inner label into one cell: up to four lines sharing the inner
// height by weight (header 25, batch 25, nylon 20, date and position 20) and
// the rotated quality mark in a strip of one tenth at the right. Every size is
// a fraction of the cell, so the same call serves the preview (pixels) and a
// printed page (printer dots). A position index beyond the list draws nothing.
void DrawLabel(TDrawSurface& canvas, const TRect& cell, int positionIndex,
               const TLabelEntries& entries);

// Sets the canvas font's height to `height`, or smaller so `text` fits
// `maxWidth`; never larger. Face and style are set by the caller. A height or
// width of 0 or less leaves the font alone.
void FitFontHeight(TDrawSurface& canvas, int height, int maxWidth, const QString& text);

// " S捻", " Z捻" or "无捻" for the batch line of the given position.
QString TwistSuffix(const TLabelEntries& entries, int positionIndex);
