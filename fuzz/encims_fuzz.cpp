// SPDX-License-Identifier: MIT
// Encoded ion-mobility correlation with random sequence parameters, layouts, profile values,
// thread counts and thresholds; the engine is kept, replaced and released along the way.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

namespace {

constexpr int64_t kMaxFuzzCount = 2048;  // longer profiles only cost time

int64_t Count(int packed) {
  const uint32_t bits = static_cast<uint32_t>(packed);
  const int order = bits & 0x1f;
  const int oversampling = (bits >> 5) & 0x3f;
  return ((int64_t{1} << order) - 1) * oversampling;
}

float Value(FuzzInput& in) {
  const uint8_t kind = in.Byte();
  if (kind < 8) return static_cast<float>(in.Double(-1.0, 1.0));  // NaN, infinities, extremes
  return static_cast<float>(kind) - 100.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzInput in(data, size);
  int seq[2] = {in.Raw<int32_t>(), in.Raw<int32_t>()};
  const int64_t described = Count(seq[0]);
  if (described > kMaxFuzzCount && described <= (int64_t{1} << 26)) {
    // Keep the taps and the top bits, shrink the register to at most 8 bits.
    seq[0] = static_cast<int>((static_cast<uint32_t>(seq[0]) & ~0x1fU) | (1 + (seq[0] & 7)));
    if (Count(seq[0]) > kMaxFuzzCount) seq[0] = (seq[0] & ~0x7e0) | (1 << 5);
  }
  const int64_t count = Count(seq[0]);
  const bool valid = count >= 1 && count <= kMaxFuzzCount;

  const uint8_t mode = in.Byte();
  const int nbrSeqParams = (mode & 0x30) ? 2 : in.Int(-1, 3);
  const QxRetVal sequenceRv = nbrSeqParams != 2 ? QxRvOutOfBounds
                              : valid           ? QxRvSuccess
                                                : QxRvOutOfBounds;
  if (mode & 0x80) QxEncImsCleanup();

  if (mode & 1) {
    std::vector<float> profile(valid ? count : 1);
    for (float& v : profile) v = Value(in);
    const QxRetVal rv = QxEncImsCorrelateProfile(profile.data(), nbrSeqParams, seq);
    FUZZ_CHECK(rv == sequenceRv);
    return 0;
  }

  const int layout = (mode & 0x40) ? in.Int(-2, 9) : in.Int(0, 7);
  const int nbrProfiles = in.Int(-1, 5);
  const int nbrThreads = in.Int(-1, 3);
  const float threshold = (mode & 2) ? Value(in) : -1e30f;
  const size_t n = valid && nbrProfiles > 0 ? static_cast<size_t>(nbrProfiles) : 0;
  const size_t c = valid ? static_cast<size_t>(count) : 0;

  // The flat data in layout 3 order (profile after profile); pointer layouts point into it.
  std::vector<float> f(n * c);
  for (float& v : f) v = Value(in);
  std::vector<double> d(f.begin(), f.end());
  std::vector<float> fT(n * c);
  std::vector<double> dT(n * c);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < c; ++j) fT[i + j * n] = dT[i + j * n] = f[i * c + j];
  std::vector<float*> fRows, fCols;
  std::vector<double*> dRows, dCols;
  for (size_t i = 0; i < n; ++i) fRows.push_back(&f[i * c]), dRows.push_back(&d[i * c]);
  for (size_t j = 0; j < c && n > 0; ++j) fCols.push_back(&fT[j * n]), dCols.push_back(&dT[j * n]);

  void* arg = nullptr;
  switch (layout) {
    case 0:
      arg = fRows.data();
      break;
    case 1:
      arg = fCols.data();
      break;
    case 2:
      arg = fT.data();
      break;
    case 3:
      arg = f.data();
      break;
    case 4:
      arg = dRows.data();
      break;
    case 5:
      arg = dCols.data();
      break;
    case 6:
      arg = dT.data();
      break;
    case 7:
      arg = d.data();
      break;
    default:
      arg = f.data();
      break;  // an unknown layout must leave the data alone
  }
  static float unread;  // the sequence is refused before any profile is read
  if (nbrProfiles > 0 && !valid) arg = &unread;
  const std::vector<float> before = f;
  const QxRetVal rv = QxEncImsCorrelateMultiProfiles(arg, layout, nbrProfiles, nbrThreads,
                                                     nbrSeqParams, seq, threshold);
  if (nbrProfiles < 0 || nbrThreads < 0 || (arg == nullptr && nbrProfiles > 0)) {
    FUZZ_CHECK(rv == QxRvError);
  } else {
    FUZZ_CHECK(rv == sequenceRv);
  }
  if (layout < 0 || layout > 7)
    for (size_t k = 0; k < f.size(); ++k)
      FUZZ_CHECK(std::memcmp(&f[k], &before[k], sizeof(float)) == 0);
  return 0;
}
