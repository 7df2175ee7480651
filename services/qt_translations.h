#pragma once

// Loads Qt's own Chinese texts (standard buttons 确定 / 取消, the file and
// printer dialogs) into the application, whatever the system's language:
// the operators read Chinese. False when no translation file was found (the
// dialogs then stay in English). Needs the application object.
bool InstallQtTranslations();
