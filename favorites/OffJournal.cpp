#include "favorites/OffJournal.h"

#include "bidding/LogFormat.h"
#include "bidding/OptionFilePath.h"
#include "common/FileWrite.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"

#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <set>

namespace velbrin {

namespace {

using nlohmann::json;

std::string Utf8(const QString& text) {
    return text.toStdString();
}
QString Text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

json EntryJson(const OffJournalEntry& e) {
    return {{"keywordId", Utf8(e.row.keywordId)}, {"keyword", Utf8(e.row.keyword)},
            {"adgroupId", Utf8(e.row.adgroupId)}, {"campaignId", Utf8(e.row.campaignId)},
            {"bidAmt", Utf8(e.row.bidAmt)},       {"customerId", Utf8(e.customerId)}};
}

OffJournalEntry EntryOf(const json& j) {
    return {{Text(j, "keywordId"), Text(j, "keyword"), Text(j, "adgroupId"), Text(j, "campaignId"),
             Text(j, "bidAmt")},
            Text(j, "customerId")};
}

// Reads the file; false (entries untouched) when it exists but is no journal.
bool ReadEntries(const QString& path, std::vector<OffJournalEntry>& out) {
    out.clear();
    if (path.isEmpty() || !QFileInfo::exists(path)) return true;
    bool ok = false;
    const QString text = ReadTextFile(path, &ok);
    if (!ok) return false;
    const json doc = json::parse(Utf8(text), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("keywords") || !doc["keywords"].is_array())
        return false;
    for (const json& e : doc["keywords"])
        if (e.is_object() && !Text(e, "keywordId").isEmpty()) out.push_back(EntryOf(e));
    return true;
}

}  // namespace

OffJournal::OffJournal(QString dataFolder, QString loginId) : loginId_(std::move(loginId)) {
    // The login id comes from the account list: encoded, it names one file of the data folder.
    if (!dataFolder.isEmpty() && !loginId_.isEmpty())
        path_ = dataFolder + QLatin1Char('/') + OptionFileNamePart(loginId_) +
                QStringLiteral("_bzOffKeywords.json");
}

std::vector<OffJournalEntry> OffJournal::entries(LogChannel logMode) const {
    std::lock_guard guard(lock_);
    std::vector<OffJournalEntry> out;
    if (!ReadEntries(path_, out))
        logw(QStringLiteral("BZ 꺼진 키워드 기록 파일을 읽을 수 없음: ") + path_, logMode);
    else if (!path_.isEmpty())
        RunCounts::instance().journalSize(loginId_, static_cast<int>(out.size()));
    return out;
}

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

void OffJournal::add(const std::vector<SwitchRow>& rows, const QString& customerId, LogChannel logMode) {
    std::lock_guard guard(lock_);
    std::vector<OffJournalEntry> all;
    if (!ReadEntries(path_, all)) {
        // Rewriting a file that cannot be read would lose what it lists.
        logw(QStringLiteral("BZ 꺼진 키워드 기록 파일을 읽을 수 없음: ") + path_, logMode);
        throw FileError("The journal of switched-off keywords cannot be read");
    }
    std::set<QString> listed;
    for (const OffJournalEntry& e : all) listed.insert(e.row.keywordId);
    for (const SwitchRow& row : rows)
        if (listed.insert(row.keywordId).second) all.push_back({row, customerId});
    write(all);
}

void OffJournal::remove(const std::vector<SwitchRow>& rows, LogChannel logMode) {
    if (rows.empty()) return;
    std::lock_guard guard(lock_);
    std::vector<OffJournalEntry> all;
    if (!ReadEntries(path_, all)) {
        logw(QStringLiteral("BZ 꺼진 키워드 기록 파일을 읽을 수 없음: ") + path_, logMode);
        return;
    }
    std::set<QString> gone;
    for (const SwitchRow& row : rows) gone.insert(row.keywordId);
    std::erase_if(all, [&](const OffJournalEntry& e) { return gone.count(e.row.keywordId) > 0; });
    try {
        write(all);
    } catch (const FileError& e) {
        // The entries stay: at worst a keyword already on is switched on once more.
        logw(QStringLiteral("BZ 꺼진 키워드 기록 저장 오류: ") + QString::fromUtf8(e.what()), logMode);
    }
}

JournalResume ResumeJournal(OffJournal& journal, LogChannel logMode, QDeadlineTimer deadline,
                            const QString& announce) {
    const SessionCredentials& store = SessionCredentials::instance();
    const QString customerId = store.CustomerId();
    JournalResume result;
    const std::vector<OffJournalEntry> listed = journal.entries(logMode);
    if (listed.empty()) return result;
    if (!announce.isEmpty()) logw(Fmt(announce, {QString::number(listed.size())}), logMode);
    std::vector<SwitchRow> ours;
    for (const OffJournalEntry& e : listed) {
        if (!customerId.isEmpty() && e.customerId == customerId && store.SignedIn())
            ours.push_back(e.row);
        else
            ++result.remaining;
    }
    // Without a deadline in one go; with one, a keyword at a time so that the deadline is kept.
    std::vector<std::vector<SwitchRow>> batches;
    if (deadline.isForever())
        batches.push_back(ours);
    else
        for (const SwitchRow& row : ours) batches.push_back({row});
    for (const std::vector<SwitchRow>& batch : batches) {
        if (batch.empty()) continue;
        if (deadline.hasExpired()) {
            result.remaining += static_cast<int>(batch.size());
            continue;
        }
        const SwitchOutcome on = SwitchKeywords(batch, QStringLiteral("ON"), logMode);
        journal.remove(on.switched, logMode);
        result.resumed += static_cast<int>(on.switched.size());
        result.remaining += static_cast<int>(batch.size() - on.switched.size());
    }
    logw(QStringLiteral("BZ 꺼진 키워드 다시 ON: %1개 완료, %2개 남음")
             .arg(QString::number(result.resumed), QString::number(result.remaining)),
         logMode);
    return result;
}

}  // namespace velbrin
