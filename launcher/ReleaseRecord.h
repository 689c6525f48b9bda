#pragma once
// What the launcher remembers of releases apart from the signature kept beside the program: the highest
// version it installed and verified, and when it last installed or confirmed the current release. A
// missing or damaged signature file lowers nothing, and an answer that keeps users on an old release
// (a repeated version, a download that never arrives) shows as a record that grows old.
#include <QDateTime>
#include <QString>
#include <optional>

namespace velbrin::launcher {

inline constexpr char kReleaseRecordName[] = "Velbrin_launcher.release";
// No release older than this is ever installed, whatever the record says (it may be gone): the version
// the launcher was built with.
QString BuiltInReleaseFloor();

struct ReleaseRecord {
    QString highest;        // the highest version installed and verified ("" when none)
    QDateTime confirmedAt;  // last install or signed confirmation of the current release (UTC)
};

QString ReleaseRecordPath(const QString& folder);
// The record in the folder; empty members when there is none or it cannot be read.
ReleaseRecord ReadReleaseRecord(const QString& folder);
// A verified release was installed: when newer than the highest, it becomes the highest, confirmed now
// (the same release installed again changes nothing).
bool RecordInstalled(const QString& folder, const QString& version, const QDateTime& now);
// A signed statement named the installed release as the current one: confirmed now.
bool RecordConfirmed(const QString& folder, const QDateTime& now);

}  // namespace velbrin::launcher
