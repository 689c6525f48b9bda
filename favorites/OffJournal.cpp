/*
 * Keeps, per account, a JSON file of the keywords the program switched off, as an object with
 * "account" and a "keywords" array whose members are all strings. Every change goes through
 * update, which holds the in-process mutex and a lock file beside the journal while it reads the
 * file, applies a lambda and writes the whole list back; add, remove, noteOff and noteOwnEdit are
 * such lambdas. ChooseOursToSwitchOn reads each ad group once from the ad centre and splits the
 * listed rows into ones to switch on, ones kept for later and ones dropped. ResumeJournal runs it
 * on the signed-in customer's entries, switches the chosen ones on and removes what the answers
 * confirm.
 */
#include "favorites/OffJournal.h"

#include "api/FailedAnswer.h"
#include "api/JsonMembers.h"
#include "api/Retrieval.h"
#include "bidding/LogFormat.h"
#include "bidding/OptionFilePath.h"
#include "common/Alerts.h"
#include "common/FileWrite.h"
#include "common/Log.h"
#include "common/OwnEdits.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "favorites/LabelRecords.h"

#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace velbrin {

namespace {

using nlohmann::json;

constexpr int kLockWaitMs = 10000;   // another copy's read-change-write takes milliseconds
// QLockFile treats a lock file older than this as stale and may take it over.
constexpr int kStaleLockMs = 30000;  // a lock left by a killed copy

std::string Utf8(const QString& text) {
    return text.toStdString();
}
// A missing member or one that is not a string reads as empty, so a numeric "bidAmt" comes back as
// an empty text.
QString Text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Every member is written as a string; EntryOf reads the same names back, so the two must change
// together.
json EntryJson(const OffJournalEntry& e) {
    return {{"keywordId", Utf8(e.row.keywordId)}, {"keyword", Utf8(e.row.keyword)},
            {"adgroupId", Utf8(e.row.adgroupId)}, {"campaignId", Utf8(e.row.campaignId)},
            {"bidAmt", Utf8(e.row.bidAmt)},       {"customerId", Utf8(e.customerId)},
            {"offEditTm", Utf8(e.offEditTm)}};
}

OffJournalEntry EntryOf(const json& j) {
    return {{Text(j, "keywordId"), Text(j, "keyword"), Text(j, "adgroupId"), Text(j, "campaignId"),
             Text(j, "bidAmt")},
            Text(j, "customerId"),
            Text(j, "offEditTm")};
}

// Reads the file; false (entries untouched) when it exists but is no journal.
bool ReadEntries(const QString& path, std::vector<OffJournalEntry>& out) {
    // The output is emptied first, whatever the result; no path or no file counts as a journal
    // with no entries.
    out.clear();
    if (path.isEmpty() || !QFileInfo::exists(path)) return true;
    bool ok = false;
    const QString text = ReadTextFile(path, &ok);
    if (!ok) return false;
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    const json doc = json::parse(Utf8(text), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("keywords") || !doc["keywords"].is_array())
        return false;
    // Members that are not objects or lack a keywordId are skipped, so the next write through
    // update drops them from the file.
    for (const json& e : doc["keywords"])
        if (e.is_object() && !Text(e, "keywordId").isEmpty()) out.push_back(EntryOf(e));
    return true;
}

}  // namespace

// Without a folder or a login id, path_ stays empty and every read gives nothing and every write
// is skipped.
OffJournal::OffJournal(QString dataFolder, QString loginId) : loginId_(std::move(loginId)) {
    // The login id comes from the account list: encoded, it names one file of the data folder.
    if (!dataFolder.isEmpty() && !loginId_.isEmpty())
        path_ = dataFolder + QLatin1Char('/') + OptionFileNamePart(loginId_) +
                QStringLiteral("_bzOffKeywords.json");
}

