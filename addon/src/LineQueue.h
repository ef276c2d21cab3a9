// Lines from other threads on their way to one installed logger's script thread. Any thread
// appends; the script thread takes everything queued so far at once and delivers it in arrival
// order. Only the first line after a take asks for a drain, so a burst of lines costs the script
// thread one wake-up, not one per line. Free of Node-API, so it is tested on the host, under
// ThreadSanitizer too.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ClientLineScan.h"

namespace Kestrine {

class LineQueue {
 public:
  struct Line {
    const char* member;    // a text that outlives the queue (LoggerMemberFor's)
    size_t category;       // offset of the category in the batch's bytes
    size_t categorySize;
    size_t text;           // offset of the message in the batch's bytes (Latin-1) or units
    size_t length;         // units of the message
    bool latin1;           // the message is in bytes, one per unit
    bool wellFormed;       // false: the units as the client sent them, not well-formed UTF-16
  };

  // Lines and their texts; lines of one category in a row share its bytes.
  class Batch {
   public:
    const std::vector<Line>& Lines() const { return lines_; }
    std::string_view Category(const Line& line) const {
      return std::string_view(bytes_).substr(line.category, line.categorySize);
    }
    const char* Latin1(const Line& line) const { return bytes_.data() + line.text; }
    const char16_t* Utf16(const Line& line) const { return units_.data() + line.text; }

    // Empties the batch and keeps its storage for the next, unless a burst made it large.
    void Clear() noexcept;

   private:
    friend class LineQueue;
    void Append(std::string_view category, const char* member, const char16_t* text,
                const ClientLineFacts& facts);

    std::vector<Line> lines_;
    std::string bytes_;
    std::u16string units_;
  };

  LineQueue() = default;
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Copies the line (`text` zero-terminated UTF-16, null for the empty text). True when the caller
  // must ask for a drain: none was asked for since the last take. Throws std::bad_alloc, and then
  // nothing was queued.
  bool Append(std::string_view category, const char* member, const char16_t* text);

  // The drain's request could not be made: the next line asks again.
  void DrainNotRequested() noexcept;

  // Script thread: moves every line queued so far into `batch` (emptied first; its storage is
  // reused), and the next line asks for a drain again.
  void TakeAll(Batch& batch) noexcept;

 private:
  std::mutex mutex_;
  Batch pending_;
  bool drainRequested_ = false;
};

}  // namespace Kestrine
