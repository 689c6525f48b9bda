/*
 * Keeps the release record as an INI file in the launcher's folder through QSettings, under two
 * keys of a "Release" group. Reading drops values that do not parse, so a missing or damaged file
 * gives empty members. Each writer first reads the current record, changes one or both members,
 * and then has Save write both keys again.
 */
#include "launcher/ReleaseRecord.h"

#include <QDir>
#include <QSettings>
#include <QVersionNumber>

namespace velbrin::launcher {

namespace {

const QString kHighest = QStringLiteral("Release/Highest");
const QString kConfirmedAt = QStringLiteral("Release/ConfirmedAt");

bool Save(const QString& folder, const ReleaseRecord& record) {
    QSettings file(ReleaseRecordPath(folder), QSettings::IniFormat);  // written whole, then renamed
    file.setValue(kHighest, record.highest);
    // The time is stored as ISO text in UTC, so that ReadReleaseRecord's Qt::ISODate parse gets it
    // back with its zone.
    file.setValue(kConfirmedAt, record.confirmedAt.toUTC().toString(Qt::ISODate));
    file.sync();
    // The result is false when sync could not write the file.
    return file.status() == QSettings::NoError;
}

}  // namespace

QString BuiltInReleaseFloor() {
    return QStringLiteral(VELBRIN_RELEASE_FLOOR);
}

QString ReleaseRecordPath(const QString& folder) {
    return QDir(folder).filePath(QString::fromLatin1(kReleaseRecordName));
}

ReleaseRecord ReadReleaseRecord(const QString& folder) {
    const QSettings file(ReleaseRecordPath(folder), QSettings::IniFormat);
    ReleaseRecord record;
    record.highest = file.value(kHighest).toString();
    // A text with no leading number, such as "abc", parses to a null version and counts as no
    // record.
    if (QVersionNumber::fromString(record.highest).isNull()) record.highest.clear();
    // A missing or unparsable value gives an invalid QDateTime, which the callers treat as never
    // confirmed.
    record.confirmedAt = QDateTime::fromString(file.value(kConfirmedAt).toString(), Qt::ISODate);
    return record;
}

bool RecordInstalled(const QString& folder, const QString& version, const QDateTime& now) {
    ReleaseRecord record = ReadReleaseRecord(folder);
    // The same release installed again says nothing of whether it is still the current one.
    if (!record.highest.isEmpty() &&
        QVersionNumber::fromString(version) <= QVersionNumber::fromString(record.highest))
        return true;
    record.highest = version;
    record.confirmedAt = now;
    return Save(folder, record);
}

bool RecordConfirmed(const QString& folder, const QDateTime& now) {
    ReleaseRecord record = ReadReleaseRecord(folder);
    // `highest` is written back as it was read, and only the time moves.
    record.confirmedAt = now;
    return Save(folder, record);
}

}  // namespace velbrin::launcher
