// SPDX-License-Identifier: MIT
#include "encims/ThreadPool.h"

#include <utility>

ThreadPool::ThreadPool(int workerCount) : workerCount(workerCount < 1 ? 1 : workerCount) {
  workers.reserve(this->workerCount);
  try {
    // A std::thread that is still joinable when destroyed terminates the program, and the
    // destructor does not run when the constructor throws, so Stop joins the started threads here.
    for (int k = 0; k < this->workerCount; ++k) workers.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    Stop();
    throw;
  }
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the lock, so a worker between its predicate check and its wait cannot miss the
    // wake.
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : workers) {
    if (t.joinable()) t.join();
  }
  workers.clear();
  queue.clear();
}

std::future<void> ThreadPool::PostWork(std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(task));
  }
  wake.notify_one();
  return done;
}

void ThreadPool::WorkerLoop() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      // Stopping wins over a non-empty queue; the task then runs outside the lock, so other
      // workers keep taking work.
      if (stopping) return;
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();  // an exception is stored in the task's future
  }
}
