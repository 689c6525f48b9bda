#pragma once
// The window model over the sandbox ad centre with the advertiser signed in and a temporary data folder.
#include "FakeHost.h"
#include "app/model/TForm3.h"
#include "tests/api/RetrievalFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestClock.h"

#include <QObject>
#include <vector>

namespace velbrin::testing {

class RetrievalForm : public RetrievalTest {
  protected:
    velbrin::testing::FakeHost host;
    TForm3 form{ProgramOptions{}, data.path()};
    std::vector<bool> panelShown;  // every visibility change of DataLoading_Panel, in order

    // The group as a row of the bid-group list (NextGrid5), as "선택이동[입찰]" moves it there.
    void AddToBidList(const sandbox::GroupInfo& g) {
        QStringList row(GroupTable::ColumnCount);
        row[GroupTable::Selected] = QStringLiteral("False");
        for (const auto& c : server_->campaigns())
            if (c.id == g.campaignId) row[GroupTable::CampaignName] = Q(c.name);
        row[GroupTable::CampaignId] = Q(g.campaignId);
        row[GroupTable::GroupName] = Q(g.name);
        row[GroupTable::AdgroupId] = Q(g.id);
        form.NextGrid5.addRow(row);
    }

    void SetUp() override {
        RetrievalTest::SetUp();
        if (HasFatalFailure()) return;
        form.setHost(&host);
        QObject::connect(&form.DataLoading_Panel, &Control::changed, &form,
                         [this] { panelShown.push_back(form.DataLoading_Panel.visible()); });
    }

    // Signs in as the sign-in sequence ends: campaigns into the combo, every group into NextGrid4.
    void loadAccount() {
        form.FetchCampaigns();
        form.get_all_group();
    }
    int campaignIndex(const std::string& id) const {
        const auto all = server_->campaigns();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].id == id) return static_cast<int>(i);
        return -1;
    }
    // Chooses the campaign of the group, then the group, as the user does.
    void choose(const sandbox::GroupInfo& g) {
        form.Campaign_ComboBox.userSelect(campaignIndex(g.campaignId));
        form.Group_ComboBox.userSelect(static_cast<int>(form.Group_ComboBox.items().indexOf(Q(g.name))));
    }
};

}  // namespace velbrin::testing
