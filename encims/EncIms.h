// SPDX-License-Identifier: MIT
// The correlation engine of encoded ion mobility: holds the gate sequence, its spectrum and
// the transforms, correlates one profile in its own buffers or many on a worker pool.
#pragma once

#include <memory>
#include <vector>

#include "encims/EncodingSequence.h"
#include "encims/FftBackend.h"
#include "encims/HadamardCorrelation.h"
#include "encims/ThreadPool.h"

class CEncIms;

// The record of one parallel task.
struct ThreadConfElement {
  void* data = nullptr;  // the caller's profile data
  int layout = 0;        // 0-7: addressing (layout & 3) of float (0-3) or double (4-7) data
  int nbrProfiles = 0;   // profiles in data; also the stride of layouts 2 and 6
  int count = 0;         // profile length
  float threshold = 0;   // minimum mean for a profile to be correlated
  int first = 0;         // profiles of this task, inclusive; first > last means none
  int last = -1;
  FftComplex* bufA = nullptr;  // this task's working buffers, count complex values each
  FftComplex* bufB = nullptr;
  CEncIms* engine = nullptr;  // source of the sequence, its spectrum, the plans and artifactLag
  int nbrCorrelated = 0;      // out: profiles that passed the threshold
  bool correct = false;       // apply the edge-artifact correction
};

class CEncIms {
 public:
  // Loads FFTW under fftwLibraryName (null or "" forces kissfft, as a missing library does).
  explicit CEncIms(const char* fftwLibraryName = kFftwLibraryName);
  ~CEncIms();
  CEncIms(const CEncIms&) = delete;
  CEncIms& operator=(const CEncIms&) = delete;

  // Makes the engine hold the sequence for these parameters and everything derived from it;
  // cheap when nothing changed. Returns false, changing nothing, when the length
  // oversampling x (2^order - 1) is outside 1 .. kMaxSequenceLength.
  bool SetSequenceParams(int order, int oversampling, int taps, int seed);

  // Writes the count samples of the held sequence (1 open, 0 closed); nothing when count < 1.
  void GetSequence(float* dst) const;

  // Correlates count values in place with the engine's own buffers.
  void Correlate(float* values, bool correct);

  // Statistics of the non-NaN values among n; every output may be null.
  static void ArrayStats(const float* values, int n, float* mean, float* min, int* minIdx,
                         float* max, int* maxIdx, float* stdDev, float* meanAbsDev);

  // Runs record `task` of threadConf; returns its nbrCorrelated.
  static int CorrelateThread(int task);

  // Correlates profiles 0 .. nbrProfiles - 1 of data in place on the pool, blocking until all
  // are done. An exception of a task is raised here after every task has finished.
  void MultiCorrelate(void* data, int layout, int nbrProfiles, int nbrThreads, float threshold);

  // Worker count for a requested count (0 = default) and the reported hardware threads.
  static int WorkerCount(int nbrThreads, unsigned hardwareThreads);
  // Profiles per task and number of tasks for nbrProfiles profiles on `workers` workers.
  struct TaskDivision {
    int per;
    int tasks;
  };
  static TaskDivision DivideTasks(int nbrProfiles, int workers);

  // The Walsh-Hadamard route is used whenever the chips form a maximal-length sequence;
  // switching it off (to hold the FFT route against it) takes effect at once, switching it on
  // at the next SetSequenceParams.
  void AllowHadamardRoute(bool allow);
  bool HadamardRouteActive() const { return hadamard.Valid(); }

  bool FftwMissing() const { return fft.FftwMissing(); }
  const ThreadPool* Pool() const { return pool.get(); }
  int PoolsCreated() const { return poolsCreated; }

  // Held sequence parameters, -1 until the first SetSequenceParams.
  int order = -1;
  int oversampling = -1;
  int taps = -1;
  int seed = -1;
  int count = 0;        // sequence and profile length in samples
  int artifactLag = 0;  // lag of the edge artifact, 0 until a search finds one
  unsigned hardwareThreads = 0;

  // Task records of the multi-profile call in progress, null otherwise.
  static ThreadConfElement* threadConf;

 private:
  void SetUpBuffers();
  void ReleaseBuffers();
  void GenerateSequence(int newTaps, int newSeed);
  // The one correlation of both paths: the count values at the start of a (read as floats)
  // are replaced by their result; a and b are count complex values of the back end's
  // alignment, b is scratch. Reads only what SetSequenceParams set, so tasks share it.
  void CorrelateBuffers(FftComplex* a, FftComplex* b, bool correct) const;
  void SequenceSpectrum();
  void ArtifactSearch();
  void EnsurePool(int workers);

  FftBackend fft;  // declared before every array and plan, so it is released after them
  FftBuffer seqIn, seqSpec, dataIn, dataSpec;
  FftPlan seqPlan, dataPlan, invPlan;
  HadamardCorrelation hadamard;
  bool hadamardAllowed = true;
  std::vector<FftBuffer> taskBufA, taskBufB;
  int poolsCreated = 0;
  std::unique_ptr<ThreadPool> pool;  // last member: its workers stop before anything else goes
};
