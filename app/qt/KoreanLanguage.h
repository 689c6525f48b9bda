#pragma once
// The program speaks Korean: Qt's own texts (file dialogs, standard buttons, context menus) from Qt's
// Korean translations, and the embedded browser's language (its error pages, navigator.language).

namespace velbrin {

// The browser's Accept-Language.
inline constexpr const char* kBrowserLanguages = "ko-KR,ko;q=0.9";

// Makes Korean the default locale and installs Qt's Korean translations (qtbase, qtwebengine) found in
// Qt's translations folder, and the texts of Qt's file icon provider (a folder's type in the file
// dialogs) that Qt's catalog may lack. Call once the application object exists and before the browser engine
// starts (it reads the locale when it starts). False when a translation file is missing: Qt's texts
// then stay English.
bool UseKoreanLanguage();

}  // namespace velbrin
