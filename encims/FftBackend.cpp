// SPDX-License-Identifier: MIT
#include "encims/FftBackend.h"

#include <dlfcn.h>
#include <kiss_fft.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Buffers are handed to kissfft through reinterpret_cast, which needs the two complex layouts to
// be the same size.
static_assert(sizeof(FftComplex) == sizeof(kiss_fft_cpx), "complex layouts must agree");

namespace {

// FFTW's direction signs and its estimate planning flag, written out because only the loaded
// library, not its header, is used.
constexpr int kFftwForward = -1;
constexpr int kFftwBackward = 1;
constexpr unsigned kFftwEstimate = 1U << 6;

// fftwf_cleanup invalidates every plan of the process, so only the last FFTW user calls it.
std::atomic<int> liveFftwBackends{0};

template <class Fn>
bool LookUp(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

}  // namespace

FftBackend::FftBackend(const char* fftwLibraryName) {
  if (fftwLibraryName == nullptr || *fftwLibraryName == '\0') return;
  // RTLD_NOW binds every symbol at load time, so a library with unresolvable dependencies fails
  // here instead of at a later call.
  fftwLib = dlopen(fftwLibraryName, RTLD_NOW);
  if (fftwLib == nullptr) return;
  const bool complete = LookUp(fftwLib, "fftwf_malloc", fftwf_malloc) &&
                        LookUp(fftwLib, "fftwf_plan_dft_1d", fftwf_plan_dft_1d) &&
                        LookUp(fftwLib, "fftwf_execute", fftwf_execute) &&
                        LookUp(fftwLib, "fftwf_execute_dft", fftwf_execute_dft) &&
                        LookUp(fftwLib, "fftwf_destroy_plan", fftwf_destroy_plan) &&
                        LookUp(fftwLib, "fftwf_cleanup", fftwf_cleanup) &&
                        LookUp(fftwLib, "fftwf_free", fftwf_free);
  if (!complete) {
    // A library without every function is treated like a missing one: kissfft throughout.
    dlclose(fftwLib);
    fftwLib = nullptr;
    return;
  }
  // Only a complete load switches to FFTW and counts towards liveFftwBackends, matching the
  // destructor, which returns early when fftwLib is null.
  fftwMissing = false;
  ++liveFftwBackends;
}

FftBackend::~FftBackend() {
  if (fftwLib == nullptr) return;
  if (--liveFftwBackends == 0) fftwf_cleanup();
  dlclose(fftwLib);
}

FftComplex* FftBackend::Alloc(std::size_t n) const {
  // A zero size still allocates one element, so a null pointer means only failure, raised as
  // std::bad_alloc for SetUpBuffers to undo.
  const std::size_t bytes = (n == 0 ? 1 : n) * sizeof(FftComplex);
  void* p = fftwMissing ? std::malloc(bytes) : fftwf_malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<FftComplex*>(p);
}

void FftBackend::Free(FftComplex* p) const {
  if (p == nullptr) return;
  if (fftwMissing) {
    std::free(p);
  } else {
    fftwf_free(p);
  }
}

void* FftBackend::MakePlan(int n, FftComplex* in, FftComplex* out, bool inverse) const {
  // kissfft ignores in and out here and allocates its own configuration, which DestroyPlan hands
  // to std::free; a null plan from either back end becomes std::bad_alloc.
  void* plan =
      fftwMissing
          ? static_cast<void*>(kiss_fft_alloc(n, inverse ? 1 : 0, nullptr, nullptr))
          : fftwf_plan_dft_1d(n, in, out, inverse ? kFftwBackward : kFftwForward, kFftwEstimate);
  if (plan == nullptr) throw std::bad_alloc();
  return plan;
}

void FftBackend::DestroyPlan(void* plan) const {
  if (plan == nullptr) return;
  if (fftwMissing) {
    std::free(plan);
  } else {
    fftwf_destroy_plan(plan);
  }
}

void FftBackend::ExecutePlanned(void* plan, const FftComplex* in, FftComplex* out) const {
  if (fftwMissing) {
    kiss_fft(static_cast<kiss_fft_cfg>(plan), reinterpret_cast<const kiss_fft_cpx*>(in),
             reinterpret_cast<kiss_fft_cpx*>(out));
  } else {
    // fftwf_execute runs on the arrays the plan was made with, so in and out are ignored on this
    // back end.
    fftwf_execute(plan);
  }
}

void FftBackend::ExecuteOn(void* plan, const FftComplex* in, FftComplex* out) const {
  if (fftwMissing) {
    kiss_fft(static_cast<kiss_fft_cfg>(plan), reinterpret_cast<const kiss_fft_cpx*>(in),
             reinterpret_cast<kiss_fft_cpx*>(out));
  } else {
    // The const_cast only fits FFTW's signature; the arrays must match the plan's alignment and
    // stay out of place, as each task's own buffer pair does.
    fftwf_execute_dft(plan, const_cast<FftComplex*>(in), out);
  }
}
