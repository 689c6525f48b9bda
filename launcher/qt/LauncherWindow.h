#pragma once
// The launcher's window: a fixed banner with the title and the progress bar; the log box lies below
// the visible area. It shows the model and runs the update once it is on screen, then closes.
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace velbrin::launcher {

class TForm1;

class LauncherWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 521;
    static constexpr int ClientHeight = 135;

    explicit LauncherWindow(TForm1& form, QWidget* parent = nullptr);
    ~LauncherWindow() override;

    QProgressBar* progressBar() const { return bar_; }
    QLabel* title() const { return title_; }
    QPlainTextEdit* memo() const { return memo_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void showProgress();

    TForm1& form_;
    QPixmap banner_;
    QLabel* title_;
    QProgressBar* bar_;
    QPlainTextEdit* memo_;
    bool started_ = false;
    bool running_ = false;
    QElapsedTimer sincePaint_;  // since the events last ran during the update
};

}  // namespace velbrin::launcher
