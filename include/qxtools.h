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

/*
 * Peak shapes. A peak is described by seven doubles, in this order:
 *   [0] baseline offset, [1] baseline slope (baseline = offset + slope * x, x absolute),
 *   [2] amplitude A (height above the baseline at the position),
 *   [3] FWHM left of the position (x <= position), [4] FWHM right of it,
 *   [5] position, [6] Lorentz fraction mu in 0..1.
 * The peak term is A * (mu * L + (1 - mu) * G), with G the Gaussian and L the Lorentzian of
 * height 1 and the side's FWHM; both are 1/2 at half a width from the position.
 * All values are in the caller's abscissa unit (sample index, time or mass).
 *
 * Peak types of the fits: 6 * asymmetric + 3 * with baseline + shape (0 Gaussian,
 * 1 Lorentzian, 2 Gauss-Lorentz mixture), so 0..11:
 *   0 Gauss, 1 Lorentz, 2 mixture; 3..5 the same with a baseline;
 *   6..8 asymmetric (two widths); 9..11 asymmetric with a baseline.
 * Type -1 only estimates position, height and width from the three points around the maximum.
 */

/*
 * Value of a peak at x.
 *   peak7: the seven-value description above (read only, must hold seven values).
 * Returns the baseline plus the peak term; NaN if peak7 is NULL. A width of 0 gives what the
 * floating-point arithmetic gives (NaN or infinity near the position); nothing is checked.
 * Typical usage: y = QxEvalSinglePeak(peak7, x) with peak7 from QxFitSinglePeak2.
 */
QX_API double QxEvalSinglePeak(const double* peak7, double x);

/*
 * Fits one peak of the given type to n points.
 *   n: number of points (>= 1; a fit needs at least as many points as the type has parameters).
 *   y: n ordinates (read). x: n ascending abscissae (read), or NULL for the indices 0..n-1.
 *   peakType: -1..11 (see above).
 *   blOffset .. mu: the seven values of the peak description, each in (start values) and out
 *     (result). If all seven are exactly 0 (and always for type -1) the start values are
 *     estimated from the three points around the largest y: a parabola through ln y (exact for
 *     a sampled Gaussian) or through y when a value is not positive. The mixture types always
 *     start from mu = 0.5. The result has mu = 0 for Gaussians and 1 for Lorentzians, equal
 *     widths for symmetric types, offset = slope = 0 without baseline, widths >= 0.
 * Returns QxRvSuccess; QxRvError if n < 1 or a pointer other than x is NULL (nothing written),
 * if estimation is needed and the largest y is the first or last point (nothing written), if
 * type -1 found no apex (fallback estimates written: the point of the maximum, width 1) or if
 * the fit failed (the start values are left in the seven values); QxRvOutOfBounds for a type
 * outside -1..11 (nothing written).
 * Safe to call from several threads at once.
 */
QX_API QxRetVal QxFitSinglePeak(int n, const double* y, const double* x, int peakType,
                                double* blOffset, double* blSlope, double* amplitude,
                                double* fwhmLo, double* fwhmHi, double* position, double* mu);

/*
 * QxFitSinglePeak with the seven values in one array peak7 (in and out, seven doubles).
 * Same return codes; QxRvError also for peak7 NULL.
 * Typical usage: double p[7] = {0}; if (QxFitSinglePeak2(n, y, NULL, 6, p) == QxRvSuccess) ...
 */
QX_API QxRetVal QxFitSinglePeak2(int n, const double* y, const double* x, int peakType,
                                 double* peak7);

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
/* ==== end encoded ion mobility ==== */

/* ==== image data and spectra integration ==== */
/* ==== end image data and spectra integration ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
