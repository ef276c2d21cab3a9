// Lines queued from 8 threads at once while a drain thread takes them, as the client library's
// threads and the logger's script thread do. Every line arrives once, each thread's lines in the
// order it sent them, across the boundaries of many batches; no line is left queued without a
// drain asked for. Under ThreadSanitizer (host) a queue touched outside its lock shows as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LineQueue.h"

using Kestrine::LineQueue;

namespace {

// The requests for a drain, as the host's thread-safe function carries them to the script thread.
class Requests {
 public:
  void Post() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pending_;
    changed_.notify_one();
  }
  void SendersDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    sendersDone_ = true;
    changed_.notify_one();
  }
  // False once the senders are done and every request has been served.
  bool Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending_ > 0 || sendersDone_; });
    if (pending_ == 0) return false;
    --pending_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  bool sendersDone_ = false;
};

TEST(LineQueueThreads, LinesFromEightThreadsArriveOnceAndInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 5000;
  LineQueue queue;
  Requests requests;
  std::vector<std::atomic<int>> delivered(kThreads);

  // The drain thread: one batch per request, every line checked against its sender's order.
  std::vector<int> next(kThreads, 0);
  int batches = 0;
  int total = 0;
  std::string failure;
  std::thread drain([&] {
    LineQueue::Batch batch;
    while (requests.Next()) {
      queue.TakeAll(batch);
      if (!batch.Lines().empty()) ++batches;
      for (const LineQueue::Line& line : batch.Lines()) {
        // "<thread>.<copy>", every unit Latin-1.
        const std::string text(batch.Latin1(line), line.length);
        const size_t dot = text.find('.');
        const int sender = std::stoi(text.substr(0, dot));
        const int copy = std::stoi(text.substr(dot + 1));
        if (copy != next[sender] && failure.empty()) {
          failure = "thread " + std::to_string(sender) + ": line " + std::to_string(copy) +
                    " where " + std::to_string(next[sender]) + " was due";
        }
        next[sender] = copy + 1;
        delivered[sender].store(copy + 1);
        ++total;
      }
      batch.Clear();
    }
  });

  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int copy = 0; copy < kLines; ++copy) {
        // Halfway, wait until some of this thread's lines have been taken: its lines then cross
        // at least one batch boundary, however the threads are scheduled.
        if (copy == kLines / 2) {
          while (delivered[t].load() == 0) std::this_thread::yield();
        }
        const std::string text = std::to_string(t) + "." + std::to_string(copy);
        const std::u16string units(text.begin(), text.end());
        if (queue.Append("orloapi", "logInfo", units.c_str())) requests.Post();
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  requests.SendersDone();
  drain.join();

  EXPECT_EQ(failure, "");
  EXPECT_EQ(total, kThreads * kLines);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
  // Nothing stayed behind without a drain asked for.
  LineQueue::Batch rest;
  queue.TakeAll(rest);
  EXPECT_TRUE(rest.Lines().empty());
  EXPECT_GE(batches, 2);
  RecordProperty("batches", batches);
}

}  // namespace
