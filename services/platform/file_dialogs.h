#pragma once

class QFileDialog;

// Readies a save dialog of the program's before it opens. On Linux it is
// Qt's own dialog, whose file list writes dates and sizes the way the
// environment's locale does (English under LANG=C): they are written the
// Chinese way, as the rest of the dialog speaks. On Windows the system's own
// dialog is used as it is.
void PrepareSaveDialog(QFileDialog& dialog);
