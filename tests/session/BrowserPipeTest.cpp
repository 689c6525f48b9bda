// The line protocol of the headless run's browser process: messages cut anywhere by the pipe come out
// whole and in order, a line that is no message stays a line of its own, and texts survive unchanged.
#include "session/BrowserPipe.h"

#include <gtest/gtest.h>

using namespace velbrin;

TEST(BrowserPipe, MessagesCutAnywhereComeOutWholeAndInOrder) {
    const QByteArray stream =
        browserpipe::Line(browserpipe::Load(QStringLiteral("https://a.test/로그인?x=1"))) + "not json\n" +
        browserpipe::Line(
            browserpipe::Request(QStringLiteral("https://a.test/api"),
                                 {{QStringLiteral("Cookie"), QStringLiteral("a=1; b=\"2\"")},
                                  {QStringLiteral("Authorization"), QStringLiteral("Bearer x\ny")}})) +
        browserpipe::Line(browserpipe::Result(7, QVariant()));
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        QByteArray buffer = stream.left(cut);
        std::vector<QJsonObject> got = browserpipe::TakeMessages(buffer);
        buffer += stream.mid(cut);
        for (QJsonObject& m : browserpipe::TakeMessages(buffer)) got.push_back(std::move(m));
        ASSERT_TRUE(buffer.isEmpty()) << cut;
        ASSERT_EQ(got.size(), 4u) << cut;
        EXPECT_EQ(browserpipe::Kind(got[0]), QStringLiteral("load"));
        EXPECT_EQ(got[0].value(QStringLiteral("url")).toString(),
                  QStringLiteral("https://a.test/로그인?x=1"));
        EXPECT_TRUE(got[1].isEmpty());
        const RequestHeaders headers = browserpipe::Headers(got[2]);
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0].value, QStringLiteral("a=1; b=\"2\""));
        EXPECT_EQ(headers[1].value, QStringLiteral("Bearer x\ny"));
        EXPECT_EQ(browserpipe::Kind(got[3]), QStringLiteral("result"));
        EXPECT_FALSE(got[3].value(QStringLiteral("value")).toVariant().isValid());
    }
}

// A page's console message is cut to a bound before it crosses the pipe: the page decides its length.
TEST(BrowserPipe, APageMessageIsBounded) {
    const QString huge = QStringLiteral("line one\n") + QString(1 << 20, QLatin1Char('x'));
    QByteArray buffer = browserpipe::Line(browserpipe::Message(huge));
    EXPECT_LT(buffer.size(), 2 * browserpipe::kPageMessageChars);
    const std::vector<QJsonObject> got = browserpipe::TakeMessages(buffer);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString(), huge.left(browserpipe::kPageMessageChars));
    EXPECT_EQ(browserpipe::Message(QStringLiteral("short")).value(QStringLiteral("text")).toString(),
              QStringLiteral("short"));
}
