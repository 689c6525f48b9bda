/*
 * Decides which navigation targets are cancelled so sign-ins stay in one browser: new tabs, popups
 * and windows.
 */
#include "session/Browser.h"

namespace velbrin {

bool CancelsNewWindow(WindowOpenDisposition disposition) {
    switch (disposition) {
        case WindowOpenDisposition::NewForegroundTab:
        case WindowOpenDisposition::NewBackgroundTab:
        case WindowOpenDisposition::NewPopup:
        case WindowOpenDisposition::NewWindow:
            return true;
        default:
            return false;
    }
}

}  // namespace velbrin
