#pragma once
// One keyword can be bid under several option files of an account (the group's, a favorites label's),
// each with its own limits: the favorites loop may bid far above the maximum the one-group page shows.
// This finds a keyword's limits in another option file of the account where they differ from the row's,
// so the table can say so beside the row's own limits.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace velbrin {

// The keyword's limits in another option file, and that file as the user knows it.
struct LimitsElsewhere {
    QString file;  // "즐겨찾기 [label]", "그룹 [group]", or the file's name
    QString maxBid, minBid;
};

// The mark a max or min cell ends with, and its tooltip: "다른 옵션 파일 즐겨찾기 [A]: 최대 2620 / 최소 70".
inline const QString kLimitsElsewhereMark = QStringLiteral(" ※");
QString LimitsElsewhereText(const LimitsElsewhere& other);

class OtherOptionLimits {
  public:
    explicit OtherOptionLimits(QString dataFolder) : dataFolder_(std::move(dataFolder)) {}
    // The keyword's limits in an option file of the account other than the one of ownKey (the group or
    // label the row was loaded from), when they differ from the row's maxBid and minBid; the first such
    // file by name. The folder is looked at again at most once a second.
    std::optional<LimitsElsewhere> find(const QString& accountId, const QString& ownKey,
                                        const QString& keywordId, const QString& maxBid,
                                        const QString& minBid) const;

  private:
    struct File {
        QDateTime modified;
        qint64 size = -1;
        QHash<QString, std::pair<QString, QString>> limits;  // keyword id -> max, min
    };
    void refresh(const QString& accountId) const;

    QString dataFolder_;
    mutable std::mutex lock_;
    mutable QString account_;
    mutable std::chrono::steady_clock::time_point looked_{};
    mutable std::map<QString, File> files_;  // by the key part of the file name
};

}  // namespace velbrin
