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

/*
 * Formula syntax shared by the three functions below: element symbols with decimal counts
 * ("H2O"; symbols are case-sensitive, "Co" is cobalt, "CO" carbon and oxygen), groups in ()
 * or {} with a multiplier ("(CH3)2N"), isotope labels in square brackets ("[13C]H4", "[2H]2O")
 * and a trailing charge of + and - signs ("NH4+", "SO4--"). Counts and multipliers must fit a
 * signed 32-bit integer, the atom total 32 bits, and the expanded formula 1,000,000 characters.
 * The three functions share the last parsed molecule (rebuilt only when the formula text
 * changes, together with its last isotope pattern), so calls must be serialised.
 */

/*
 * Mass of a formula.
 *   molecule: zero-terminated formula text (in).
 *   mass:     receives the mass in u, the sum of the exact masses of the atoms (main isotopes,
 *             or the labelled ones); for charge z != 0 the m/z (M - z * electronMass) / |z|.
 * Returns QxRvSuccess; QxRvError if an argument is NULL; QxRvInvalidParameter if the formula
 * is rejected (mass untouched).
 * Typical usage: double m; if (QxGetMoleculeMass("H2O", &m) == QxRvSuccess) ...
 */
QX_API QxRetVal QxGetMoleculeMass(const char* molecule, double* mass);

/*
 * Isotope pattern of a formula, estimated method: one line per nominal mass, its mass the
 * probability-weighted mean. Each element's distribution is combined by repeated convolution,
 * and after each convolution the lines not above abundanceLimit are cut off at both ends.
 *   molecule:       zero-terminated formula text (in).
 *   abundanceLimit: a probability (fraction of all molecules, not percent) (in).
 *   nbrPeaks:       capacity of the two arrays in lines (in); the number of lines (out).
 *   peakMass:       line m/z values, ascending (out; may be NULL when *nbrPeaks is 0).
 *   peakAbundance:  line abundances, the largest line 100 (out; as peakMass).
 * Returns QxRvSuccess when *nbrPeaks equalled the line count; QxRvValueAdjusted when it did not
 * (the first min(capacity, count) lines are written and *nbrPeaks receives the count: pass 0
 * and NULL arrays to learn the size); QxRvError if molecule or nbrPeaks is NULL, an array is
 * NULL while *nbrPeaks is not 0, or no line remains (limit too high or NaN);
 * QxRvInvalidParameter if the formula is rejected. Isotope labels do not enter: every atom
 * counts with its element's natural abundances. A second call with the same formula, limit
 * and method reuses the computed pattern.
 */
QX_API QxRetVal QxGetIsotopePattern(const char* molecule, double abundanceLimit, int* nbrPeaks,
                                    double* peakMass, double* peakAbundance);

/*
 * Isotope pattern of a formula, exact method: one line per distinct exact mass (isotope
 * compositions closer than 1e-10 u merged), keeping every isotope composition whose
 * probability is at least abundanceLimit (at 0, isotopes of abundance 0 give lines of
 * abundance 0). Arguments, buffer negotiation and return codes as QxGetIsotopePattern; in
 * addition QxRvError when the pattern would hold more than 10,000,000 lines or memory runs out.
 */
QX_API QxRetVal QxGetIsotopePattern2(const char* molecule, double abundanceLimit, int* nbrPeaks,
                                     double* peakMass, double* peakAbundance);

/* ==== end chemistry: molecules and isotope patterns ==== */

/* ==== chemistry: mass decomposition ==== */
/* ==== end chemistry: mass decomposition ==== */

/* ==== single-ion processing ==== */
/* ==== end single-ion processing ==== */

/* ==== encoded ion mobility ==== */
/* ==== end encoded ion mobility ==== */

/* ==== image data and spectra integration ==== */
/* ==== end image data and spectra integration ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