std::vector<OffJournalEntry> OffJournal::entries(LogChannel logMode) const {
    // lock_ is not recursive: update takes it and then calls ReadEntries and write directly, so
    // update must never call entries.
    std::lock_guard guard(lock_);
    std::vector<OffJournalEntry> out;
    if (!ReadEntries(path_, out))
        logw(QStringLiteral("BZ 꺼진 키워드 기록 파일을 읽을 수 없음: ") + path_, logMode);
    else if (!path_.isEmpty())
        RunCounts::instance().journalSize(loginId_, static_cast<int>(out.size()));
    return out;
}

// Takes no lock itself; it is called from update, which already holds the mutex and the lock file.
void OffJournal::write(const std::vector<OffJournalEntry>& entries) const {
    if (path_.isEmpty()) return;
    json list = json::array();
    for (const OffJournalEntry& e : entries) list.push_back(EntryJson(e));
    const json doc = {{"account", Utf8(loginId_)}, {"keywords", list}};
    WriteFileAtomically(path_, QByteArray::fromStdString(doc.dump(1)));
    RunCounts::instance().journalSize(loginId_, static_cast<int>(entries.size()));
}

QStringList OffJournal::keywordIds(LogChannel logMode) const {
    QStringList ids;
    for (const OffJournalEntry& e : entries(logMode)) ids << e.row.keywordId;
    return ids;
}

bool OffJournal::update(const std::function<void(std::vector<OffJournalEntry>&)>& change,
                        LogChannel logMode) {
    std::lock_guard guard(lock_);
    // No path returns true, so add succeeds and the OFF goes ahead without anything kept on disk.
    if (path_.isEmpty()) return true;
    // Another copy of the program on this data folder may be between its read and its write.
    QLockFile fileLock(path_ + QStringLiteral(".lock"));
    fileLock.setStaleLockTime(kStaleLockMs);
    if (!fileLock.tryLock(kLockWaitMs)) {
        logw(QStringLiteral("BZ 꺼진 키워드 기록 파일 잠금 실패: ") + path_, logMode);
        return false;
    }
    std::vector<OffJournalEntry> all;
    if (!ReadEntries(path_, all)) {
        // Rewriting a file that cannot be read would lose what it lists.
        logw(QStringLiteral("BZ 꺼진 키워드 기록 파일을 읽을 수 없음: ") + path_, logMode);
        return false;
    }
    // The change works on the list just read under the lock, so entries another copy added since
    // this one's last read are kept.
    change(all);
    write(all);
    return true;
}

void OffJournal::add(const std::vector<SwitchRow>& rows, const QString& customerId, LogChannel logMode) {
    const bool written = update(
        [&](std::vector<OffJournalEntry>& all) {
            // Seeded with the listed ids, so a row already listed or repeated within rows is added
            // once: rows {A, B, A} with A listed append only B.
            std::set<QString> listed;
            for (const OffJournalEntry& e : all) listed.insert(e.row.keywordId);
            for (const SwitchRow& row : rows)
                if (listed.insert(row.keywordId).second) all.push_back({row, customerId, {}});
        },
        logMode);
    // A false update, meaning the lock or the read failed, must stop the caller from switching
    // anything off.
    if (!written) throw FileError("The journal of switched-off keywords cannot be read or locked");
}

void OffJournal::remove(const std::vector<SwitchRow>& rows, LogChannel logMode) {
    if (rows.empty()) return;
    std::set<QString> gone;
    for (const SwitchRow& row : rows) gone.insert(row.keywordId);
    try {
        // A false result from update is not checked here; only FileError is caught.
        update(
            [&](std::vector<OffJournalEntry>& all) {
                std::erase_if(all, [&](const OffJournalEntry& e) { return gone.count(e.row.keywordId) > 0; });
            },
            logMode);
    } catch (const FileError& e) {
        // The entries stay: at worst a keyword already on is switched on once more.
        logw(QStringLiteral("BZ 꺼진 키워드 기록 저장 오류: ") + QString::fromUtf8(e.what()), logMode);
    }
}

