// Which installation of the script logger is current, and the single release of each
// installation's queue. Free of Node-API, so that the hand-off is tested on its own, under
// ThreadSanitizer too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "ThreadKey.h"

namespace Kestrine {

// Installation needs `void ReleaseQueue(bool abort) noexcept`, `ThreadKey ScriptThread() const`
// (the thread that made it, constant) and a `bool queueReleased` member (false at first) that
// only the slot touches, under its lock.
//
// Ownership rule: an installation belongs to its queue, whose finalizer deletes it; the host runs
// that finalizer once the queue is released, or when the installation's environment is torn down,
// whichever comes first, and after it neither may be touched. So each queue is released exactly
// once, by whichever comes first of the install that replaces it (Replace) and its environment's
// teardown (EnvironmentEnding), and always under the slot's lock; lines from other threads are
// queued under that lock too (WithCurrent); and the finalizer takes the lock (Forget) before the
// installation goes. No thread can then meet a queue or an installation that is gone.
//
// Lines on the script thread skip the lock: the slot publishes the current installation with its
// script thread next to a version that is odd while they change (a sequence lock), so a thread can
// tell without the lock, and without touching the installation, whether the current one is its own.
// Its own installation cannot go while it runs: only its own thread deletes it (the finalizer).
template <typename Installation>
class LoggerSlot {
 public:
  LoggerSlot() = default;
  LoggerSlot(const LoggerSlot&) = delete;
  LoggerSlot& operator=(const LoggerSlot&) = delete;

  // Makes `next` (may be null) current and releases the queue of the installation it replaces.
  // Called on `next`'s script thread.
  void Replace(Installation* next) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    Installation* previous = std::exchange(current_, next);
    Publish();
    if (previous) ReleaseOnce(*previous, false);
  }

  // The installation's environment is being torn down: it stops being current, and its queue is
  // aborted unless an install has released it already.
  void EnvironmentEnding(Installation& installation) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ == &installation) {
      current_ = nullptr;
      Publish();
    }
    ReleaseOnce(installation, true);
  }

  // The installation's queue has been finalized and the installation is about to be deleted.
  void Forget(Installation& installation) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ == &installation) {
      current_ = nullptr;
      Publish();
    }
  }

  // Calls visit(current installation) under the lock, if there is one. The reference is valid
  // beyond the call only on the installation's own script thread, the one thread that deletes it.
  template <typename Visit>
  void WithCurrent(Visit&& visit) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_) visit(*current_);
  }

  // Without the lock: whether an installation is current. A line that finds none is dropped.
  bool HasCurrent() const noexcept { return published_.load() != nullptr; }

  // Without the lock: the current installation if `self` (the calling thread) is its script
  // thread; null if it is another thread's, if there is none, or if it was being changed at that
  // moment (then ask again under the lock). The pointer stays valid on `self` until control
  // returns to the host's event loop, where alone the installation's finalizer can run.
  Installation* CurrentIfOwnedBy(ThreadKey self) const noexcept {
    const uint64_t before = version_.load();
    if (before & 1) return nullptr;
    Installation* installation = published_.load();
    const ThreadKey owner = publishedOwner_.load();
    if (version_.load() != before || owner != self) return nullptr;
    return installation;
  }

 private:
  static void ReleaseOnce(Installation& installation, bool abort) noexcept {
    if (std::exchange(installation.queueReleased, true)) return;
    installation.ReleaseQueue(abort);
  }

  // With mutex_ held, after current_ changed. Every access is sequentially consistent: a reader
  // that sees any part of a change also sees the version that the change made odd, or a later one.
  void Publish() noexcept {
    const uint64_t version = version_.load();
    version_.store(version + 1);
    published_.store(current_);
    publishedOwner_.store(current_ ? current_->ScriptThread() : ThreadKey{0});
    version_.store(version + 2);
  }

  std::mutex mutex_;
  Installation* current_ = nullptr;
  std::atomic<uint64_t> version_{0};
  std::atomic<Installation*> published_{nullptr};
  std::atomic<ThreadKey> publishedOwner_{0};
};

}  // namespace Kestrine
