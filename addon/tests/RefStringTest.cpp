/*
 * Checks RefString, a reference-counted text, against the AllocatorFixture's malloc and free
 * counters. Each heap block holds a 24-byte header followed by the characters and a NUL: a 32-bit
 * share count, 32 reserved bits, a 64-bit capacity and a 64-bit length. Blocks take capacity plus
 * 26 bytes, and the capacity is at least 8 when a block is built from text. A share count of 0
 * means one owner: copies raise it, and the last owner frees the block. Empty texts point at the
 * allocator's shared null buffer and never allocate, and error texts are compared exactly.
 */
#include "addon/RefString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "AllocatorFixture.h"
#include "addon/KestrineAllocator.h"

using Kestrine::RefString;
using Kestrine::RefStringRep;

namespace {

// Exact what() texts the tests expect from RefString's length and range errors, compared character
// for character through MessageOf.
const char kGetRepLengthText[] =
    "(_RWSTD_ERROR_LENGTH_ERROR, _RWSTD_FUNC (\"basic_string::_C_get_rep (size_type, \" "
    "\"size_type)\"), __len, __cap)";
const char kGetRepCapacityText[] =
    "(_RWSTD_ERROR_LENGTH_ERROR, _RWSTD_FUNC (\"basic_string::_C_get_rep (size_type, \" "
    "\"size_type)\"), __cap, max_size ())";
const char kConstructText[] =
    "(_RWSTD_ERROR_LENGTH_ERROR, _RWSTD_FUNC (\"basic_string::basic_string (const_pointer,\" "
    "\"size_type, const allocator_type&)\"), __n, max_size ())";
const char kSubstrText[] =
    "(_RWSTD_ERROR_OUT_OF_RANGE, _RWSTD_FUNC (\"basic_string::substr (size_type, \" "
    "\"size_type) const\"), __pos, size ())";

// The largest length a block can hold: a count of kMaxSize already needs kMaxSize + 26 = 2^64
// bytes, which wraps to zero in 64 bits.
const uint64_t kMaxSize = ~uint64_t{0} - 25;  // 2^64 - 26

// Returns what() of the Exception the body throws. A body that throws nothing yields a marker text
// that no expected message matches, and any other exception type escapes into the test.
template <typename Exception, typename Body>
std::string MessageOf(Body body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

// The shared representation the allocator hands out for every empty text. Tests compare headers to
// it and read its count to show that it never changes.
const RefStringRep* EmptyRep() {
  return static_cast<const RefStringRep*>(kestrineAllocator_getNullRefBuffer());
}

class RefStringTest : public AllocatorFixture {};

TEST_F(RefStringTest, BlockLayoutAndSizes) {
  // blockSize is capacity plus 26. Texts of up to 8 characters still get capacity 8, so "a" and
  // "abcdefgh" both take 34 bytes, while "abcdefghi" takes 9 + 26 = 35.
  struct Case {
    std::string text;
    uint64_t capacity;
    uint64_t blockSize;
  } cases[] = {
      {"a", 8, 34},
      {"abc", 8, 34},
      {"abcdefgh", 8, 34},
      {"abcdefghi", 9, 35},
      {"abcdefghijklmnopqrst", 20, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Taken before the inner scope, so that the one malloc on construction and the one free on
    // destruction are both counted against it.
    const auto start = fennor::standins::allocator::Snapshot();
    {
      RefString s(c.text.c_str());
      const auto made = fennor::standins::allocator::Snapshot();
      EXPECT_EQ(made.mallocCalls, start.mallocCalls + 1);
      EXPECT_EQ(made.lastMallocSize, c.blockSize);
      const RefStringRep* rep = HeaderOf(s);
      const unsigned char* block = reinterpret_cast<const unsigned char*>(rep);
      int32_t refCount;
      uint32_t reserved;
      uint64_t capacity, length;
      // Reads the header by byte offset rather than by field, so the test fixes the layout: count
      // at 0, reserved at 4, capacity at 8, length at 16, text from 24.
      std::memcpy(&refCount, block + 0, 4);
      std::memcpy(&reserved, block + 4, 4);
      std::memcpy(&capacity, block + 8, 8);
      std::memcpy(&length, block + 16, 8);
      // A count of 0 means a single owner, not a free block.
      EXPECT_EQ(refCount, 0);
      EXPECT_EQ(reserved, 0u);
      EXPECT_EQ(capacity, c.capacity);
      EXPECT_EQ(length, c.text.size());
      EXPECT_EQ(s.length(), c.text.size());
      EXPECT_EQ(std::memcmp(block + 24, c.text.data(), c.text.size()), 0);
      EXPECT_EQ(block[24 + c.text.size()], 0);
    }
    const auto released = fennor::standins::allocator::Snapshot();
    // Leaving the scope frees exactly the block size that was allocated.
    EXPECT_EQ(released.freeCalls, start.freeCalls + 1);
    EXPECT_EQ(released.lastFreeSize, c.blockSize);
  }
}

TEST_F(RefStringTest, PointerAndCountCopiesExactlyCountBytes) {
  const char source[] = {'a', '\0', 'b', 'c', 'd'};
  // The count, not a NUL, bounds the copy: the embedded NUL is kept, and nothing from 'c' onward
  // is read.
  RefString s(source, 3);
  ASSERT_EQ(s.length(), 3u);
  EXPECT_EQ(std::memcmp(s.c_str(), "a\0b", 3), 0);
  EXPECT_EQ(s.c_str()[3], '\0');
  EXPECT_EQ(HeaderOf(s)->capacity, 8u);

  RefString fromNull(nullptr, 4);  // a block of four characters, none copied
  EXPECT_EQ(fromNull.length(), 4u);
  EXPECT_EQ(fromNull.c_str()[4], '\0');
}

TEST_F(RefStringTest, EmptyTextsUseTheLibrarysEmptyRepresentationAndNeverCountIt) {
  // Read before and after, to show that neither making nor copying empty strings touches the
  // shared count.
  const int32_t countBefore = EmptyRep()->refCount;
  RefString fromEmpty("");
  RefString fromNull(nullptr);
  RefString fromCount("abc", 0);
  RefString abc("abc");
  // Position 3 equals the length of "abc", so it is in range and gives an empty result rather than
  // an error.
  RefString fromSubstr = abc.substr(3, 5);
  const uint64_t mallocsForAbc = 1;
  for (const RefString* s : {&fromEmpty, &fromNull, &fromCount, &fromSubstr}) {
    EXPECT_EQ(HeaderOf(*s), EmptyRep());
    EXPECT_EQ(s->length(), 0u);
    EXPECT_STREQ(s->c_str(), "");
    {
      RefString copy(*s);
      EXPECT_EQ(HeaderOf(copy), EmptyRep());
    }
  }
  EXPECT_EQ(EmptyRep()->refCount, countBefore);
  // Only "abc" allocated; the four empty strings and their copies made no block.
  EXPECT_EQ(MallocsSinceStart(), mallocsForAbc);
}

TEST_F(RefStringTest, CopiesShareOneBlockAndTheLastOwnerFreesIt) {
  // Made on the heap, so that each owner's destruction can be placed between checks.
  auto* original = new RefString("orloapi.session");
  const auto made = fennor::standins::allocator::Snapshot();
  auto* copy = new RefString(*original);
  // The copy shares the characters instead of allocating: same address, count raised from 0 to 1,
  // and no malloc.
  EXPECT_EQ(copy->c_str(), original->c_str());
  EXPECT_EQ(HeaderOf(*original)->refCount, 1);
  EXPECT_EQ(fennor::standins::allocator::Snapshot().mallocCalls, made.mallocCalls);

  delete original;
  EXPECT_EQ(HeaderOf(*copy)->refCount, 0);
  EXPECT_EQ(fennor::standins::allocator::Snapshot().freeCalls, made.freeCalls);
  EXPECT_EQ(Text(*copy), "orloapi.session");

  delete copy;
  const auto released = fennor::standins::allocator::Snapshot();
  EXPECT_EQ(released.freeCalls, made.freeCalls + 1);
  // 15 characters exceed the minimum capacity of 8, so the block is 15 + 26 bytes.
  EXPECT_EQ(released.lastFreeSize, 15u + 26u);
}

TEST_F(RefStringTest, UnshareableBlockIsCopiedPrivatelyWithCapacityEqualToLength) {
  RefString original("abc");
  // Marks the block as not shareable, so a copy must allocate its own block instead of raising the
  // count.
  MutableHeaderOf(original)->refCount = RefString::kUnshareable;
  {
    RefString copy(original);
    EXPECT_NE(copy.c_str(), original.c_str());
    EXPECT_EQ(Text(copy), "abc");
    // The private copy's capacity equals the length, 3, below the minimum of 8 used when building
    // from text, so its block is 3 + 26 = 29 bytes.
    EXPECT_EQ(HeaderOf(copy)->capacity, 3u);
    EXPECT_EQ(HeaderOf(copy)->refCount, 0);
    EXPECT_EQ(fennor::standins::allocator::Snapshot().lastMallocSize, 29u);
    EXPECT_EQ(HeaderOf(original)->refCount, RefString::kUnshareable);
  }
  EXPECT_EQ(fennor::standins::allocator::Snapshot().lastFreeSize, 29u);
  // Its single owner still frees the unshareable block (the fixture sees no leak).
}

// Bytes compare as unsigned: 'Z' (0x5A) sorts before 'a', and 0xC3 after it. On a common prefix
// the shorter text is lower, and an embedded NUL is compared like any other byte.
TEST_F(RefStringTest, OrderingIsBytewiseUnsignedShorterFirst) {
  const std::pair<std::string, std::string> ordered[] = {
      {"", "a"},     {"a", "a.b"},  {"a.b", "ab"}, {"Z", "a"},
      {"B", "a"},    {"a", "a."},   {"a.", "ab"},  {"a", "\xc3\xa9"},
      {std::string("a\0b", 3), std::string("a\0c", 3)},
      {std::string("a", 1), std::string("a\0", 2)},
  };
  for (const auto& [lower, higher] : ordered) {
    SCOPED_TRACE(lower + " < " + higher);
    RefString a(lower.data(), lower.size());
    RefString b(higher.data(), higher.size());
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
  }
}

TEST_F(RefStringTest, Rfind) {
  const struct {
    const char* text;
    char c;
    uint64_t expected;
  } cases[] = {
      {"a.b.c", '.', 3}, {"abc", '.', RefString::npos}, {"", '.', RefString::npos},
      {".", '.', 0},     {"a.", '.', 1},                {"abca", 'a', 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // rfind gives the index of the last match, and npos when the character is absent or the text
    // is empty.
    EXPECT_EQ(RefString(c.text).rfind(c.c), c.expected);
  }
}

TEST_F(RefStringTest, SubstrMakesANewBlockOfAtMostCountBytes) {
  RefString source("a.b.c");
  const struct {
    uint64_t position, count;
    const char* expected;
  } cases[] = {
      {0, 3, "a.b"}, {2, 100, "b.c"}, {4, RefString::npos, "c"}, {0, 0, ""}, {5, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The count is clipped at the end, so (2, 100) gives 3 characters, and position 5, equal to
    // the length, yields an empty text.
    RefString part = source.substr(c.position, c.count);
    EXPECT_EQ(Text(part), c.expected);
    if (part.length() != 0) {
      EXPECT_NE(HeaderOf(part), HeaderOf(source));
      EXPECT_EQ(HeaderOf(part)->capacity, 8u);
      // A substring copies into its own block, so the source's count stays at single-owner.
      EXPECT_EQ(HeaderOf(source)->refCount, 0);
    }
  }
  // A position past the length, 6 for a 5-character text, throws out_of_range.
  EXPECT_EQ(MessageOf<std::out_of_range>([&] { source.substr(6, 1); }), kSubstrText);
}

TEST_F(RefStringTest, LengthErrorTexts) {
  // The first argument is the capacity and the second the length. A length above the capacity
  // fails, and an oversized capacity falls back to the length, which then exceeds kMaxSize.
  EXPECT_EQ(MessageOf<std::length_error>([] { RefString::AcquireRep(5, 6); }), kGetRepLengthText);
  EXPECT_EQ(MessageOf<std::length_error>([] { RefString::AcquireRep(~uint64_t{0}, kMaxSize + 1); }),
            kGetRepCapacityText);
  EXPECT_EQ(MessageOf<std::length_error>([] { RefString("x", kMaxSize + 1); }), kConstructText);
  EXPECT_EQ(MessageOf<std::length_error>([] { RefString("x", ~uint64_t{0}); }), kConstructText);
  // Every rejected size is refused before any allocation is tried.
  EXPECT_EQ(MallocsSinceStart(), 0u);
}

TEST_F(RefStringTest, AnOversizedCapacityFallsBackToTheLength) {
  // A capacity of 2^64 - 1 exceeds kMaxSize, so the length 3 is used instead, giving a 29-byte
  // block.
  RefStringRep* rep = RefString::AcquireRep(~uint64_t{0}, 3);
  EXPECT_EQ(rep->capacity, 3u);
  EXPECT_EQ(rep->length, 3u);
  EXPECT_EQ(rep->refCount, 0);
  EXPECT_EQ(fennor::standins::allocator::Snapshot().lastMallocSize, 29u);
  // A block from AcquireRep belongs to the caller, who frees it with its full size.
  kestrineAllocator_free(rep, 29);
}

TEST_F(RefStringTest, AllocationFailureRaisesBadAlloc) {
  // Makes the next malloc fail, so construction must surface the failure as bad_alloc.
  fennor::standins::allocator::FailNextMallocs(1);
  EXPECT_THROW(RefString("abc"), std::bad_alloc);

  RefString unshareable("abc");
  MutableHeaderOf(unshareable)->refCount = RefString::kUnshareable;
  fennor::standins::allocator::FailNextMallocs(1);
  // The private copy of an unshareable block allocates, so its failure throws as well.
  EXPECT_THROW(RefString copy(unshareable), std::bad_alloc);

  // The largest valid count would need a block of 2^64 bytes: the size must not wrap to a tiny
  // block that the header is then written past.
  const uint64_t mallocs = MallocsSinceStart();
  EXPECT_THROW(RefString("x", kMaxSize), std::bad_alloc);
  EXPECT_EQ(MallocsSinceStart(), mallocs);
}

}  // namespace
