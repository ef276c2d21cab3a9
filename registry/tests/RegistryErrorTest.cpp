// RegistryError's report text and the two text helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "registry/Registry.h"
#include "TestSupport.h"

namespace fennor::registry::testing {

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// One row of the report table: the three constructor arguments and the exact text that what() must
// produce before the system's own text for errorCode. The test appends SystemMessage itself, so
// the rows hold no system text, which can differ from one system to another.
struct WhatCase {
  const char* name;
  const char* message;
  const char* keyPath;
  uint32_t errorCode;
  const char* expectedBeforeSystemText;
};
// Cases print as their names, which ctest then shows in the test names.
void PrintTo(const WhatCase& c, std::ostream* out) { *out << c.name; }

class RegistryErrorWhat : public ::testing::TestWithParam<WhatCase> {};

// The constructor must keep each argument unchanged in its public field. what() must be "Registry
// Error: " followed by the message, then " at: \"", the key path, "\". Error: " and the system
// text. For OpenFailed that gives the row's prefix followed by SystemMessage(2).
TEST_P(RegistryErrorWhat, ComposesFieldsAndSystemText) {
  const WhatCase& c = GetParam();
  const RegistryError error(c.message, c.keyPath, c.errorCode);
  EXPECT_EQ(error.message, c.message);
  EXPECT_EQ(error.keyPath, c.keyPath);
  EXPECT_EQ(error.errorCode, c.errorCode);
  // what() is turned into a std::string so that EXPECT_EQ compares the text and not two pointers.
  EXPECT_EQ(std::string(error.what()), c.expectedBeforeSystemText + SystemMessage(c.errorCode));
}

// The rows pass the message through unchanged, trailing space included. An empty key path still
// gets its two quotes, and the bytes of a key path are copied as they stand.
INSTANTIATE_TEST_SUITE_P(
    Reports, RegistryErrorWhat,
    ::testing::Values(
        WhatCase{"OpenFailed", "Failed to open key",
                 "SOFTWARE\\Classes\\myapp\\shell\\open\\command", 2,
                 "Registry Error: Failed to open key at: "
                 "\"SOFTWARE\\Classes\\myapp\\shell\\open\\command\". Error: "},
        // The create failure keeps its trailing space: two spaces before "at".
        WhatCase{"CreateFailed", "Failed to open key ", "Software\\Kestrine", 5,
                 "Registry Error: Failed to open key  at: \"Software\\Kestrine\". Error: "},
        WhatCase{"WriteFailed", "Failed to set string value", "", 5,
                 "Registry Error: Failed to set string value at: \"\". Error: "},
        // A system text with an insert (%1) must come out verbatim, not fail or read arguments.
        WhatCase{"TextWithInsert", "Failed to open key", "x", ERROR_BAD_EXE_FORMAT,
                 "Registry Error: Failed to open key at: \"x\". Error: "},
        WhatCase{"NonAsciiKeyPath", "Failed to open key", "\xc3\xa9\xe4\xb8\xad", 2,
                 "Registry Error: Failed to open key at: \"\xc3\xa9\xe4\xb8\xad\". Error: "}),
    CaseName());

// The system text is appended as FormatMessage returns it, line break included. The report
// therefore ends in "\n" and is longer than the prefix plus a bare line break. The second error
// checks that the "%1" in the system text for ERROR_BAD_EXE_FORMAT is kept as it stands.
TEST(RegistryError, SystemTextKeepsItsLineBreak) {
  const RegistryError denied("Failed to set string value", "", ERROR_ACCESS_DENIED);
  EXPECT_THAT(denied.what(), EndsWith("\n"));
  EXPECT_GT(std::string(denied.what()).size(),
            std::string("Registry Error: Failed to set string value at: \"\". Error: \n").size());

  const RegistryError inserts("m", "k", ERROR_BAD_EXE_FORMAT);
  EXPECT_THAT(inserts.what(), HasSubstr("%1"));
}

// When the system has no text for a code, the report ends right after "Error: ". Building the
// error does not throw in that case.
TEST(RegistryError, UnknownStatusGivesEmptySystemText) {
  // Bit 29 marks application-defined codes: the system has no text for it.
  const RegistryError error("Failed to open key", "k", 0x2000ABCDu);
  EXPECT_STREQ(error.what(), "Registry Error: Failed to open key at: \"k\". Error: ");
}

// what() returns the same pointer on each call, so a caller may keep it. A copy and a
// copy-assigned object each carry text that still matches after the original is destroyed. Reading
// what() through the std::exception base gives the same text.
TEST(RegistryError, TextIsStableAndSurvivesInCopies) {
  auto original = std::make_unique<RegistryError>("Failed to open key", "a\\b", 2);
  const char* first = original->what();
  // Both sides are const char*, so this compares the pointers themselves and not the text.
  EXPECT_EQ(first, original->what());
  const std::string expected = first;

  RegistryError copy(*original);
  RegistryError assigned("other", "other", 5);
  assigned = *original;
  // The original is destroyed before the copies are read, so a copy whose what() still pointed
  // into the original's storage would show up here.
  original.reset();

  for (const RegistryError* error : {&copy, &assigned}) {
    EXPECT_EQ(error->message, "Failed to open key");
    EXPECT_EQ(error->keyPath, "a\\b");
    EXPECT_EQ(error->errorCode, 2u);
    EXPECT_EQ(error->what(), expected);
    const std::exception& base = *error;
    EXPECT_EQ(base.what(), expected);
  }
}

// One row: the wide input and the exact UTF-8 bytes that ToUtf8 must return for it.
struct Utf8Case {
  const char* name;
  std::wstring text;
  std::string utf8;
};
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class ToUtf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

// Both sides are std::string, so the length and any zero bytes count in the comparison.
TEST_P(ToUtf8Conversion, ConvertsEveryUnit) { EXPECT_EQ(ToUtf8(GetParam().text), GetParam().utf8); }

// The rows cover one-, two-, three- and four-byte encodings. The surrogate pair must come out as a
// single four-byte sequence.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToUtf8Conversion,
    ::testing::Values(Utf8Case{"Empty", L"", ""},
                      Utf8Case{"Ascii", L"Software\\Kestrine", "Software\\Kestrine"},
                      Utf8Case{"TwoAndThreeBytes", L"J\u00f6rg \u4e2d", "J\xc3\xb6rg \xe4\xb8\xad"},
                      Utf8Case{"SurrogatePair", L"\U0001F600", "\xf0\x9f\x98\x80"},
                      // Converted by length, not up to the first terminator.
                      Utf8Case{"InnerZero", std::wstring(L"a\0b", 3), std::string("a\0b", 3)}),
    CaseName());

