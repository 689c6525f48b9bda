#pragma once
// Model of one log view: the lines it shows, cleared whole once it holds more than 3000.
// Lives on the UI thread; lines from other threads arrive as queued calls.
#include <QObject>
#include <QStringList>

namespace velbrin {

class LogView : public QObject {
    Q_OBJECT
  public:
    static constexpr int MaxLines = 3000;
    explicit LogView(QObject* parent = nullptr) : QObject(parent) {}

    const QStringList& lines() const { return lines_; }
    QString text() const { return lines_.join(QLatin1Char('\n')); }
    void append(const QString& line);
    void clear();

  Q_SIGNALS:
    void lineAppended(const QString& line);
    void cleared();

  private:
    QStringList lines_;
};

}  // namespace velbrin
