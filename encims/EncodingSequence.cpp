#include "encims/EncodingSequence.h"

#include "encims/EncIms.h"

void SplitSequenceParameters(int packed, int seed, int& order, int& oversampling, int& taps,
                             int& seedOut) {
  const auto bits = static_cast<std::uint32_t>(packed);
  order = static_cast<int>(bits & 0x1fU);
  oversampling = static_cast<int>((bits & 0x7e0U) >> 5);
  taps = static_cast<int>((bits & 0x1ffff800U) >> 11);
  seedOut = seed;
}

std::int64_t SequenceLength(int order, int oversampling) {
  if (order < 0 || order > 31 || oversampling < 0) return -1;
  return ((std::int64_t{1} << order) - 1) * oversampling;
}

// ---- the sequence side of the engine ----

int CEncIms::Parity(unsigned value) {
  const std::uint32_t v = value;
  const std::uint32_t x = v ^ (v >> 1);
  const std::uint32_t y = x ^ (x >> 2);
  return static_cast<int>((((y & 0x11111111U) * 0x11111111U) >> 28) & 1U);
}

void CEncIms::GetSequence(float* dst) const {
  if (count < 1 || seqIn.get() == nullptr) return;
  const FftComplex* s = seqIn.get();
  for (int k = 0; k < count; ++k) dst[k] = s[k].re;
}

bool CEncIms::SetSequenceParams(int newOrder, int newOversampling, int newTaps, int newSeed) {
  if (!SequenceLengthSupported(newOrder, newOversampling)) return false;
  count = static_cast<int>(SequenceLength(newOrder, newOversampling));
  if (newOrder != order || newOversampling != oversampling) {
    SetUpBuffers();
    order = newOrder;
    oversampling = newOversampling;
    taps = -1;
    seed = -1;
  }
  if (newTaps == taps && newSeed == seed) return true;
  GenerateSequence(newTaps, newSeed);
  SequenceSpectrum();
  const int previousTaps = taps;
  taps = newTaps;
  seed = newSeed;
  // A new seed only shifts the sequence cyclically, which leaves the artifact lag valid.
  if (previousTaps != newTaps) ArtifactSearch();
  return true;
}

void CEncIms::GenerateSequence(int newTaps, int newSeed) {
  const int chips = (1 << order) - 1;
  chipBuf.assign(static_cast<std::size_t>(chips), 0);
  FftComplex* s = seqIn.get();
  // The register shifts right, emits its lowest bit and feeds the parity of the tapped bits
  // into bit order - 1; the seed is used unmasked.
  std::uint32_t f = static_cast<std::uint32_t>(newSeed);
  const std::uint32_t mask = static_cast<std::uint32_t>(newTaps);
  for (int c = 0; c < chips; ++c) {
    const unsigned char bit = static_cast<unsigned char>(f & 1U);
    chipBuf[c] = bit;
    FftComplex* chip = s + static_cast<std::size_t>(c) * oversampling;
    for (int k = 0; k < oversampling; ++k) chip[k] = {static_cast<float>(bit), 0.0f};
    const std::uint32_t b = static_cast<std::uint32_t>(Parity(mask & f));
    f = (f | (b << order)) >> 1;
  }
  if (!hadamardAllowed || !hadamard.Setup(chipBuf, order, oversampling)) hadamard.Clear();
}
