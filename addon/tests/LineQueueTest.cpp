#include "LineQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Kestrine::LineQueue;

namespace {

// A line as the script thread would hand it on.
struct Seen {
  std::string member;
  std::string category;
  std::u16string text;
  bool latin1;
  bool wellFormed;
  bool operator==(const Seen& other) const {
    return member == other.member && category == other.category && text == other.text &&
           latin1 == other.latin1 && wellFormed == other.wellFormed;
  }
};

std::vector<Seen> Contents(const LineQueue::Batch& batch) {
  std::vector<Seen> seen;
  for (const LineQueue::Line& line : batch.Lines()) {
    std::u16string text;
    if (line.latin1) {
      for (size_t i = 0; i < line.length; ++i) {
        text += static_cast<char16_t>(static_cast<unsigned char>(batch.Latin1(line)[i]));
      }
    } else {
      text.assign(batch.Utf16(line), line.length);
    }
    seen.push_back({line.member, std::string(batch.Category(line)), text, line.latin1,
                    line.wellFormed});
  }
  return seen;
}

TEST(LineQueue, OnlyTheFirstLineAfterATakeAsksForADrain) {
  LineQueue queue;
  LineQueue::Batch batch;
  EXPECT_TRUE(queue.Append("orloapi", "logInfo", u"one"));
  EXPECT_FALSE(queue.Append("orloapi", "logInfo", u"two"));
  EXPECT_FALSE(queue.Append("orloapi", "logInfo", u"three"));
  queue.TakeAll(batch);
  EXPECT_EQ(batch.Lines().size(), 3u);
  EXPECT_TRUE(queue.Append("orloapi", "logInfo", u"four"));
  // A drain that comes when nothing is queued finds nothing, and the next line asks again.
  queue.TakeAll(batch);
  queue.TakeAll(batch);
  EXPECT_TRUE(batch.Lines().empty());
  EXPECT_TRUE(queue.Append("orloapi", "logInfo", u"five"));
  // A request that could not be made is made by the next line.
  queue.DrainNotRequested();
  EXPECT_TRUE(queue.Append("orloapi", "logInfo", u"six"));
  queue.TakeAll(batch);
  EXPECT_EQ(batch.Lines().size(), 2u);
}

TEST(LineQueue, ABatchHoldsEveryLineAsSentInArrivalOrder) {
  LineQueue queue;
  const char16_t notWellFormed[] = {u'a', 0xD83D, u'b', 0};
  const char16_t pair[] = {u'x', 0xD83D, 0xDE00, 0};
  queue.Append("orloapi", "logInfo", u"plain");
  queue.Append("orloapi", "logError", u"Jos\u00E9 \u00FF");
  queue.Append("other", "logTrace", u"\u65E5\u672C");
  queue.Append("orloapi", "logWarning", pair);
  queue.Append("orloapi", "logInfo", notWellFormed);
  queue.Append("", "logInfo", nullptr);
  LineQueue::Batch batch;
  queue.TakeAll(batch);
  const std::vector<Seen> expected = {
      {"logInfo", "orloapi", u"plain", true, true},
      {"logError", "orloapi", u"Jos\u00E9 \u00FF", true, true},
      {"logTrace", "other", u"\u65E5\u672C", false, true},
      {"logWarning", "orloapi", pair, false, true},
      {"logInfo", "orloapi", notWellFormed, false, false},
      {"logInfo", "", u"", true, true},
  };
  EXPECT_EQ(Contents(batch), expected);
  // Lines of one category in a row share its text, which is what lets the script thread make
  // its string once.
  EXPECT_EQ(batch.Category(batch.Lines()[0]).data(), batch.Category(batch.Lines()[1]).data());
}

TEST(LineQueue, ABatchIsEmptiedForReuseAndTheQueueStartsAfresh) {
  LineQueue queue;
  LineQueue::Batch batch;
  for (int round = 0; round < 3; ++round) {
    // Enough for the storage to grow beyond what a batch keeps.
    const int lines = round == 1 ? 20000 : 5;
    for (int i = 0; i < lines; ++i) {
      const std::u16string text = u"line " + std::u16string(1, static_cast<char16_t>(u'a' + round));
      queue.Append("orloapi", "logInfo", text.c_str());
    }
    queue.TakeAll(batch);
    ASSERT_EQ(batch.Lines().size(), static_cast<size_t>(lines));
    for (const Seen& line : Contents(batch)) {
      ASSERT_EQ(line.text, u"line " + std::u16string(1, static_cast<char16_t>(u'a' + round)));
    }
    batch.Clear();
    EXPECT_TRUE(batch.Lines().empty());
  }
}

}  // namespace
