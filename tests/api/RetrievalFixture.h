#pragma once
// The sandbox ad centre with its advertiser signed in (through the real login endpoint and transport,
// stored as the sign-in stores it) and a temporary data folder.
#include "api/HttpTransport.h"
#include "api/RecordLists.h"
#include "bidding/OptionFilePath.h"
#include "common/FileWrite.h"
#include "tests/support/SandboxFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velbrin::testing {

inline const QString kLoginId = QString::fromUtf8(sandbox::kAdvertiserLoginId);

// POST /auth/login as the login page does; stores the pair, the customer id and the login id.
inline void SignInAdvertiser() {
    const nlohmann::json body = {{"loginId", sandbox::kAdvertiserLoginId},
                                 {"loginPwd", sandbox::kAdvertiserPassword}};
    const QString answer = ApiPost(CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/auth/login"),
                                   QString(), QString::fromStdString(body.dump()));
    const auto pair = nlohmann::json::parse(answer.toStdString(), nullptr, false);
    if (!pair.is_object() || !pair.contains("token"))
        throw std::runtime_error("login failed: " + answer.toStdString());
    auto& store = SessionCredentials::instance();
    store.SetSessionTokens(Q(pair["token"].get<std::string>()), Q(pair["refreshToken"].get<std::string>()));
    store.setCustomerId(QString::number(sandbox::kAdvertiserCustomerId));
    store.setLoginId(kLoginId);
}

class RetrievalTest : public SandboxTest {
  protected:
    QTemporaryDir data;

    void SetUp() override {
        SandboxTest::SetUp();
        if (HasFatalFailure()) return;
        SignInAdvertiser();
        server_->clearRequests();
    }

    // Targets of the requests received since the last clear, in order.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests()) out.push_back(r.target);
        return out;
    }
    // An option file for the signed-in account and a group, of whole records ("f0^...^f11").
    void writeOptions(const QString& groupId, const QStringList& records) const {
        QDir().mkpath(OptionFolder(data.path()));
        QString text;
        for (const QString& r : records) text += r + QStringLiteral("||");
        WriteTextFile(OptionFilePath(data.path(), kLoginId, groupId), text);
    }
};

}  // namespace velbrin::testing
