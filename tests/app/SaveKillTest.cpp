// A save killed halfway leaves the old file or the new one, never a part of one: the save loop is killed
// (SIGKILL) at random moments while it rewrites the account list, the bid-group list and a group's
// options, and after each kill every file reads back as one of the two versions.
#include "SaveVersions.h"
#include "SoakHours.h"
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/FileWrite.h"
#include "session/GridTextFile.h"
#include "session/PasswordKey.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <random>

namespace velbrin::testing {
namespace {

// Which version the rows are: 0, 1, or -1 for neither.
int VersionOf(const std::vector<QStringList>& rows, std::vector<QStringList> (*versions)(int)) {
    for (int v : {0, 1})
        if (rows == versions(v)) return v;
    return -1;
}

TEST(SaveKilledHalfway, LeavesTheOldOrTheNewFileNeverAPartOne) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString folder = data.path();
    const int kills = SoakHours() >= 24 ? 200 : 20;
    std::mt19937 draw(20240304);
    int seen[3][2] = {};  // per file, how often each version was found
    for (int kill = 0; kill < kills; ++kill) {
        QProcess loop;
        loop.start(QStringLiteral(VELBRIN_SAVE_LOOP_PROGRAM), {folder});
        ASSERT_TRUE(loop.waitForStarted());
        QByteArray out;
        while (!out.contains("ready")) {
            ASSERT_TRUE(loop.waitForReadyRead(30000)) << "the save loop did not get ready";
            out += loop.readAllStandardOutput();
        }
        QThread::usleep(std::uniform_int_distribution<unsigned>(0, 20000)(draw));
        ::kill(static_cast<pid_t>(loop.processId()), SIGKILL);
        ASSERT_TRUE(loop.waitForFinished(30000));

        AccountTable accounts;
        ASSERT_TRUE(LoadAccountList(accounts, AccountListPath(folder),
                                    PasswordKeyStore(folder + QStringLiteral("/key"))));
        GroupTable groups{true};
        ASSERT_TRUE(LoadGridTextFile(groups, OptionFolder(folder) + QLatin1Char('/') +
                                                 OptionFileNamePart(kSaveLoopLogin) +
                                                 QStringLiteral("_gorupList.txt")));
        bool read = false;
        const QString options = ReadTextFile(OptionFilePath(folder, kSaveLoopLogin, kSaveLoopGroup), &read);
        ASSERT_TRUE(read);
        int optionsVersion = -1;
        for (int v : {0, 1})
            if (options == KeywordOptionsText(KeywordRows(v)) + QStringLiteral("\r\n")) optionsVersion = v;

        const int versions[3] = {VersionOf(accounts.rows(), AccountRows), VersionOf(groups.rows(), GroupRows),
                                 optionsVersion};
        for (int file = 0; file < 3; ++file) {
            ASSERT_NE(versions[file], -1) << "file " << file << " after kill " << kill;
            ++seen[file][versions[file]];
        }
    }
    // The kills fell at different points of the loop: each file was found in both versions.
    for (int file = 0; file < 3; ++file) {
        EXPECT_GT(seen[file][0], 0) << file;
        EXPECT_GT(seen[file][1], 0) << file;
    }
    std::printf("save kills: %d; versions found (old/new) accounts %d/%d, groups %d/%d, options %d/%d\n",
                kills, seen[0][0], seen[0][1], seen[1][0], seen[1][1], seen[2][0], seen[2][1]);
}

}  // namespace
}  // namespace velbrin::testing
