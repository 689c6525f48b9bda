/*
 * Finds where a keyword's bid limits differ between an account's option files. find takes the
 * lock, refreshes the cache of the account's files, then walks them in file-name order: it skips
 * the row's own file and returns the first whose limits for the keyword differ from the row's.
 * refresh lists the folder at most once per kLookAgain for the same account. It keeps a cached
 * file's parsed limits while its modification time and size are unchanged and rereads the others;
 * a change of account drops the whole cache. FileCaption names a file by the label or group whose
 * key part matches it.
 */
#include "app/model/OtherOptionLimits.h"

#include "api/RecordLists.h"
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/FileWrite.h"
#include "favorites/LabelRecords.h"

#include <QDir>
#include <QFileInfo>

namespace velbrin {

namespace {

// Within this interval a repeated find for the same account reuses the cache without listing the
// folder.
constexpr std::chrono::seconds kLookAgain{1};

// The option file of `part` (its key in the file name) as the user knows it: the label or group it
// belongs to, else the file's name.
QString FileCaption(const QString& part, const QString& fileName) {
    // Labels are checked before groups, so a key part that matches both is captioned as a
    // favorite.
    for (const TMyRecord& label : *LabelList.snapshot())
        if (OptionFileNamePart(label.nccLabelId) == part)
            return QStringLiteral("즐겨찾기 [%1]").arg(label.name);
    for (const TAdgroupData& group : *AdgroupDataArray.snapshot())
        if (OptionFileNamePart(group.nccAdgroupId) == part)
            return QStringLiteral("그룹 [%1]").arg(group.name);
    return fileName;
}

}  // namespace

QString LimitsElsewhereText(const LimitsElsewhere& other) {
    return QStringLiteral("다른 옵션 파일 %1: 최대 %2 / 최소 %3").arg(other.file, other.maxBid, other.minBid);
}

void OtherOptionLimits::refresh(const QString& accountId) const {
    const auto now = std::chrono::steady_clock::now();
    if (accountId == account_ && now - looked_ < kLookAgain) return;
    // The cache is dropped on an account change, so the time-and-size check never matches another
    // account's file.
    if (accountId != account_) files_.clear();
    account_ = accountId;
    looked_ = now;
    const QString prefix = OptionFileNamePart(accountId) + u'_';
    const QFileInfoList found =
        QDir(OptionFolder(dataFolder_))
            .entryInfoList({prefix + QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    std::map<QString, File> files;
    for (const QFileInfo& info : found) {
        // completeBaseName drops ".txt" and mid drops the account prefix, leaving the key part the
        // map is keyed by.
        const QString part = info.completeBaseName().mid(prefix.size());
        auto known = files_.find(part);
        if (known != files_.end() && known->second.modified == info.lastModified() &&
            known->second.size == info.size()) {
            files.emplace(part, std::move(known->second));
            continue;
        }
        // An unreadable file is still cached, with no limits, so it is not read again until its
        // time or size changes.
        File file{info.lastModified(), info.size(), {}};
        bool readable = false;
        const QString text = ReadTextFile(info.filePath(), &readable);
        if (readable) {
            const QHash<QString, KeywordLimits> limits = OptionFileLimits(text);
            for (auto it = limits.begin(); it != limits.end(); ++it)
                file.limits.insert(it.key(), {it->maxBid, it->minBid});
        }
        files.emplace(part, std::move(file));
    }
    // Files no longer in the folder drop out here, since the new map holds only those just found.
    files_ = std::move(files);
}

std::optional<LimitsElsewhere> OtherOptionLimits::find(const QString& accountId, const QString& ownKey,
                                                       const QString& keywordId, const QString& maxBid,
                                                       const QString& minBid) const {
    // With no folder, account or keyword there is nothing to look up, and neither the lock nor the
    // folder is touched.
    if (dataFolder_.isEmpty() || accountId.isEmpty() || keywordId.isEmpty()) return std::nullopt;
    std::lock_guard guard(lock_);
    refresh(accountId);
    const QString own = OptionFileNamePart(ownKey);
    for (const auto& [part, file] : files_) {
        if (part == own) continue;
        // Keys and limits are compared as trimmed text, not as numbers: " 70" matches "70", but
        // "070" counts as different.
        const auto limits = file.limits.constFind(keywordId.trimmed());
        if (limits == file.limits.constEnd()) continue;
        if (limits->first == maxBid.trimmed() && limits->second == minBid.trimmed()) continue;
        // The rebuilt file name is the caption used when no label or group matches the key part.
        const QString name = OptionFileNamePart(accountId) + u'_' + part + QStringLiteral(".txt");
        return LimitsElsewhere{FileCaption(part, name), limits->first, limits->second};
    }
    return std::nullopt;
}

}  // namespace velbrin
