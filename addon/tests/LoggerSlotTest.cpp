/*
 * Single-threaded checks of LoggerSlot over the fake installation: how replacing, an environment's
 * end and the host's finalizing each stop an installation being current, how often its queue is
 * released or aborted, and what the lookup by thread key returns. Finalize mirrors the host, so
 * each test finalizes every installation it makes, which deletes it.
 */
#include "LoggerSlot.h"

#include <gtest/gtest.h>

#include <thread>

#include "LoggerSlotTestSupport.h"

namespace {

// Stays null when WithCurrent finds nothing current and so never calls the lambda.
FakeInstallation* CurrentOf(FakeSlot& slot) {
  FakeInstallation* current = nullptr;
  slot.WithCurrent([&](FakeInstallation& installation) { current = &installation; });
  return current;
}

TEST(LoggerSlot, ReplacingReleasesThePreviousQueueOnce) {
  FakeSlot slot;
  QueueRecord first, second;
  auto* a = new FakeInstallation(first);
  auto* b = new FakeInstallation(second);
  slot.Replace(a);
  EXPECT_EQ(CurrentOf(slot), a);
  // Replacing releases a's queue without aborting it.
  slot.Replace(b);
  EXPECT_EQ(CurrentOf(slot), b);
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(first.aborts, 0);
  // The replaced installation's environment ends before the host has finalized its queue.
  slot.EnvironmentEnding(*a);
  // a was already released, so its ending environment releases nothing more and leaves b current.
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(CurrentOf(slot), b);
  Finalize(slot, a);
  EXPECT_EQ(CurrentOf(slot), b);

  slot.Replace(nullptr);
  EXPECT_EQ(CurrentOf(slot), nullptr);
  EXPECT_EQ(second.releases, 1);
  Finalize(slot, b);
}

TEST(LoggerSlot, TeardownAbortsTheCurrentQueueAndNoInstallReleasesItAgain) {
  FakeSlot slot;
  QueueRecord record;
  auto* a = new FakeInstallation(record);
  slot.Replace(a);
  // Ending the current installation's environment releases its queue with abort and clears the
  // slot, so the later Replace(nullptr) has nothing to release.
  slot.EnvironmentEnding(*a);
  EXPECT_EQ(CurrentOf(slot), nullptr);
  EXPECT_EQ(record.releases, 1);
  EXPECT_EQ(record.aborts, 1);
  slot.Replace(nullptr);
  EXPECT_EQ(record.releases, 1);
  Finalize(slot, a);
  EXPECT_EQ(record.releasesAfterFinalize, 0);
}

TEST(LoggerSlot, AFinalizedInstallationIsNoLongerCurrent) {
  // The host may finalize a queue at teardown before the installation's own teardown step runs.
  FakeSlot slot;
  QueueRecord record;
  auto* a = new FakeInstallation(record);
  slot.Replace(a);
  // Finalized while still current: the slot forgets it and its queue is never released.
  Finalize(slot, a);
  EXPECT_EQ(CurrentOf(slot), nullptr);
  slot.Replace(nullptr);
  EXPECT_EQ(record.releases, 0);
}

TEST(LoggerSlot, WithoutTheLockOnlyTheInstallationsOwnThreadFindsIt) {
  FakeSlot slot;
  QueueRecord record;
  const Kestrine::ThreadKey self = Kestrine::CurrentThreadKey();
  EXPECT_FALSE(slot.HasCurrent());
  EXPECT_EQ(slot.CurrentIfOwnedBy(self), nullptr);
  auto* a = new FakeInstallation(record);
  slot.Replace(a);
  EXPECT_TRUE(slot.HasCurrent());
  EXPECT_EQ(slot.CurrentIfOwnedBy(self), a);
  EXPECT_EQ(slot.CurrentIfOwnedBy(self + 1), nullptr);
  // From another thread: the installation is there, but not that thread's.
  Kestrine::ThreadKey other = 0;
  // Starts non-null so that the check proves the other thread's lookup returned nullptr.
  FakeInstallation* seenThere = a;
  std::thread([&] {
    other = Kestrine::CurrentThreadKey();
    seenThere = slot.CurrentIfOwnedBy(other);
  }).join();
  EXPECT_NE(other, self);
  EXPECT_EQ(seenThere, nullptr);

  // Every way an installation stops being current is seen at once.
  slot.Replace(nullptr);
  EXPECT_FALSE(slot.HasCurrent());
  EXPECT_EQ(slot.CurrentIfOwnedBy(self), nullptr);
  Finalize(slot, a);
  QueueRecord second, third;
  auto* b = new FakeInstallation(second);
  slot.Replace(b);
  slot.EnvironmentEnding(*b);
  EXPECT_EQ(slot.CurrentIfOwnedBy(self), nullptr);
  Finalize(slot, b);
  auto* c = new FakeInstallation(third);
  slot.Replace(c);
  Finalize(slot, c);
  EXPECT_FALSE(slot.HasCurrent());
  EXPECT_EQ(slot.CurrentIfOwnedBy(self), nullptr);
}

}  // namespace
