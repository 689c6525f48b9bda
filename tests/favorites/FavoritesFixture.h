#pragma once
// The sandbox's advertiser signed in, ten favorite tables with their captions, a visible tab and a
// temporary data folder: the favorite slots as the window hands them to the favorites code.
#include "common/SessionCredentials.h"
#include "favorites/FavoriteTables.h"
#include "favorites/LabelRecords.h"
#include "tests/support/SandboxFixture.h"

#include <QTemporaryDir>
#include <array>
#include <mutex>

namespace velbrin::testing {

class FavoritesTest : public SandboxTest {
  protected:
    QTemporaryDir data;
    std::array<KeywordGrid, kFavoriteSlots> tables;
    int visibleTab = 0;

    void SetUp() override {
        SandboxTest::SetUp();
        if (HasFatalFailure()) return;
        signInWithIssuedTokens();
        SessionCredentials::instance().setLoginId(Q(sandbox::kAdvertiserLoginId));
        for (int slot = 0; slot < kFavoriteSlots; ++slot) captions_[slot] = DefaultFavoriteCaption(slot);
        server_->clearRequests();
    }

    FavoritePage page() {
        FavoritePage p;
        p.dataFolder = data.path();
        p.loginId = Q(sandbox::kAdvertiserLoginId);
        for (size_t i = 0; i < tables.size(); ++i) p.tables[i] = &tables[i];
        p.setCaption = [this](int slot, const QString& caption) {
            std::lock_guard lock(captionLock_);
            captions_[static_cast<size_t>(slot)] = caption;
        };
        p.visibleTab = [this] { return visibleTab; };
        return p;
    }
    QString caption(int slot) const {
        std::lock_guard lock(captionLock_);
        return captions_[static_cast<size_t>(slot)];
    }

    // The Keyword column of a table, in order.
    static QStringList keywords(const KeywordGrid& table) {
        QStringList texts;
        for (const QStringList& row : table.rows()) texts << row.value(KeywordGrid::Keyword);
        return texts;
    }
    // Rows a slot keeps from an earlier reload.
    void fillStale(int slot, const QString& text) {
        QStringList row(KeywordGrid::ColumnCount);
        row[KeywordGrid::Keyword] = text;
        row[KeywordGrid::KeywordId] = QStringLiteral("nkw-stale");
        tables[static_cast<size_t>(slot)].addRow(row);
        page().setCaption(slot, text);
    }
    sandbox::LabelInfo label(const char* name) const {
        for (const auto& l : server_->labels())
            if (l.name == name) return l;
        throw std::runtime_error(std::string("no label ") + name);
    }
    // Requests whose target starts with the prefix.
    int requestsTo(const std::string& prefix) const {
        int n = 0;
        for (const auto& r : server_->requests()) n += r.target.rfind(prefix, 0) == 0;
        return n;
    }

  private:
    mutable std::mutex captionLock_;
    std::array<QString, kFavoriteSlots> captions_;
};

}  // namespace velbrin::testing
