#pragma once
// Reading the account's campaigns and ad groups from the ad-management API into the shared record lists
// and the all-groups table. The functions return what the window shows (combo items); they never touch
// a control.
#include "common/Table.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace velbrin {

// One retrieval at a time: everything that replaces a shared record list or rebuilds a table from the
// API runs under this lock. Take it before holding a table, never while one is held. The same thread
// may take it again (a keyword load inside a group choice).
class RetrievalLock {
  public:
    RetrievalLock();
    ~RetrievalLock();
    RetrievalLock(const RetrievalLock&) = delete;
    RetrievalLock& operator=(const RetrievalLock&) = delete;
    // How many threads wait for the lock right now.
    static int Waiting();
};

// Addresses of the ad-management API; ids are percent-encoded, so an id can never add a query
// member or a path step (ordinary ids are unchanged by it).
QString CampaignsUrl(const QString& customerId);
QString CampaignAdgroupsUrl(const QString& campaignId);
QString GroupKeywordsUrl(const QString& groupId);
QString OneCampaignUrl(const QString& campaignId);
QString OneAdgroupUrl(const QString& groupId);

// GET with the store's authorization value at the moment of the request.
QString RetrievalGet(const QString& url);

// Reads the campaigns of the store's CustomerId into CampaignDataArray and returns their names, in order
// (the previous list's names when the answer is not JSON). Raises for JSON that is not a campaign list.
QStringList FetchCampaigns();

// Rebuilds the all-groups table from every campaign of CampaignDataArray. The requests are made before
// the table is held; the old rows stay until the new ones replace them in one step.
void get_all_group(GroupTable& table);

// The ad groups of one campaign answer, parsed into AdgroupDataArray.
enum class AdgroupListMode { Combo, Table };
struct AdgroupListing {
    QStringList comboItems;              // Combo: "그룹 선택", then every group's name
    std::vector<QStringList> tableRows;  // Table: one all-groups row per group
};
AdgroupListing ListAdgroups(const QString& answer, const QString& campaignName, const QString& campaignId,
                            AdgroupListMode mode);

// Items of the group combo for a campaign (the groups are read into AdgroupDataArray).
QStringList FetchCampaignAdgroups(const QString& campaignId);

// The campaign at a combo index (out of range: none) and its groups.
struct CampaignChoice {
    QString campaignId;
    QStringList groupItems;
};
CampaignChoice SelectCampaign(int index);

// Status and link of one campaign or ad group answer; both empty when the answer cannot be read.
// The link is the PC channel key, or the mobile one when the PC key is absent or empty. Never raises.
struct StatusAndLink {
    QString status;
    QString link;
};
StatusAndLink LookupStatus(const QString& answer);

}  // namespace velbrin
