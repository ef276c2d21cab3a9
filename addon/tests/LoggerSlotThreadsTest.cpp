// An install in one environment racing the teardown of the environment whose logger it replaces
// (a Worker ending): the replaced queue must be released exactly once, never after the host has
// finalized it, and the installation must not be touched after its finalizer deleted it. Built with
// ThreadSanitizer on the host, where an access to the installation that the slot's lock does not
// order before its deletion is reported even when the timing was lucky.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "LoggerSlotTestSupport.h"

namespace {

// Two threads wait for each other at every step, so each round's race starts at the same moment
// and neither thread runs ahead into the next round.
class Meeting {
 public:
  void Arrive(int step) {
    arrived_++;
    // Spinning keeps both threads running when there are cores for them; yielding lets the other
    // thread run when there are not.
    for (int spins = 0; arrived_.load() < 2 * (step + 1); ++spins) {
      if (spins > 2000) std::this_thread::yield();
    }
  }

 private:
  std::atomic<int> arrived_{0};
};

// A short wait of varying length after each meeting, and in every other round a yield: whichever
// thread leaves a meeting first, or holds the one free core, would otherwise win every race the
// same way.
class Jitter {
 public:
  explicit Jitter(uint32_t seed) : state_(seed) {}
  void Wait(bool yield) {
    if (yield) std::this_thread::yield();
    state_ = state_ * 1664525u + 1013904223u;
    for (uint32_t i = (state_ >> 16) % 4096; i > 0; --i) {
      spins_.fetch_add(1, std::memory_order_relaxed);
    }
  }

 private:
  uint32_t state_;
  std::atomic<uint32_t> spins_{0};
};

TEST(LoggerSlotThreads, InstallRacingTheReplacedEnvironmentsTeardown) {
  constexpr int kRounds = 2000;
  FakeSlot slot;
  std::vector<QueueRecord> workerQueues(kRounds);
  std::vector<QueueRecord> mainQueues(kRounds);
  std::vector<FakeInstallation*> workerInstallations(kRounds);
  for (int round = 0; round < kRounds; ++round) {
    workerInstallations[round] = new FakeInstallation(workerQueues[round]);
  }
  Meeting meet;

  // The Worker: installs its logger, then its environment is torn down, and the host finalizes
  // the queue (and with it deletes the installation) whether or not it was released.
  std::thread worker([&] {
    Jitter jitter(1);
    for (int round = 0; round < kRounds; ++round) {
      FakeInstallation* mine = workerInstallations[round];
      slot.Replace(mine);
      meet.Arrive(2 * round);
      jitter.Wait(round % 2 == 1);
      slot.EnvironmentEnding(*mine);
      Finalize(slot, mine);
      meet.Arrive(2 * round + 1);
    }
  });
  // The main thread's environment: installs its own logger at the same moment, replacing the
  // Worker's if it is still current; its previous one is finalized once released.
  FakeInstallation* previousMain = nullptr;
  Jitter jitter(2);
  for (int round = 0; round < kRounds; ++round) {
    auto* next = new FakeInstallation(mainQueues[round]);
    meet.Arrive(2 * round);
    jitter.Wait(round % 2 == 0);
    slot.Replace(next);
    meet.Arrive(2 * round + 1);
    if (previousMain) {
      ASSERT_EQ(previousMain->queue->releases.load(), 1);
      Finalize(slot, previousMain);
    }
    previousMain = next;
  }
  worker.join();
  slot.Replace(nullptr);
  Finalize(slot, previousMain);

  int replacedByMain = 0;
  for (int round = 0; round < kRounds; ++round) {
    const QueueRecord& queue = workerQueues[round];
    ASSERT_EQ(queue.releases.load(), 1) << "round " << round;
    ASSERT_EQ(queue.releasesAfterFinalize.load(), 0) << "round " << round;
    if (queue.aborts.load() == 0) ++replacedByMain;
    ASSERT_EQ(mainQueues[round].releases.load(), 1) << "round " << round;
  }
  // How often the install came first; which order wins depends on the scheduler, so it is
  // recorded, not required.
  RecordProperty("replacedByMain", replacedByMain);
}

TEST(LoggerSlotThreads, LinesWithoutTheLockReachOnlyTheCallingThreadsOwnLiveInstallation) {
  // Four environments, each on its own thread, install again and again (each install replaces
  // whichever is current, often another environment's), now and then end, and finalize their
  // own installations once released, as the host does. Every one of them sends lines all along:
  // the lock-free look-up must give it its own current installation or nothing, never one of
  // another thread and never one already deleted. Two client threads send lines too: they must
  // never be handed an installation without the lock. The line "delivered" writes a plain field of
  // the installation: under ThreadSanitizer a write by a thread that does not own it, or after
  // its deletion, is reported.
  constexpr int kEnvironments = 4;
  constexpr int kRounds = 1000;
  FakeSlot slot;
  std::atomic<int> environmentsRunning{kEnvironments};
  std::atomic<long> lockFreeLines{0};

  std::vector<std::thread> threads;
  for (int e = 0; e < kEnvironments; ++e) {
    threads.emplace_back([&, e] {
      const Kestrine::ThreadKey self = Kestrine::CurrentThreadKey();
      std::deque<QueueRecord> records;
      std::vector<FakeInstallation*> mine;  // not yet finalized
      Jitter jitter(static_cast<uint32_t>(e + 10));
      auto finalizeReleased = [&] {
        for (auto it = mine.begin(); it != mine.end();) {
          if ((*it)->queue->releases.load() > 0) {
            Finalize(slot, *it);
            it = mine.erase(it);
          } else {
            ++it;
          }
        }
      };
      for (int round = 0; round < kRounds; ++round) {
        records.emplace_back();
        auto* installation = new FakeInstallation(records.back());
        mine.push_back(installation);
        slot.Replace(installation);
        for (int line = 0; line < 8; ++line) {
          if (FakeInstallation* found = slot.CurrentIfOwnedBy(self)) {
            ASSERT_NE(std::find(mine.begin(), mine.end(), found), mine.end());
            ASSERT_EQ(found->scriptThread, self);
            found->deliveredLines++;
            lockFreeLines++;
          }
          if (line == 4) jitter.Wait(round % 2 == 0);
        }
        if (round % 50 == 49) {
          // The environment ends: its current installation, if any, is aborted.
          for (FakeInstallation* own : mine) slot.EnvironmentEnding(*own);
        }
        finalizeReleased();
      }
      for (FakeInstallation* own : mine) slot.EnvironmentEnding(*own);
      finalizeReleased();
      EXPECT_TRUE(mine.empty());
      environmentsRunning--;
    });
  }
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&] {
      const Kestrine::ThreadKey self = Kestrine::CurrentThreadKey();
      for (long line = 0; environmentsRunning.load() > 0; ++line) {
        ASSERT_EQ(slot.CurrentIfOwnedBy(self), nullptr);
        // Under the lock, as a queued line is: the installation is alive while the lock is held.
        slot.WithCurrent([&](FakeInstallation& installation) {
          ASSERT_NE(installation.ScriptThread(), self);
        });
        // Lines come in bursts; between them the environments get the lock and the cores.
        if (line % 16 == 15) std::this_thread::yield();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(slot.HasCurrent());
  // How many lines took the lock-free path; it depends on the scheduler, so it is recorded.
  EXPECT_GT(lockFreeLines.load(), 0);
  RecordProperty("lockFreeLines", static_cast<int>(lockFreeLines.load()));
}

}  // namespace
