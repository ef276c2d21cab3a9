// The stand-in must make a wrong free loud: it is how the RefString tests see a wrong size.
#include <gtest/gtest.h>

#include <cstring>

#include "addon/KestrineAllocator.h"

namespace {

TEST(AllocatorStandInDeathTest, FreeingWithAnotherSizeAborts) {
  void* block = kestrineAllocator_malloc(34);
  EXPECT_DEATH(kestrineAllocator_free(block, 33), "free with a wrong size.*passed 33.*allocated 34");
  // Death tests run the statement in a child process, so here the block is still live and is freed
  // with its true size to keep the counts even.
  kestrineAllocator_free(block, 34);
}

TEST(AllocatorStandInDeathTest, FreeingTwiceOrFreeingTheEmptyRepresentationAborts) {
  void* block = kestrineAllocator_malloc(40);
  kestrineAllocator_free(block, 40);
  EXPECT_DEATH(kestrineAllocator_free(block, 40), "not live");
  EXPECT_DEATH(kestrineAllocator_free(kestrineAllocator_getNullRefBuffer(), 26),
               "empty representation");
}

TEST(AllocatorStandIn, EmptyRepresentationIsAnEmptyHeader) {
  const auto* header = static_cast<const unsigned char*>(kestrineAllocator_getNullRefBuffer());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header, kestrineAllocator_getNullRefBuffer());
  uint64_t capacity, length;
  // Capacity sits at byte 8, length at byte 16 and the text from byte 24, the offset
  // AllocatorFixture steps back from c_str() to reach the header.
  std::memcpy(&capacity, header + 8, 8);
  std::memcpy(&length, header + 16, 8);
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(header[24], 0);
}

}  // namespace
