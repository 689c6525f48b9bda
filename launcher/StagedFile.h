#pragma once
// A download's file before it replaces the program: created exclusively beside the target (so it is
// no file someone placed there), removed unless committed, and renamed over the target in one step.
#include <QFile>
#include <QString>

namespace velbrin::launcher {

class StagedFile {
  public:
    explicit StagedFile(QString target) : target_(std::move(target)) {}
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the new file under a fresh name in the target's folder; false with the reason.
    bool open(QString* error);
    QFile& file() { return file_; }
    QString path() const { return file_.fileName(); }
    // Writes it to disk and makes it executable; false with the reason (a full disk named as such).
    bool prepare(QString* error);
    // Renames it over the target in one step; false with the reason (the target is then untouched).
    bool replaceTarget(QString* error);
    // prepare, then replaceTarget.
    bool commit(QString* error) { return prepare(error) && replaceTarget(error); }

    // Removes staged files of the target left by a launcher that was ended mid-download. Only files
    // untouched for an hour: a running download writes all the time, and stalls end it much sooner.
    static void RemoveAbandoned(const QString& target);

  private:
    QString target_;
    QFile file_;
    bool committed_ = false;
};

}  // namespace velbrin::launcher
