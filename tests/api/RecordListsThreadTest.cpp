#include "api/RecordLists.h"
#include "api/RecordParsers.h"
#include "tests/api/RecordFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace velbrin;

namespace {

// A writer replaces the keyword list while readers look at it: every snapshot a reader takes is one
// whole list (all elements of one generation), never a mix or a list being rebuilt.
TEST(SharedRecords, ReadersSeeWholeListsWhileAWriterReplacesThem) {
    SharedRecords<TKeywordRecord> list;
    std::atomic<int> readersLeft{2};
    std::atomic<int> mixed{0};
    std::atomic<int> generations{0};

    std::thread writer([&] {
        for (int generation = 1; readersLeft.load() > 0 || generation <= 100; ++generation) {
            std::vector<TKeywordRecord> items(static_cast<size_t>(generation % 7 + 1));
            for (auto& k : items) k.bidAmt = generation;
            list.replace(std::move(items));
            generations = generation;
        }
    });
    auto reader = [&] {
        for (int read = 0; read < 3000; ++read) {
            const auto snapshot = list.snapshot();
            for (const auto& k : *snapshot)
                if (k.bidAmt != snapshot->front().bidAmt) ++mixed;
            if (!snapshot->empty() &&
                snapshot->size() != static_cast<size_t>(snapshot->front().bidAmt % 7 + 1))
                ++mixed;
            if (auto first = list.at(0); first && first->bidAmt <= 0) ++mixed;
        }
        --readersLeft;
    };
    std::thread r1(reader), r2(reader);
    writer.join();
    r1.join();
    r2.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(list.snapshot()->front().bidAmt, generations.load());  // the last replacement stays
}

// Parsers run on loop threads and the UI thread at once; they share nothing but the log.
TEST(RecordParsers, ParseConcurrentlyIntoTheSharedLists) {
    using velbrin::testing::FullKeyword;
    nlohmann::json answer = nlohmann::json::array();
    for (int i = 0; i < 50; ++i) answer.push_back(FullKeyword(std::to_string(i).c_str()));
    const QString text = QString::fromStdString(answer.dump());
    velbrin::testing::LogCapture log;
    auto work = [&] {
        for (int i = 0; i < 40; ++i) {
            KeywordDataArray.replace(ParseKeywords(text));
            const auto snapshot = KeywordDataArray.snapshot();
            ASSERT_EQ(snapshot->size(), 50u);
            EXPECT_EQ(snapshot->back().nccKeywordId, QStringLiteral("49"));
        }
    };
    std::thread a(work), b(work);
    work();
    a.join();
    b.join();
    EXPECT_TRUE(log.texts(0).isEmpty());
}

}  // namespace