// Ids that are not listed are ignored; a listed entry's earlier offEditTm is overwritten.
void OffJournal::noteOff(const std::map<QString, QString>& editTm, LogChannel logMode) {
    if (editTm.empty()) return;
    try {
        update(
            [&](std::vector<OffJournalEntry>& all) {
                for (OffJournalEntry& e : all)
                    if (const auto it = editTm.find(e.row.keywordId); it != editTm.end())
                        e.offEditTm = it->second;
            },
            logMode);
    } catch (const FileError& e) {
        // Without it the keyword is still switched on again: it is the program's own OFF.
        logw(QStringLiteral("BZ 꺼진 키워드 기록 저장 오류: ") + QString::fromUtf8(e.what()), logMode);
    }
}

namespace {

// The time of the program's OFF; invalid when the answer gave none (the keyword is then taken as ours).
QDateTime OffTime(const QString& editTm) {
    // Empty or unreadable text gives an invalid time, and the paused-elsewhere test then fails, so
    // the keyword is switched on as the program's own.
    if (editTm.isEmpty()) return {};
    try {
        return ParseIsoDateTime(editTm);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void OffJournal::noteOwnEdit(const QString& keywordId, const QDateTime& editTm, LogChannel logMode) {
    if (path_.isEmpty() || !editTm.isValid() || !QFileInfo::exists(path_)) return;
    // This unlocked read only spares the lock file for keywords that are not listed; the lambda
    // checks the id again under the lock.
    const std::vector<OffJournalEntry> listed = entries(logMode);
    if (std::none_of(listed.begin(), listed.end(),
                     [&](const OffJournalEntry& e) { return e.row.keywordId == keywordId; }))
        return;  // most bids: a keyword that is not off
    const QString text = editTm.toUTC().toString(Qt::ISODateWithMs);
    try {
        update(
            [&](std::vector<OffJournalEntry>& all) {
                // The time only moves forward and only from a valid OFF time: OFF 10:00 and a bid
                // at 10:05 give 10:05, while a bid at 09:59 or an empty offEditTm changes nothing.
                for (OffJournalEntry& e : all)
                    if (const QDateTime off = OffTime(e.offEditTm);
                        e.row.keywordId == keywordId && off.isValid() && editTm > off)
                        e.offEditTm = text;
            },
            logMode);
    } catch (const FileError& e) {
        logw(QStringLiteral("BZ 꺼진 키워드 기록 저장 오류: ") + QString::fromUtf8(e.what()), logMode);
    }
}

OursToSwitchOn ChooseOursToSwitchOn(OffJournal& journal, const std::vector<SwitchRow>& rows,
                                    LogChannel logMode) {
    OursToSwitchOn ours;
    if (rows.empty()) return ours;
    // A row missing from the journal gets an empty text from value(), hence an invalid OFF time.
    QHash<QString, QString> offEditTm;
    for (const OffJournalEntry& e : journal.entries(logMode)) offEditTm.insert(e.row.keywordId, e.offEditTm);
    // One read per ad group, as the ad centre holds it now.
    std::map<QString, std::optional<QHash<QString, TMyKeywordRecord>>> groups;
    for (const SwitchRow& row : rows) {
        // try_emplace creates an empty optional once per group, so later rows of the same group
        // skip the request; a failed or unreadable answer leaves it empty.
        auto [it, added] = groups.try_emplace(row.adgroupId);
        if (!added) continue;
        const QString answer = RetrievalGet(GroupKeywordsUrl(row.adgroupId));
        if (IsFailedAnswer(answer)) continue;
        try {
            QHash<QString, TMyKeywordRecord> listed;
            for (TMyKeywordRecord& k : ReadLabelKeywords(answer)) listed.insert(k.nccKeywordId, std::move(k));
            it->second = std::move(listed);
        } catch (const std::exception&) {
            // an answer that cannot be read tells nothing: the group stays unread
        }
    }
    std::vector<SwitchRow> done;  // leave the journal
    int othersPaused = 0;
    for (const SwitchRow& row : rows) {
        // Every row's group was added in the loop above, so this lookup never creates a new one.
        const auto& group = groups[row.adgroupId];
        if (!group) {
            ours.unread.push_back(row);
            logw(Fmt(u"BZ [%s] 키워드 상태 조회 실패 - 다음에 다시 ON", {row.keyword}), logMode);
            continue;
        }
        const auto now = group->find(row.keywordId);
        if (now == group->end()) {
            logw(Fmt(u"BZ [%s] 광고센터에 없는 키워드 - 꺼진 키워드 기록에서 삭제 [%s]",
                     {row.keyword, row.keywordId}),
                 logMode);
            done.push_back(row);
        } else if (!now->userLock) {
            logw(Fmt(u"BZ [%s] 이미 ON 상태 - 꺼진 키워드 기록에서 삭제", {row.keyword}), logMode);
            done.push_back(row);
        } else if (const QDateTime off = OffTime(offEditTm.value(row.keywordId));
                   off.isValid() && now->editTm.isValid() && now->editTm > off &&
                   now->editTm != LastOwnKeywordEdit(row.keywordId)) {
            // Changed since the OFF, and not by the program's own bid: another hand paused it.
            logw(Fmt(u"BZ [%s] 다른 곳에서 일시중지한 키워드 - ON 하지 않음, 꺼진 키워드 기록에서 삭제",
                     {row.keyword}),
                 logMode);
            done.push_back(row);
            ++othersPaused;
        } else {
            ours.rows.push_back(row);
        }
    }
    // An empty list returns at once without touching the file.
    journal.remove(done, logMode);
    if (othersPaused > 0)
        RaiseAlert(AlertKind::PausedElsewhere,
                   Fmt(u"BZ 가 끈 동안 다른 곳에서 일시중지한 키워드 [%d]개는 OFF 로 둡니다",
                       {QString::number(othersPaused)}));
    return ours;
}

JournalResume ResumeJournal(OffJournal& journal, LogChannel logMode, QDeadlineTimer deadline,
                            const QString& announce) {
    const SessionCredentials& store = SessionCredentials::instance();
    const QString customerId = store.CustomerId();
    JournalResume result;
    const std::vector<OffJournalEntry> listed = journal.entries(logMode);
    if (listed.empty()) return result;
    if (!announce.isEmpty()) logw(Fmt(announce, {QString::number(listed.size())}), logMode);
    std::vector<SwitchRow> session;
    for (const OffJournalEntry& e : listed) {
        // Entries of another customer, or any entry while no customer id is known or no one is
        // signed in, are only counted and stay listed.
        if (!customerId.isEmpty() && e.customerId == customerId && store.SignedIn())
            session.push_back(e.row);
        else
            ++result.remaining;
    }
    const OursToSwitchOn chosen = ChooseOursToSwitchOn(journal, session, logMode);
    result.remaining += static_cast<int>(chosen.unread.size());
    const std::vector<SwitchRow>& ours = chosen.rows;
    // Without a deadline in one go; with one, a keyword at a time so that the deadline is kept.
    std::vector<std::vector<SwitchRow>> batches;
    // Without a deadline one batch holds every row; with one, each keyword is its own batch, so
    // the deadline is checked before each request.
    if (deadline.isForever())
        batches.push_back(ours);
    else
        for (const SwitchRow& row : ours) batches.push_back({row});
    for (const std::vector<SwitchRow>& batch : batches) {
        // An empty chosen list makes one empty batch, skipped here.
        if (batch.empty()) continue;
        if (deadline.hasExpired()) {
            result.remaining += static_cast<int>(batch.size());
            continue;
        }
        const SwitchOutcome on = SwitchKeywords(batch, QStringLiteral("ON"), logMode);
        journal.remove(on.switched, logMode);
        journal.remove(on.gone, logMode);  // nothing left to switch on
        result.resumed += static_cast<int>(on.switched.size());
        // Rows neither confirmed on nor reported gone stay listed: a batch of 5 with 3 switched
        // and 1 gone adds 1.
        result.remaining += static_cast<int>(batch.size() - on.switched.size() - on.gone.size());
    }
    logw(QStringLiteral("BZ 꺼진 키워드 다시 ON: %1개 완료, %2개 남음")
             .arg(QString::number(result.resumed), QString::number(result.remaining)),
         logMode);
    return result;
}

}  // namespace velbrin
