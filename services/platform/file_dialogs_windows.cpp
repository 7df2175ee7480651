/*
 * Does nothing, so the dialog keeps the options its caller set.
 */
#include "services/platform/file_dialogs.h"

void PrepareSaveDialog(QFileDialog&) {}
