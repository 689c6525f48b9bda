#include "launcher/qt/LauncherWindow.h"

#include "launcher/TForm1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace velbrin::launcher {

namespace {

constexpr int RepaintEveryMs = 30;

// The banner: deep blue fading to a lighter blue, with soft light bands.
QPixmap MakeBanner(int width, int height) {
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(0x0b, 0x2a, 0x6f));
    sky.setColorAt(1, QColor(0x1e, 0x6f, 0xd9));
    p.fillRect(pixmap.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 255, 255, 18 + i * 6));
        p.drawEllipse(QPointF(width * (0.72 + 0.1 * i), height * (1.1 - 0.15 * i)), width * 0.35,
                      height * 0.6);
    }
    return pixmap;
}

}  // namespace

LauncherWindow::LauncherWindow(TForm1& form, QWidget* parent)
    : QWidget(parent), form_(form), banner_(MakeBanner(ClientWidth, ClientHeight)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setFixedSize(ClientWidth, ClientHeight);

    title_ = new QLabel(QString::fromUtf8(kWindowTitle), this);
    title_->setObjectName(QStringLiteral("Title"));
    QFont font;
    font.setFamilies(
        {QStringLiteral("맑은 고딕"), QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR")});
    font.setPixelSize(29);
    font.setBold(true);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setGeometry(0, 18, ClientWidth, 44);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar1"));
    bar_->setGeometry(63, 75, 377, 32);
    bar_->setTextVisible(false);
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: #1747a6; border: 1px solid #ffffff; }"
                       "QProgressBar::chunk { background: #ffffff; }"));

    // Below the client area: the user sees the banner and the bar only.
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    memo_->setGeometry(8, ClientHeight + 8, ClientWidth - 16, 120);
    for (const QString& line : form_.Memo1.lines()) memo_->appendPlainText(line);
    connect(&form_.Memo1, &LogView::lineAppended, memo_, &QPlainTextEdit::appendPlainText);
    connect(&form_.Memo1, &LogView::cleared, memo_, &QPlainTextEdit::clear);

    connect(&form_, &TForm1::progressChanged, this, &LauncherWindow::showProgress);
    showProgress();
    // While a transfer waits for bytes the window still answers, a click on close included.
    form_.setIdle([this] {
        if (sincePaint_.isValid() && sincePaint_.elapsed() < RepaintEveryMs) return;
        sincePaint_.start();
        QCoreApplication::processEvents();
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));
}

LauncherWindow::~LauncherWindow() {
    form_.setIdle({});
}

void LauncherWindow::showProgress() {
    const ProgressState p = form_.ProgressBar1();
    const int maximum = static_cast<int>(std::clamp<qint64>(p.maximum, 0, INT_MAX));
    bar_->setRange(0, maximum);
    bar_->setValue(maximum > 0 ? static_cast<int>(std::clamp<qint64>(p.position, 0, maximum)) : 0);
    if (!running_) return;
    // The update runs on this thread: let the window paint while it does, without user input.
    if (sincePaint_.isValid() && sincePaint_.elapsed() < RepaintEveryMs) return;
    sincePaint_.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LauncherWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    QTimer::singleShot(0, this, [this] {
        running_ = true;
        form_.FormShow();
        running_ = false;
        close();
    });
}

void LauncherWindow::closeEvent(QCloseEvent* event) {
    // Closing during the update ends its transfer (a replacement already under way completes, so the
    // program and its signature stay a pair); the window closes itself when the update has ended.
    if (running_) {
        form_.cancel();
        event->ignore();
    } else {
        QWidget::closeEvent(event);
    }
}

void LauncherWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, banner_);
}

}  // namespace velbrin::launcher
