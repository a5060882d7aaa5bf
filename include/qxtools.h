/*
 * qxtools: numerical and chemical routines for time-of-flight mass spectrometry.
 *
 * The whole interface is this flat set of C functions. Conventions shared by all of them:
 *  - Most functions return a QxRetVal; functions that return a number return NaN when they
 *    cannot compute it. No function prints, logs, touches files or lets an exception escape.
 *  - Every output buffer belongs to the caller. Where a length is passed by pointer it carries
 *    the capacity in and the needed or used length out; a changed length is reported as
 *    QxRvValueAdjusted (each function says whether the buffer was filled in that case).
 *  - Optional output pointers may be NULL and are then not written.
 *  - Functions of one family share module-level state (the current calibration, the single-ion
 *    processor, the correlation engine, the last molecule, the last decomposition) and must be
 *    serialised by the caller. The peak shapes and fits and the image functions are stateless
 *    and may run concurrently.
 */
#ifndef QXTOOLS_H
#define QXTOOLS_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The one export macro: everything else in the library is hidden. */
#if defined(__GNUC__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== frame ==== */

/* Return code of the library: a 32-bit signed integer. */
typedef int32_t QxRetVal;

#define QxRvRecNotRunning      ((QxRetVal)0)  /* not returned by this library */
#define QxRvAcquisitionActive  ((QxRetVal)1)  /* not returned by this library */
#define QxRvAcquisitionInactive ((QxRetVal)2) /* not returned by this library */
#define QxRvFileNotFound       ((QxRetVal)3)  /* not returned by this library */
#define QxRvSuccess            ((QxRetVal)4)  /* the call did its work */
#define QxRvError              ((QxRetVal)5)  /* null pointer, count too small, missing object, failed fit */
#define QxRvOutOfBounds        ((QxRetVal)6)  /* selector or index outside its range */
#define QxRvNoData             ((QxRetVal)7)  /* not returned by this library */
#define QxRvTimeout            ((QxRetVal)8)  /* not returned by this library */
#define QxRvValueAdjusted      ((QxRetVal)9)  /* a length written back differs from the one passed in */
#define QxRvInvalidParameter   ((QxRetVal)10) /* a chemical formula was rejected */
#define QxRvInvalidValue       ((QxRetVal)11) /* a processing option name or value was not accepted */
#define QxRvOperationAborted   ((QxRetVal)12) /* a search stopped at its candidate limit */

/* Buffer of 64 bytes into which QxTranslateReturnValue writes its text. */
QX_API extern char QxTranslateReturnValueBuffer[64];

/*
 * Text of a return code.
 *   code: any value; 0..12 give their fixed texts, others "unknown QxRetVal (N)".
 * Returns a pointer to QxTranslateReturnValueBuffer, valid for the life of the library and
 * overwritten by the next call (so calls must be serialised).
 * Typical usage: printf("%s\n", QxTranslateReturnValue(rv));
 */
QX_API char* QxTranslateReturnValue(int code);

/* ==== end frame ==== */

/* ==== peak fitting ==== */
/* ==== end peak fitting ==== */

/* ==== mass calibration ==== */
/* ==== end mass calibration ==== */

/* ==== chemistry: molecules and isotope patterns ==== */
/* ==== end chemistry: molecules and isotope patterns ==== */

/* ==== chemistry: mass decomposition ==== */
/* ==== end chemistry: mass decomposition ==== */

/* ==== single-ion processing ==== */
/* ==== end single-ion processing ==== */

/* ==== encoded ion mobility ==== */

/*
 * Gate sequences are described by two packed 32-bit words, seqParams[0..1]:
 *   seqParams[0] bits 0-4 register length (order), bits 5-10 samples per chip (oversampling),
 *   bits 11-28 feedback taps (bit k: register bit k feeds the parity), bits 29-31 ignored;
 *   seqParams[1] the initial register contents (seed).
 * A profile holds count = oversampling * (2^order - 1) samples; count must lie in 1 .. 2^26.
 * Correlation replaces each profile by the magnitude of its circular cross-correlation with
 * the gate sequence, baseline removed and divided by count. The engine behind these calls is
 * created by the first of them and kept, with its transforms and threads, until
 * QxEncImsCleanup; the three functions must not run concurrently.
 */

/*
 * Correlates one profile in place (count floats) when its sum is >= 0; a profile with a
 * negative sum is left unchanged.
 *   profile:      count floats, in/out.
 *   nbrSeqParams: must be 2.
 *   seqParams:    the two packed words above.
 * Returns QxRvSuccess; QxRvError for a null profile or seqParams; QxRvOutOfBounds when
 * nbrSeqParams is not 2 or count is 0 or above 2^26 (nothing is created or changed then).
 * Typical usage: int sp[2] = {9 | 4 << 5 | 17 << 11, 1}; QxEncImsCorrelateProfile(p, 2, sp);
 */
QX_API QxRetVal QxEncImsCorrelateProfile(float* profile, int nbrSeqParams, const int* seqParams);

/*
 * Correlates nbrProfiles profiles of count values in place, spread over worker threads; the
 * call blocks until all are done. A profile whose mean is below threshold is left as it is.
 *   data:        the profiles, laid out per `layout` (element j of profile i):
 *                0 float** data, data[i][j];        1 float** data (count pointers), data[j][i];
 *                2 float* data, data[i + j * nbrProfiles];  3 float* data, data[i * count + j];
 *                4-7 as 0-3 with double elements (correlated in single precision; profiles
 *                below the threshold come back rounded to single precision).
 *                A layout outside 0-7 leaves the data untouched (and still succeeds).
 *   nbrProfiles: >= 0; nbrThreads: >= 0, 0 = one per hardware thread (4 when unknown), capped
 *                at the hardware thread count.
 *   nbrSeqParams, seqParams: as for QxEncImsCorrelateProfile.
 *   threshold:   minimum mean value of a profile for it to be correlated.
 * Returns QxRvSuccess; QxRvError for a negative nbrProfiles or nbrThreads, a null data with
 * nbrProfiles > 0, a null seqParams, or a failure inside a worker; QxRvOutOfBounds when
 * nbrSeqParams is not 2 or count is 0 or above 2^26.
 */
QX_API QxRetVal QxEncImsCorrelateMultiProfiles(void* data, int layout, int nbrProfiles,
                                               int nbrThreads, int nbrSeqParams,
                                               const int* seqParams, float threshold);

/*
 * Releases the correlation engine with its buffers, transforms and worker threads.
 * Returns QxRvSuccess, or QxRvError when there is no engine.
 */
QX_API QxRetVal QxEncImsCleanup(void);

/* ==== end encoded ion mobility ==== */

/* ==== image data and spectra integration ==== */
/* ==== end image data and spectra integration ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
