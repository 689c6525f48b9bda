#pragma once
// Text that comes from outside (a server's answer, a page's console) on its way into a log line or an
// alert: its control characters escaped, so that it cannot start lines that look like the program's
// own, and cut to a bound, so that it cannot fill the log.
#include <QString>

namespace velbrin {

// Line feeds, carriage returns and tabs as \n, \r, \t; other control characters (C0, DEL, C1) and the
// two Unicode line separators as \uXXXX; the result holds at most maxChars characters.
QString OutsideText(const QString& text, qsizetype maxChars);

}  // namespace velbrin