struct QuoteCase {
  const char* name;
  const wchar_t* path;
  const wchar_t* quoted;
};
void PrintTo(const QuoteCase& c, std::ostream* out) { *out << c.name; }

class QuoteCommandPathCases : public ::testing::TestWithParam<QuoteCase> {};

// QuoteCommandPath adds a double quote only at an end that lacks one, so a path already quoted
// comes back unchanged. An empty path stays empty rather than becoming a pair of quotes.
TEST_P(QuoteCommandPathCases, AddsOnlyMissingQuotes) {
  EXPECT_EQ(QuoteCommandPath(GetParam().path), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QuoteCommandPathCases,
    ::testing::Values(
        QuoteCase{"Empty", L"", L""},
        QuoteCase{"Plain", L"C:\\Apps\\handler.exe", L"\"C:\\Apps\\handler.exe\""},
        QuoteCase{"WithSpace", L"C:\\Program Files\\h.exe", L"\"C:\\Program Files\\h.exe\""},
        QuoteCase{"Quoted", L"\"C:\\Apps\\handler.exe\"", L"\"C:\\Apps\\handler.exe\""},
        QuoteCase{"OpeningOnly", L"\"C:\\Apps\\handler.exe", L"\"C:\\Apps\\handler.exe\""},
        QuoteCase{"ClosingOnly", L"C:\\Apps\\handler.exe\"", L"\"C:\\Apps\\handler.exe\""}),
    CaseName());

}  // namespace

}  // namespace fennor::registry::testing
