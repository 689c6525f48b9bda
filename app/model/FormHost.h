#pragma once
// What the window model asks of whoever shows it: message boxes, the general error report, and opening
// an address in the system's web browser. The Qt view provides it; tests provide their own.
#include <QString>
#include <QStringList>

namespace velbrin {

class HistoryWriter;

// The keyword whose rank and bid history the window shows, and where that history is.
struct HistoryChoice {
    QString keywordId, keyword, groupId, account;
    int targetRank = 0;
    QString databasePath;
    HistoryWriter* live = nullptr;                // tells of new rows; null: none are written
    int windowStartHour = 0, windowEndHour = 23;  // the bidding hours (both whole hours bid), shaded
};

class FormHost {
  public:
    virtual ~FormHost() = default;
    virtual void ShowMessage(const QString& text) = 0;
    // A question with the buttons Yes and Cancel; true for Yes.
    virtual bool AskYesCancel(const QString& text) = 0;
    enum class Answer { Yes, No, Cancel };
    // A question with the buttons Yes, No and Cancel (Escape: Cancel). Without its own boxes a host
    // asks Yes/Cancel.
    virtual Answer AskYesNoCancel(const QString& text) {
        return AskYesCancel(text) ? Answer::Yes : Answer::Cancel;
    }
    // The general error report: an error that escaped a handler; the program keeps running.
    virtual void ReportError(const QString& message) = 0;
    virtual void OpenUrl(const QString& url) = 0;
    // Starts a program with an argument list (no shell) and does not wait for it; false when it could
    // not be started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments);
    // Opens the history of a keyword; without a window there is nothing to show.
    virtual void ShowHistory(const HistoryChoice& /*choice*/) {}
};

// Without a window: messages and errors go to standard error, questions are answered Yes, and no
// address is opened.
class ConsoleHost : public FormHost {
  public:
    void ShowMessage(const QString& text) override;
    bool AskYesCancel(const QString& text) override;
    void ReportError(const QString& message) override;
    void OpenUrl(const QString& url) override;
};

}  // namespace velbrin
