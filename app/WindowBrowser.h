#pragma once
// What the window asks of its embedded browser. The browser adapter implements it; until one is
// attached the window has no browser and these duties are skipped.
#include <QString>

namespace velbrin {

class WindowBrowser {
  public:
    virtual ~WindowBrowser() = default;
    // Creates the browser in its host panel; false while the engine refuses (the window retries).
    virtual bool CreateBrowser() = 0;
    virtual void LoadUrl(const QString& url) = 0;
};

}  // namespace velbrin
