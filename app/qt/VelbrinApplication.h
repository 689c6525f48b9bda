#pragma once
// The application object: an error escaping any event handler is reported and the program goes on.
#include <QApplication>
#include <functional>

namespace velbrin {

class VelbrinApplication : public QApplication {
  public:
    VelbrinApplication(int& argc, char** argv);
    void setErrorReport(std::function<void(const QString&)> report) { report_ = std::move(report); }
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    std::function<void(const QString&)> report_;
};

}  // namespace velbrin
