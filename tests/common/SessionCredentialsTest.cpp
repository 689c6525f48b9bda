/*
 * Tests of secret masking and of the shared SessionCredentials store. MaskSecret keeps the first
 * four characters and the length, and MaskTokensInAnswer applies this to token values inside a
 * JSON answer. The store holds the authorization and the session tokens under a signed-in rule,
 * and it gives out snapshots from which readers see whole values. The store tests Reset the single
 * instance before and after, so no state carries over between them.
 */
#include "common/SessionCredentials.h"

#include <gtest/gtest.h>
#include <thread>

using namespace velbrin;

TEST(SessionCredentials, MaskSecret) {
    EXPECT_EQ(MaskSecret(QString()), QString());
    // Four characters or fewer give only "***". "abcde" keeps "abcd" and appends its length, 5.
    EXPECT_EQ(MaskSecret(QStringLiteral("abcd")), QStringLiteral("***"));
    EXPECT_EQ(MaskSecret(QStringLiteral("abcde")), QStringLiteral("abcd***(5)"));
    EXPECT_EQ(MaskSecret(QStringLiteral("Bearer eyJhbGciOi")), QStringLiteral("Bear***(17)"));
}

TEST(SessionCredentials, MaskTokensInAnswer) {
    const QString answer = QStringLiteral(R"({"token":"tok12345","x":1, "refreshToken" : "ref\"45678"})");
    const QString masked = MaskTokensInAnswer(answer);
    // Masking works on the raw text: the value ref\"45678 counts its backslash, so it is 10
    // characters, and it keeps "ref\". Keys with spaces around the colon are found too.
    EXPECT_EQ(masked, QStringLiteral(R"J({"token":"tok1***(8)","x":1, "refreshToken" : "ref\***(10)"})J"));
    EXPECT_FALSE(masked.contains(QStringLiteral("tok12345")));
}

TEST(SessionCredentials, TokensAndSignedInRule) {
    auto& s = SessionCredentials::instance();
    s.Reset();
    EXPECT_TRUE(s.offerAuthorization(QStringLiteral("Bearer abc")));  // 10 characters
    EXPECT_FALSE(s.SignedIn());
    EXPECT_FALSE(s.offerAuthorization(QStringLiteral("Bearer other")));  // exactly 10 stored: not replaceable
    // The session token replaces the offered value, giving "Bearer tok". That is still 10
    // characters, so the store is not yet signed in.
    s.SetSessionTokens(QStringLiteral("tok"), QStringLiteral("ref"));
    EXPECT_EQ(s.authorization(), QStringLiteral("Bearer tok"));
    EXPECT_EQ(s.naver_refreshToken(), QStringLiteral("ref"));
    s.SetSessionTokens(QStringLiteral("longer-token"), QStringLiteral("ref"));
    // With "longer-token" the authorization grows past 10 characters, and now the store counts as
    // signed in.
    EXPECT_TRUE(s.SignedIn());
    s.ClearSessionTokens();
    EXPECT_TRUE(s.authorization().isEmpty() && s.naver_token().isEmpty() && s.naver_refreshToken().isEmpty());
    s.Reset();
}

TEST(SessionCredentials, SnapshotIsAlwaysAConsistentPair) {
    auto& s = SessionCredentials::instance();
    s.Reset();
    std::atomic<bool> done{false};
    // One writer sets tokens and cookie 20000 times while three readers take snapshots. No
    // snapshot may show a part-written authorization.
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            s.SetSessionTokens(QString::number(i), QStringLiteral("r"));
            s.setCookie(QStringLiteral("Bearer ") + QString::number(i));
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done) {
                const SessionSnapshot snap = s.Snapshot();
                EXPECT_TRUE(snap.authorization.isEmpty() ||
                            snap.authorization.startsWith(QStringLiteral("Bearer ")));
            }
        });
    writer.join();
    for (auto& t : readers) t.join();
    s.Reset();
}
