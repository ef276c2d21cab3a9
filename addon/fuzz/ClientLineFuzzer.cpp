// The client line scan over arbitrary units at every alignment, against the common text rule. The
// first byte picks where the text starts in an aligned buffer (so the terminator falls at every
// place of a 16-byte block), the rest are the units, up to the first zero unit, followed by
// arbitrary units that the scan must not count. The length, the well-formedness, the Latin-1
// verdict and the narrowed bytes must all agree with a unit-by-unit statement of the rules.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "ClientLineScan.h"
#include "common/Text.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::cerr << "addon_client_line_fuzzer: " << what << std::endl;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t start = data[0] % 8;
  const size_t units = (size - 1) / 2;
  // The text's units at `start` units past a 16-byte boundary, then a terminator in case the input
  // has none, then room: the scan reads whole aligned blocks, all inside the storage.
  std::vector<char16_t> storage(8 + start + units + 16, u'x');
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
  char16_t* buffer = storage.data() + ((16 - base % 16) % 16) / sizeof(char16_t);
  std::memcpy(buffer + start, data + 1, units * 2);
  buffer[start + units] = 0;
  const char16_t* text = buffer + start;

  const std::u16string_view line(text);  // up to the first zero unit
  bool latin1 = true;
  for (char16_t unit : line) latin1 = latin1 && unit < 0x100;
  const Kestrine::ClientLineFacts facts = Kestrine::ScanClientLine(text);
  if (facts.length != line.size()) Fail("length");
  if (facts.wellFormed != fennor::IsWellFormedUtf16(line)) Fail("well-formedness");
  if (facts.latin1 != latin1) Fail("Latin-1");
  if (latin1) {
    std::vector<char> narrowed(line.size() + 1, '#');
    Kestrine::NarrowLatin1(text, line.size(), narrowed.data());
    for (size_t i = 0; i < line.size(); ++i) {
      if (static_cast<unsigned char>(narrowed[i]) != line[i]) Fail("narrowed byte");
    }
    if (narrowed[line.size()] != '#') Fail("narrowing wrote past the end");
  }
  return 0;
}
