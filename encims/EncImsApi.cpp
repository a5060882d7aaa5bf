// The C boundary of encoded ion mobility: checks, the module-level engine, return codes.
#include "encims/EncIms.h"
#include "frame/Boundary.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

namespace {

// Unpacks and length-checks seqParams; on success the engine exists and holds the sequence.
QxRetVal PrepareEngine(const int* seqParams) {
  int order = 0, oversampling = 0, taps = 0, seed = 0;
  SplitSequenceParameters(seqParams[0], seqParams[1], order, oversampling, taps, seed);
  if (!SequenceLengthSupported(order, oversampling)) return QxRvOutOfBounds;
  if (encIms == nullptr) encIms = new CEncIms();
  if (!encIms->SetSequenceParams(order, oversampling, taps, seed)) return QxRvOutOfBounds;
  return QxRvSuccess;
}

}  // namespace

QX_API QxRetVal QxEncImsCorrelateProfile(float* profile, int nbrSeqParams, const int* seqParams) {
  return qx::Guard(QxRvError, [&] {
    if (profile == nullptr) return QxRvError;
    if (nbrSeqParams != 2) return QxRvOutOfBounds;
    if (seqParams == nullptr) return QxRvError;
    const QxRetVal rv = PrepareEngine(seqParams);
    if (rv != QxRvSuccess) return rv;
    encIms->MultiCorrelate(profile, 3, 1, 0, 0.0f);
    return QxRvSuccess;
  });
}

QX_API QxRetVal QxEncImsCorrelateMultiProfiles(void* data, int layout, int nbrProfiles,
                                               int nbrThreads, int nbrSeqParams,
                                               const int* seqParams, float threshold) {
  return qx::Guard(QxRvError, [&] {
    if (nbrProfiles < 0 || (data == nullptr && nbrProfiles > 0)) return QxRvError;
    if (nbrThreads < 0) return QxRvError;
    if (nbrSeqParams != 2) return QxRvOutOfBounds;
    if (seqParams == nullptr) return QxRvError;
    const QxRetVal rv = PrepareEngine(seqParams);
    if (rv != QxRvSuccess) return rv;
    encIms->MultiCorrelate(data, layout, nbrProfiles, nbrThreads, threshold);
    return QxRvSuccess;
  });
}

QX_API QxRetVal QxEncImsCleanup(void) {
  return qx::Guard(QxRvError, [&] {
    if (encIms == nullptr) return QxRvError;
    delete encIms;
    encIms = nullptr;
    return QxRvSuccess;
  });
}
