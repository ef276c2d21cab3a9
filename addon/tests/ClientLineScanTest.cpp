#include "ClientLineScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/Text.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

using Kestrine::ClientLineFacts;
using Kestrine::NarrowLatin1;
using Kestrine::ScanClientLine;

namespace {

// Units on either side of every boundary the scan tells apart: Latin-1 or not, surrogate or not,
// high or low surrogate.
const char16_t kCritical[] = {0x0001, 0x0041, 0x00FF, 0x0100, 0x3042, 0xD7FF, 0xD800,
                              0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xF800, 0xFFFF};

// The facts as stated independently: the length before the first zero unit, the common text
// rule, every unit below U+0100.
ClientLineFacts Expected(const std::u16string& text) {
  const std::u16string_view line(text.c_str());
  ClientLineFacts facts;
  facts.length = line.size();
  facts.wellFormed = fennor::IsWellFormedUtf16(line);
  for (char16_t unit : line) facts.latin1 = facts.latin1 && unit < 0x100;
  return facts;
}

// The text copied to every starting position in an aligned buffer, with other units around it,
// so that each unit meets each place in a 16-byte block and the terminator every offset. A
// surrogate right before the text and one after the terminator must not count.
void CheckEveryAlignment(const std::u16string& text) {
  const ClientLineFacts expected = Expected(text);
  alignas(16) char16_t buffer[160];
  ASSERT_LT(text.size() + 17, sizeof(buffer) / sizeof(buffer[0]));
  for (size_t start = 0; start < 8; ++start) {
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    if (start > 0) buffer[start - 1] = 0xDC00;
    std::copy(text.begin(), text.end(), buffer + start);
    buffer[start + text.size()] = 0;
    buffer[start + text.size() + 1] = 0xD800;
    const ClientLineFacts facts = ScanClientLine(buffer + start);
    if (facts.length != expected.length || facts.wellFormed != expected.wellFormed ||
        facts.latin1 != expected.latin1) {
      std::string units;
      for (char16_t unit : text) units += " " + std::to_string(unit);
      ADD_FAILURE() << "units" << units << " at start " << start << ": length " << facts.length
                    << " wellFormed " << facts.wellFormed << " latin1 " << facts.latin1
                    << ", expected " << expected.length << " " << expected.wellFormed << " "
                    << expected.latin1;
      return;
    }
  }
}

TEST(ClientLineScan, EveryShortSequenceOfCriticalUnits) {
  CheckEveryAlignment(u"");
  for (char16_t a : kCritical) {
    CheckEveryAlignment(std::u16string{a});
    for (char16_t b : kCritical) {
      CheckEveryAlignment(std::u16string{a, b});
      for (char16_t c : kCritical) CheckEveryAlignment(std::u16string{a, b, c});
    }
  }
}

TEST(ClientLineScan, CriticalPairsAtEveryPlaceOfLongerLines) {
  // Pairs meet every block boundary of lines up to three blocks long; the rest is plain ASCII.
  for (size_t length = 2; length <= 26; ++length) {
    for (size_t at = 0; at + 1 < length; ++at) {
      for (char16_t a : kCritical) {
        for (char16_t b : kCritical) {
          std::u16string text(length, u'a');
          text[at] = a;
          text[at + 1] = b;
          CheckEveryAlignment(text);
        }
      }
    }
  }
}

TEST(ClientLineScan, RandomLinesAgreeWithTheRule) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 20000; ++round) {
    std::u16string text(random() % 120, u'a');
    for (char16_t& unit : text) {
      const uint32_t pick = random() % 16;
      unit = pick < 13 ? kCritical[pick] : static_cast<char16_t>(1 + random() % 0xFFFF);
    }
    CheckEveryAlignment(text);
  }
}

TEST(ClientLineScan, AnOddAddressIsScannedToo) {
  // Not something a client should send, but no reason to misread it.
  alignas(16) unsigned char bytes[64] = {};
  const char16_t units[] = {0x0041, 0xD83D, 0xDE00, 0x00E9, 0};
  std::memcpy(bytes + 1, units, sizeof(units));
  const auto* text = reinterpret_cast<const char16_t*>(bytes + 1);
  const ClientLineFacts facts = ScanClientLine(text);
  EXPECT_EQ(facts.length, 4u);
  EXPECT_TRUE(facts.wellFormed);
  EXPECT_FALSE(facts.latin1);
}

#ifndef _WIN32
TEST(ClientLineScan, NeverReadsIntoAPageTheTextDoesNotTouch) {
  // The line ends at the last unit of a page whose successor is inaccessible, and starts right
  // after an inaccessible page: a read past either edge faults.
  const long page = sysconf(_SC_PAGESIZE);
  auto* area = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(area + 2 * page, page, PROT_NONE), 0);
  auto* units = reinterpret_cast<char16_t*>(area + page);
  const size_t count = page / sizeof(char16_t);
  for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, count - 1}) {
    for (size_t i = 0; i < count; ++i) units[i] = u'b';
    char16_t* text = units + (count - 1 - length);
    text[length] = 0;
    const ClientLineFacts facts = ScanClientLine(text);
    EXPECT_EQ(facts.length, length);
    EXPECT_TRUE(facts.latin1);
    // From the page's first unit on.
    units[count - 1] = 0;
    EXPECT_EQ(ScanClientLine(units).length, count - 1);
  }
  munmap(area, 3 * page);
}
#endif

TEST(ClientLineScan, NarrowingKeepsEveryLatin1Unit) {
  for (size_t length = 0; length <= 70; ++length) {
    std::u16string text(length, 0);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>((i * 37 + length) % 256);
    std::vector<char> out(length + 1, '#');
    NarrowLatin1(text.data(), length, out.data());
    for (size_t i = 0; i < length; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(out[i]), text[i]) << length << " " << i;
    }
    ASSERT_EQ(out[length], '#') << "wrote past the end at length " << length;
  }
}

}  // namespace
