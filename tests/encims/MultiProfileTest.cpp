// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "EncImsTestSupport.h"
#include "encims/EncIms.h"
#include "encims/ThreadPool.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

using enctest::Packed;
using enctest::RandomProfile;

// The cases show the rule. A request of 0 takes the hardware count, or 4 when that count is 0. A
// request above a known hardware count is cut down to it, and with an unknown count the request
// stands.
TEST(MultiProfile, WorkerCountRule) {
  struct Case {
    int nbrThreads;
    unsigned hardware;
    int workers;
  } cases[] = {{0, 0, 4}, {16, 8, 8}, {2, 8, 2}, {0, 8, 8}, {3, 0, 3}, {8, 8, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(CEncIms::WorkerCount(c.nbrThreads, c.hardware), c.workers)
        << c.nbrThreads << " on " << c.hardware;
  }
}

// per is the number of profiles per worker rounded up, and it is at least 1 even for 0 profiles.
// tasks is the number of profiles divided by per, rounded up. For 10 profiles on 4 workers, per =
// 3 and tasks = ceil(10/3) = 4. For 1000 profiles on 7 workers, per = 143 and tasks =
// ceil(1000/143) = 7.
TEST(MultiProfile, DivisionIntoTasks) {
  struct Case {
    int profiles, workers, per, tasks;
  } cases[] = {{10, 4, 3, 4}, {9, 4, 3, 4}, {8, 4, 2, 4}, {3, 4, 1, 3},
               {0, 4, 1, 0},  {7, 3, 3, 3}, {4, 4, 1, 4}, {1000, 7, 143, 7}};
  for (const Case& c : cases) {
    const CEncIms::TaskDivision d = CEncIms::DivideTasks(c.profiles, c.workers);
    EXPECT_EQ(d.per, c.per) << c.profiles << "/" << c.workers;
    EXPECT_EQ(d.tasks, c.tasks) << c.profiles << "/" << c.workers;
    // No division may ask for more tasks than there are workers.
    EXPECT_LE(d.tasks, c.workers);
  }
}

// Every profile is correlated exactly once, whatever the split: a profile correlated twice
// or skipped would differ from the single-profile result.
TEST(MultiProfile, EveryProfileIsCorrelatedOnce) {
  CEncIms e;
  // Fixing the hardware count makes the worker counts independent of the machine; by the worker
  // rule a request of 16 becomes 8.
  e.hardwareThreads = 8;
  ASSERT_TRUE(e.SetSequenceParams(4, 2, 3, 1));
  const int n = e.count;
  for (int P : {1, 3, 8, 9, 10}) {
    const std::vector<float> flat = RandomProfile(n * P, P);
    std::vector<float> want = flat;
    // The expected result correlates each profile on its own, at offset i·n, through the
    // single-profile path.
    for (int i = 0; i < P; ++i) e.Correlate(want.data() + static_cast<ptrdiff_t>(i) * n, false);
    for (int threads : {1, 4, 16}) {
      std::vector<float> got = flat;
      e.MultiCorrelate(got.data(), 3, P, threads, 0.0f);
      // The check is exact equality, so splitting the work into tasks must not change a single bit
      // of any profile.
      EXPECT_EQ(got, want) << P << " profiles on " << threads;
    }
  }
}

TEST(MultiProfile, PoolIsReusedWhileTheWorkerCountStays) {
  CEncIms e;
  e.hardwareThreads = 8;
  ASSERT_TRUE(e.SetSequenceParams(3, 1, 3, 1));
  // Room for four profiles of the 7-value sequence of order 3 with oversampling 1.
  std::vector<float> v(size_t{7} * 4, 1.0f);
  e.MultiCorrelate(v.data(), 3, 0, 2, 0.0f);  // no profiles: the pool is still created
  ASSERT_NE(e.Pool(), nullptr);
  EXPECT_EQ(e.Pool()->GetWorkerCount(), 2);
  e.MultiCorrelate(v.data(), 3, 4, 2, 0.0f);
  // The worker count is the same, so the pool from the first call is kept.
  EXPECT_EQ(e.PoolsCreated(), 1);
  e.MultiCorrelate(v.data(), 3, 4, 3, 0.0f);
  // A different worker count replaces the pool.
  EXPECT_EQ(e.PoolsCreated(), 2);
  EXPECT_EQ(e.Pool()->GetWorkerCount(), 3);
  // A longer sequence re-creates the task buffers of the existing pool.
  ASSERT_TRUE(e.SetSequenceParams(6, 3, 3, 1));
  // Order 6 with oversampling 3 gives 63·3 = 189 values per profile, far more than the 7 the
  // buffers were made for.
  std::vector<float> big = RandomProfile(e.count * 4, 1), want = big;
  for (int i = 0; i < 4; ++i) e.Correlate(want.data() + static_cast<ptrdiff_t>(i) * e.count, false);
  e.MultiCorrelate(big.data(), 3, 4, 3, 0.0f);
  // The pool survives the longer sequence, and its results still equal the serial ones.
  EXPECT_EQ(e.PoolsCreated(), 2);
  EXPECT_EQ(big, want);
}

TEST(ThreadPool, RunsEachPostOnceAndCarriesExceptions) {
  std::atomic<int> runs{0};
  {
    ThreadPool pool(3);
    EXPECT_EQ(pool.GetWorkerCount(), 3);
    std::vector<std::future<void>> f;
    f.reserve(100);
    // Each task increments the shared counter once. The counter is atomic because the workers run
    // tasks concurrently.
    for (int k = 0; k < 100; ++k) f.push_back(pool.PostWork([&] { ++runs; }));
    std::future<void> bad = pool.PostWork([] { throw std::runtime_error("task failed"); });
    for (auto& x : f) x.get();
    // An exception thrown inside a task is rethrown by get on that task's future; it does not
    // escape the worker.
    EXPECT_THROW(bad.get(), std::runtime_error);
    // All 100 futures have been waited on, so every increment has happened.
    EXPECT_EQ(runs.load(), 100);
  }
  // A pool asked for zero workers still reports one.
  EXPECT_EQ(ThreadPool(0).GetWorkerCount(), 1);
}

namespace {

struct ApiTest : ::testing::Test {
  // The engine is destroyed after each test, so every test starts with encIms null.
  void TearDown() override { QxEncImsCleanup(); }
};

}  // namespace

TEST_F(ApiTest, RefusalsChangeNothing) {
  float p[14] = {};
  const int good[2] = {Packed(3, 2, 3), 1};
  const int orderZero[2] = {Packed(0, 2, 3), 1};
  const int noOversampling[2] = {Packed(4, 0, 3), 1};
  const int tooLong[2] = {Packed(27, 1, 3), 1};
  const int tooLong2[2] = {Packed(26, 2, 3), 1};
  // Every call runs inside the array initializer, before any check. A parameter count of 2 is
  // accepted, while 3 in the single-profile call and 1 in the multi-profile call are out of
  // bounds.
  struct Case {
    const char* name;
    QxRetVal rv;
    QxRetVal want;
  } cases[] = {
      {"null profile", QxEncImsCorrelateProfile(nullptr, 2, good), QxRvError},
      {"three params", QxEncImsCorrelateProfile(p, 3, good), QxRvOutOfBounds},
      {"null params", QxEncImsCorrelateProfile(p, 2, nullptr), QxRvError},
      {"order 0", QxEncImsCorrelateProfile(p, 2, orderZero), QxRvOutOfBounds},
      {"oversampling 0", QxEncImsCorrelateMultiProfiles(p, 3, 1, 1, 2, noOversampling, 0),
       QxRvOutOfBounds},
      {"too long", QxEncImsCorrelateMultiProfiles(p, 3, 1, 1, 2, tooLong, 0), QxRvOutOfBounds},
      {"too long 2", QxEncImsCorrelateProfile(p, 2, tooLong2), QxRvOutOfBounds},
      {"null data", QxEncImsCorrelateMultiProfiles(nullptr, 3, 1, 1, 2, good, 0), QxRvError},
      {"negative profiles", QxEncImsCorrelateMultiProfiles(p, 3, -1, 1, 2, good, 0), QxRvError},
      {"negative threads", QxEncImsCorrelateMultiProfiles(p, 3, 1, -2, 2, good, 0), QxRvError},
      {"one param", QxEncImsCorrelateMultiProfiles(p, 3, 1, 1, 1, good, 0), QxRvOutOfBounds},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rv, c.want) << c.name;
  // No refused call may create the engine, and none may write into p.
  EXPECT_EQ(encIms, nullptr);
  for (float x : p) EXPECT_EQ(x, 0.0f);
  // A null data pointer with zero profiles is accepted, and this call does create the engine.
  EXPECT_EQ(QxEncImsCorrelateMultiProfiles(nullptr, 3, 0, 1, 2, good, 0), QxRvSuccess);
  EXPECT_NE(encIms, nullptr);
}

TEST_F(ApiTest, CleanupTwice) {
  // Cleanup with no engine reports an error.
  EXPECT_EQ(QxEncImsCleanup(), QxRvError);
  float p[7] = {1, 0, 0, 1, 0, 1, 1};
  const int sp[2] = {Packed(3, 1, 3), 1};
  EXPECT_EQ(QxEncImsCorrelateProfile(p, 2, sp), QxRvSuccess);
  EXPECT_EQ(QxEncImsCleanup(), QxRvSuccess);
  // The first cleanup destroyed the engine, so the second finds none.
  EXPECT_EQ(QxEncImsCleanup(), QxRvError);
}

TEST_F(ApiTest, SingleProfile) {
  const int sp[2] = {Packed(4, 1, 3), 1};
  std::vector<float> seq = enctest::PlainSequence(4, 1, 3, 1), neg(15);
  for (int k = 0; k < 15; ++k) neg[k] = -seq[k];
  const std::vector<float> negBefore = neg;
  EXPECT_EQ(QxEncImsCorrelateProfile(seq.data(), 2, sp), QxRvSuccess);
  // 8 of the 15 values are 1. By the reference formula the magnitudes are 15·8 = 120 at lag 0 and
  // 15·4 = 60 at the other lags. The baseline leaves out 120 because it lies farther than one
  // standard deviation from the mean of 64. So lag 0 gives (120 − 60)/15 = 4 and every other lag
  // gives 0.
  EXPECT_NEAR(seq[0], 4.0f, 1e-4);
  EXPECT_NEAR(seq[7], 0.0f, 1e-4);
  EXPECT_EQ(QxEncImsCorrelateProfile(neg.data(), 2, sp), QxRvSuccess);
  // The negated profile must come back exactly as it was, even though the call reports success.
  EXPECT_EQ(neg, negBefore);
}

TEST_F(ApiTest, LayoutTwoMatchesLayoutThreeAndBadLayoutsTouchNothing) {
  // The bits above the packed fields are set and the seed is 3. Order 5 with oversampling 2 gives
  // n = 31·2 = 62.
  const int sp[2] = {static_cast<int>(Packed(5, 2, 5) | 0xe0000000U), 3};
  const int P = 6, n = 62;
  const std::vector<float> flat = RandomProfile(P * n, 11);
  // interleaved holds sample j of profile i at index i + j·P. It carries the same data as flat,
  // which stores each profile in one run.
  std::vector<float> byProfile = flat, interleaved(static_cast<size_t>(P) * n);
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < n; ++j) interleaved[i + j * P] = flat[i * n + j];
  EXPECT_EQ(QxEncImsCorrelateMultiProfiles(byProfile.data(), 3, P, 2, 2, sp, 0), QxRvSuccess);
  // Layout 3 on two threads and layout 2 with a thread request of 0 must give the same values at
  // matching positions.
  EXPECT_EQ(QxEncImsCorrelateMultiProfiles(interleaved.data(), 2, P, 0, 2, sp, 0), QxRvSuccess);
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < n; ++j) ASSERT_EQ(interleaved[i + j * P], byProfile[i * n + j]);
  // Layouts -1 and 8 report success yet leave the data untouched.
  for (int layout : {-1, 8}) {
    std::vector<float> untouched = flat;
    EXPECT_EQ(QxEncImsCorrelateMultiProfiles(untouched.data(), layout, P, 2, 2, sp, 0),
              QxRvSuccess);
    EXPECT_EQ(untouched, flat);
  }
}
