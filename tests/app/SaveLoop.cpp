// The save loop for the kill test: in the data folder given, saves the two versions of the account list,
// the bid-group list and a group's options in turn, through the window's own saves, until it is killed.
// Prints "ready" once every file exists in both versions.
#include "SaveVersions.h"
#include "app/model/TForm3.h"
#include "bidding/KeywordOptions.h"
#include "common/SessionCredentials.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace velbrin;
    using namespace velbrin::testing;
    QCoreApplication app(argc, argv);
    const QString folder = app.arguments().value(1);
    if (folder.isEmpty()) return 2;
    SessionCredentials::instance().setLoginId(kSaveLoopLogin);
    TForm3 form(ProgramOptions{}, folder);
    form.setPasswordKeyFolder(folder + QStringLiteral("/key"));
    for (long round = 0;; ++round) {
        const int version = static_cast<int>(round % 2);
        Fill(form.NextGrid_IDLIST, AccountRows(version));
        Fill(form.NextGrid5, GroupRows(version));
        Fill(form.NextGrid1, KeywordRows(version));
        form.SaveAccountListFile();
        form.Button7Click();
        SaveKeywordOptions(folder, form.NextGrid1, kSaveLoopLogin, kSaveLoopGroup);
        if (round == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
