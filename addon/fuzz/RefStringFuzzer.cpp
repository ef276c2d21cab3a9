// RefString under arbitrary sequences of its operations, against std::string as the model. Eight
// slots hold texts; each input byte picks an operation and its slots. After every operation each
// live text must equal its model, be terminated, share blocks exactly as the copy rule says (one
// block per chain of shareable copies, counted correctly) and use the allocator's empty
// representation exactly when empty. At the end no block may be left.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "standins/allocator/AllocatorTestHooks.h"
#include "FuzzInput.h"
#include "addon/KestrineAllocator.h"
#include "addon/RefString.h"

namespace {

using Kestrine::RefString;
using Kestrine::RefStringRep;

// Eight slots, so that the three index bits taken from the op byte and from the second byte
// address every slot exactly.
constexpr int kSlots = 8;

[[noreturn]] void Fail(const char* what) {
  std::cerr << "addon_refstring_fuzzer: " << what << std::endl;
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// The header sits directly before the characters, so stepping back from c_str() by its size
// reaches it; for an empty text this yields the allocator's shared empty buffer.
RefStringRep* HeaderOf(const RefString& text) {
  return reinterpret_cast<RefStringRep*>(const_cast<char*>(text.c_str()) - sizeof(RefStringRep));
}

RefStringRep* EmptyRep() {
  return static_cast<RefStringRep*>(kestrineAllocator_getNullRefBuffer());
}

struct Slot {
  std::optional<RefString> text;
  std::string model;
};

// Empty texts are skipped when counting owners. For a shareable block the count kept is owners
// minus one: a lone owner has 0, two slots sharing a block have 1.
void CheckSlots(const Slot (&slots)[kSlots]) {
  std::map<RefStringRep*, int> owners;
  for (const Slot& slot : slots) {
    if (!slot.text) continue;
    const RefString& text = *slot.text;
    Check(text.length() == slot.model.size(), "length differs from the model");
    Check(std::memcmp(text.c_str(), slot.model.data(), slot.model.size()) == 0,
          "characters differ from the model");
    Check(text.c_str()[text.length()] == '\0', "text is not terminated");
    RefStringRep* header = HeaderOf(text);
    Check((header == EmptyRep()) == slot.model.empty(),
          "empty text off the empty representation, or a non-empty one on it");
    if (header != EmptyRep()) {
      Check(header->capacity >= header->length, "capacity below length");
      ++owners[header];
    }
  }
  for (const auto& [header, count] : owners) {
    // Read atomically because RefString changes the count with atomic operations.
    const int32_t refCount = __atomic_load_n(&header->refCount, __ATOMIC_SEQ_CST);
    if (refCount == RefString::kUnshareable) {
      Check(count == 1, "an unshareable block is shared");
    } else {
      Check(refCount == count - 1, "share count differs from the number of owners");
    }
  }
}

void Run(FuzzInput& input) {
  Slot slots[kSlots];
  while (!input.empty()) {
    const uint8_t op = input.Byte();
    // Bits 4 to 6 of the op byte pick `a`, its low four bits pick the operation, and the next byte
    // picks `b`; for example 0x53 copies slot 5 into the slot named by the next byte.
    Slot& a = slots[(op >> 4) & 7];
    Slot& b = slots[input.Byte() & 7];
    switch (op & 15) {
      case 0: {  // from a NUL-terminated string
        const std::string bytes = input.Bytes();
        // Releasing first lets CheckSlots see the old block's count drop before the new text
        // exists.
        a.text.reset();
        a.text.emplace(bytes.c_str());
        a.model = bytes.substr(0, bytes.find('\0'));
        // A text built from a C string gets at least 8 bytes of room: "abc" gets capacity 8, a
        // 12-byte text gets 12.
        if (!a.model.empty()) {
          Check(HeaderOf(*a.text)->capacity == std::max<size_t>(a.model.size(), 8),
                "new text without its minimum capacity");
        }
        break;
      }
      case 1: {  // from pointer and count, NUL bytes included
        const std::string bytes = input.Bytes();
        a.text.reset();
        a.text.emplace(bytes.data(), bytes.size());
        a.model = bytes;
        break;
      }
      case 2: {  // null pointer
        a.text.reset();
        a.text.emplace(static_cast<const char*>(nullptr));
        a.model.clear();
        break;
      }
      case 3:  // copy
      case 4: {
        if (!a.text || &a == &b) break;
        // Read before copying, since a shareable copy raises the count and the test must use the
        // state the copy saw.
        const bool unshareable = HeaderOf(*a.text)->refCount == RefString::kUnshareable;
        RefString copy(*a.text);
        const bool shares = copy.c_str() == a.text->c_str();
        // A shareable block is shared by the copy; an unshareable one gets a private block sized
        // exactly to the text.
        Check(shares != unshareable, "copy did not follow the sharing rule");
        if (unshareable) {
          Check(HeaderOf(copy)->capacity == a.model.size(), "private copy capacity is not its length");
        }
        b.text.reset();
        b.text.emplace(copy);
        b.model = a.model;
        break;
      }
      case 5:  // release
        a.text.reset();
        a.model.clear();
        break;
      case 6:
      case 7: {  // substr
        if (!a.text) break;
        const uint64_t position = input.Byte();
        // Op 7, being odd, takes the rest of the text; op 6 reads a count byte.
        const uint64_t count = (op & 1) ? RefString::npos : input.Byte();
        try {
          RefString part = a.text->substr(position, count);
          Check(position <= a.model.size(), "substr past the end did not throw");
          // Only an empty result may point at the source's characters; any other substring owns a
          // fresh block.
          Check(part.length() == 0 || part.c_str() != a.text->c_str(), "substr shares its source");
          const std::string expected = a.model.substr(position, count);
          if (&a != &b) {
            b.text.reset();
            b.text.emplace(part);
            b.model = expected;
          } else {
            // With both names on one slot, the part is only compared, and the slot keeps its text
            // and model.
            Check(std::string(part.c_str(), part.length()) == expected, "substr differs");
          }
        } catch (const std::out_of_range&) {
          // A position equal to the length gives an empty part; only one past it throws.
          Check(position > a.model.size(), "substr in range threw");
        }
        break;
      }
      case 8: {  // rfind
        if (!a.text) break;
        const char c = static_cast<char>(input.Byte());
        const size_t expected = a.model.rfind(c);
        const uint64_t found = a.text->rfind(c);
        Check(expected == std::string::npos ? found == RefString::npos : found == expected,
              "rfind differs");
        break;
      }
      case 9: {  // ordering
        if (!a.text || !b.text) break;
        Check((*a.text < *b.text) == (a.model < b.model), "ordering differs");
        Check(!(*a.text < *a.text), "ordering is not irreflexive");
        break;
      }
      case 10: {  // a block that must not be shared, as the allocator library may hand over
        if (!a.text || a.model.empty()) break;
        RefStringRep* header = HeaderOf(*a.text);
        // Only a block with a single owner (count 0) is marked, so no other slot is left holding a
        // block that turns unshareable under it.
        if (header->refCount == 0) __atomic_store_n(&header->refCount, -1, __ATOMIC_SEQ_CST);
        break;
      }
      case 11: {  // the allocator runs dry
        const std::string bytes = input.Bytes();
        // The next allocation fails; the empty text must still construct because it takes no
        // block. The hook is reset so later operations allocate normally.
        fennor::standins::allocator::FailNextMallocs(1);
        try {
          RefString text(bytes.data(), bytes.size());
          Check(bytes.empty(), "construction without a block succeeded");
        } catch (const std::bad_alloc&) {
          Check(!bytes.empty(), "the empty text asked the allocator");
        }
        fennor::standins::allocator::FailNextMallocs(0);
        break;
      }
      case 12: {  // impossible sizes
        try {
          // Must throw length_error for every length the byte gives, 0 to 255.
          RefString::AcquireRep(input.Byte(), RefString::kMaxSize);
          Fail("a length above the capacity was accepted");
        } catch (const std::length_error&) {
        }
        try {
          // Counts from one to 25 past the largest size, which must be rejected before any byte of
          // the shorter model is read.
          RefString text(a.model.data(), RefString::kMaxSize + 1 + input.Byte() % 25);
          Fail("a count above the largest size was accepted");
        } catch (const std::length_error&) {
        }
        break;
      }
      default:
        break;
    }
    // Runs after every operation, even the ones that did nothing, so a broken invariant is caught
    // at the step that caused it.
    CheckSlots(slots);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The inner scope destroys every slot before the second snapshot, so both live blocks and live
  // bytes must return to where they started.
  const auto before = fennor::standins::allocator::Snapshot();
  {
    FuzzInput input(data, size);
    Run(input);
  }
  const auto after = fennor::standins::allocator::Snapshot();
  Check(after.liveBlocks == before.liveBlocks && after.liveBytes == before.liveBytes,
        "a block was left behind");
  return 0;
}
