// SPDX-License-Identifier: MIT
// One-dimensional complex single-precision transforms on one of two back ends: FFTW, loaded at
// run time by file name, or the linked kissfft when FFTW cannot be loaded completely.
#pragma once

#include <cstddef>
#include <memory>

// A complex value as both libraries lay it out: real part, then imaginary part.
struct FftComplex {
  float re;
  float im;
};

// File name under which the single-precision FFTW library is sought.
inline constexpr const char* kFftwLibraryName = "libfftw3f.so.3";

class FftBackend {
 public:
  // Loads fftwLibraryName with immediate binding and looks up the seven functions the engine
  // uses; a null or empty name, a missing library or any missing function selects kissfft for
  // the whole life of the object (the library is then closed again).
  explicit FftBackend(const char* fftwLibraryName);
  ~FftBackend();
  FftBackend(const FftBackend&) = delete;
  FftBackend& operator=(const FftBackend&) = delete;

  bool FftwMissing() const { return fftwMissing; }

  // n complex values with the alignment the back end's plans need (fftwf_malloc on FFTW).
  FftComplex* Alloc(std::size_t n) const;
  void Free(FftComplex* p) const;

  // An unnormalised out-of-place transform of n points (sign -1 forward, +1 inverse on FFTW).
  // FFTW plans in estimate mode on the given arrays without touching them; kissfft ignores them.
  void* MakePlan(int n, FftComplex* in, FftComplex* out, bool inverse) const;
  void DestroyPlan(void* plan) const;

  // Runs a plan on the arrays it was made with (FFTW) or on in/out (kissfft).
  void ExecutePlanned(void* plan, const FftComplex* in, FftComplex* out) const;
  // Runs a shared plan on other arrays of the same alignment; safe to call concurrently.
  void ExecuteOn(void* plan, const FftComplex* in, FftComplex* out) const;

 private:
  using MallocFn = void* (*)(std::size_t);
  using PlanDft1dFn = void* (*)(int, void*, void*, int, unsigned);
  using ExecuteFn = void (*)(void*);
  using ExecuteDftFn = void (*)(void*, void*, void*);
  using DestroyPlanFn = void (*)(void*);
  using CleanupFn = void (*)();
  using FreeFn = void (*)(void*);

  bool fftwMissing = true;
  void* fftwLib = nullptr;
  MallocFn fftwf_malloc = nullptr;
  PlanDft1dFn fftwf_plan_dft_1d = nullptr;
  ExecuteFn fftwf_execute = nullptr;
  ExecuteDftFn fftwf_execute_dft = nullptr;
  DestroyPlanFn fftwf_destroy_plan = nullptr;
  CleanupFn fftwf_cleanup = nullptr;
  FreeFn fftwf_free = nullptr;
};

// Owning handles over a back end's arrays and plans; the back end must outlive them.
struct FftArrayFree {
  const FftBackend* fft = nullptr;
  void operator()(FftComplex* p) const { fft->Free(p); }
};
struct FftPlanDestroy {
  const FftBackend* fft = nullptr;
  void operator()(void* plan) const { fft->DestroyPlan(plan); }
};
using FftBuffer = std::unique_ptr<FftComplex[], FftArrayFree>;
using FftPlan = std::unique_ptr<void, FftPlanDestroy>;

inline FftBuffer NewFftBuffer(const FftBackend& fft, std::size_t n) {
  return FftBuffer(fft.Alloc(n), FftArrayFree{&fft});
}
inline FftPlan NewFftPlan(const FftBackend& fft, int n, FftComplex* in, FftComplex* out,
                          bool inverse) {
  return FftPlan(fft.MakePlan(n, in, out, inverse), FftPlanDestroy{&fft});
}
