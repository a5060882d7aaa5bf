// SPDX-License-Identifier: MIT
// A fixed-size pool of worker threads: post a callable, get a future that becomes ready when it
// has run (and carries any exception it raised).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
 public:
  // Starts workerCount threads (at least one) that wait for work. If a thread cannot be
  // started, the ones already running are stopped and the error is raised.
  explicit ThreadPool(int workerCount);
  // Returns after every worker has finished its current task and stopped; queued work that
  // has not started is abandoned (its futures report a broken promise).
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues work to run exactly once on some worker.
  std::future<void> PostWork(std::function<void()> work);

  // The worker count given at creation.
  int GetWorkerCount() const { return workerCount; }

 private:
  void WorkerLoop();
  void Stop();

  int workerCount;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::packaged_task<void()>> queue;
  bool stopping = false;
  std::vector<std::thread> workers;
};
