/*
 * Queues lines from any thread for one script thread. Append scans and copies each line into the
 * pending batch under the mutex. TakeAll swaps the pending storage with the script thread's batch.
 * drainRequested_ records whether a drain was asked for since the last take, and DrainNotRequested
 * clears it when that request could not be made.
 */
#include "LineQueue.h"

#include <utility>

#include "ClientLineScan.h"

namespace Kestrine {
namespace {

// Storage a batch keeps for the next one; a burst above it is given back once delivered.
constexpr size_t kKeptBytes = 256 * 1024;
constexpr size_t kKeptLines = 4096;

template <typename Container>
void ClearKeepingUpTo(Container& container, size_t kept) noexcept {
  // Swapping with an empty container gives the burst's storage back, while clear keeps the
  // capacity for reuse.
  if (container.capacity() > kept) {
    Container().swap(container);
  } else {
    container.clear();
  }
}

}  // namespace

void LineQueue::Batch::Clear() noexcept {
  ClearKeepingUpTo(lines_, kKeptLines);
  ClearKeepingUpTo(bytes_, kKeptBytes);
  // Keeps as many bytes of UTF-16 units as of Latin-1 bytes.
  ClearKeepingUpTo(units_, kKeptBytes / sizeof(char16_t));
}

void LineQueue::Batch::Append(std::string_view category, const char* member,
                              const char16_t* text, const ClientLineFacts& facts) {
  // Offsets are filled in below, once the text is placed.
  Line line{member, 0, category.size(), 0, facts.length, facts.latin1, facts.wellFormed};
  const size_t bytesBefore = bytes_.size();
  const size_t unitsBefore = units_.size();
  try {
    // Consecutive lines of one category share its bytes, so the delivery side can reuse the
    // category string by its address.
    if (!lines_.empty() && Category(lines_.back()) == category) {
      line.category = lines_.back().category;
    } else {
      line.category = bytes_.size();
      bytes_.append(category);
    }
    if (facts.latin1) {
      line.text = bytes_.size();
      bytes_.resize(bytes_.size() + facts.length);
      NarrowLatin1(text, facts.length, bytes_.data() + line.text);
    } else {
      line.text = units_.size();
      units_.append(text, facts.length);
    }
    lines_.push_back(line);
  } catch (...) {
    bytes_.resize(bytesBefore);
    units_.resize(unitsBefore);
    throw;
  }
}

bool LineQueue::Append(std::string_view category, const char* member, const char16_t* text) {
  if (!text) text = u"";
  // Scanned on the sending thread, before the lock: the script thread only makes the strings.
  const ClientLineFacts facts = ScanClientLine(text);
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.Append(category, member, text, facts);
  // Only the first line after a take returns true: for example, a take followed by two appends
  // gives true, then false.
  return !std::exchange(drainRequested_, true);
}

void LineQueue::DrainNotRequested() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  drainRequested_ = false;
}

void LineQueue::TakeAll(Batch& batch) noexcept {
  // Cleared before the lock, so freeing a large batch does not hold up senders.
  batch.Clear();
  std::lock_guard<std::mutex> lock(mutex_);
  // Pending gets the batch's emptied storage to fill next.
  std::swap(pending_.lines_, batch.lines_);
  std::swap(pending_.bytes_, batch.bytes_);
  std::swap(pending_.units_, batch.units_);
  drainRequested_ = false;
}

}  // namespace Kestrine
