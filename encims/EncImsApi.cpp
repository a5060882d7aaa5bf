// SPDX-License-Identifier: MIT
// The C boundary of encoded ion mobility: checks, the module-level engine, return codes.
#include <string>

#include "encims/EncIms.h"
#include "frame/Boundary.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

namespace {

using std::to_string;

// Refuses with QxRvOutOfBounds; the 2^26 in the message is kMaxSequenceLength, so the two must
// change together.
QxRetVal LengthRefused(int order, int oversampling) {
  return qx::Refuse(QxRvOutOfBounds, "seqParams: oversampling " + to_string(oversampling) +
                                         " x (2^" + to_string(order) +
                                         " - 1) chips outside 1..2^26 samples");
}

QxRetVal CountRefused(int nbrSeqParams) {
  return qx::Refuse(QxRvOutOfBounds, "nbrSeqParams " + to_string(nbrSeqParams) + " is not 2");
}

// Unpacks and length-checks seqParams; on success the engine exists and holds the sequence.
QxRetVal PrepareEngine(const int* seqParams) {
  // The length is checked before the engine is created, so a refused first call leaves encIms null
  // and allocates nothing.
  int order = 0, oversampling = 0, taps = 0, seed = 0;
  SplitSequenceParameters(seqParams[0], seqParams[1], order, oversampling, taps, seed);
  if (!SequenceLengthSupported(order, oversampling)) return LengthRefused(order, oversampling);
  // The engine is created on the first accepted call and kept across calls, with its sequence,
  // plans and pool, until QxEncImsCleanup deletes it.
  if (encIms == nullptr) encIms = new CEncIms();
  if (!encIms->SetSequenceParams(order, oversampling, taps, seed))
    return LengthRefused(order, oversampling);
  return QxRvSuccess;
}

}  // namespace

QX_API QxRetVal QxEncImsCorrelateProfile(float* profile, int nbrSeqParams, const int* seqParams) {
  return qx::Guard(QxRvError, [&] {
    if (profile == nullptr) return qx::Refuse(QxRvError, "profile is NULL");
    if (nbrSeqParams != 2) return CountRefused(nbrSeqParams);
    if (seqParams == nullptr) return qx::Refuse(QxRvError, "seqParams is NULL");
    const QxRetVal rv = PrepareEngine(seqParams);
    if (rv != QxRvSuccess) return rv;
    // Layout 3 is float data with profiles back to back, here a single profile of count values;
    // nbrThreads 0 sizes the pool by the hardware thread count (4 if unknown), and threshold 0
    // correlates the profile when its sum is at least 0, otherwise it is written back unchanged.
    encIms->MultiCorrelate(profile, 3, 1, 0, 0.0f);
    return QxRvSuccess;
  });
}

QX_API QxRetVal QxEncImsCorrelateMultiProfiles(void* data, int layout, int nbrProfiles,
                                               int nbrThreads, int nbrSeqParams,
                                               const int* seqParams, float threshold) {
  return qx::Guard(QxRvError, [&] {
    if (nbrProfiles < 0)
      return qx::Refuse(QxRvError, "nbrProfiles " + to_string(nbrProfiles) + " below 0");
    // Null data is accepted only with zero profiles; layout is not checked here, and
    // CorrelateThread leaves the data untouched for a layout outside 0-7.
    if (data == nullptr && nbrProfiles > 0) return qx::Refuse(QxRvError, "data is NULL");
    if (nbrThreads < 0)
      return qx::Refuse(QxRvError, "nbrThreads " + to_string(nbrThreads) + " below 0");
    if (nbrSeqParams != 2) return CountRefused(nbrSeqParams);
    if (seqParams == nullptr) return qx::Refuse(QxRvError, "seqParams is NULL");
    const QxRetVal rv = PrepareEngine(seqParams);
    if (rv != QxRvSuccess) return rv;
    // threshold is a mean per sample: with count 1000 and threshold 2, a profile is correlated
    // only if its single-precision sum reaches 2000.
    encIms->MultiCorrelate(data, layout, nbrProfiles, nbrThreads, threshold);
    return QxRvSuccess;
  });
}

QX_API QxRetVal QxEncImsCleanup(void) {
  return qx::Guard(QxRvError, [&] {
    // After the deletion the next correlate call creates a fresh engine.
    if (encIms == nullptr) return qx::Refuse(QxRvError, "no correlation engine to clean up");
    delete encIms;
    encIms = nullptr;
    return QxRvSuccess;
  });
}
