/* SPDX-License-Identifier: MIT */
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
/* QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_PATCH, QX_VERSION_STRING of this header. */
#include "qxtools_version.h"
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

/* clang-format off */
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
/* clang-format on */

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

/*
 * Fits a group of overlapping peaks at known nominal positions to n points. Each peak has its
 * own amplitude; shape, widths, Lorentz fraction, a common shift of all positions and a linear
 * baseline are shared and each fitted or held as the option bits say.
 *   n: number of points (>= 2); x: n ascending abscissae; y: n ordinates (both read).
 *   m: number of peaks (>= 1); positions: m nominal positions (read; peak k sits at
 *     positions[k] + shift).
 *   amplitudes: m peak heights, in and out; if none is positive they are estimated first.
 *   shared6: six values in and out: [0] baseline offset, [1] baseline slope (baseline =
 *     offset + slope * x), [2] FWHM left of each peak (both sides when symmetric), [3] FWHM
 *     right of each peak, [4] Lorentz fraction mu, [5] shift.
 *   options: bits 0-1 shape (0 Gaussian, mu = 0; 1 Lorentzian, mu = 1; 2 mixture, mu from
 *     shared6[4]; 3 refused), 4 asymmetric, 8 fit the baseline (never negative over the data;
 *     offset and slope both 0 start from the secant of the data), 16 fit the widths, 32 fit mu
 *     (mixture only; a mu below 1e-6 or above 0.999999 becomes 0.5, whatever the shape),
 *     64 fit the shift, 128 scale the amplitudes so that the model's area equals the sum of y.
 * On return the widths are >= 0 and shared6[3] equals shared6[2] after a symmetric fit.
 * Returns QxRvSuccess; QxRvError for n < 2, m < 1, a NULL array or shape bits 3 (nothing
 * written), or when the fit did not converge (the results are written all the same).
 * Safe to call from several threads at once with separate arrays.
 */
QX_API QxRetVal QxMultiPeakFit(int n, const double* x, const double* y, int m,
                               const double* positions, double* amplitudes, double* shared6,
                               int options);

/*
 * Value at x of the model of QxMultiPeakFit: shared6[0] + shared6[1] * x plus, for each of
 * the m peaks, amplitudes[k] times the mixture of Gauss and Lorentz shapes (mu = shared6[4])
 * with widths shared6[2] left and shared6[3] right of positions[k] + shared6[5].
 * Returns NaN if an array is NULL; nothing else is checked.
 */
QX_API double QxEvalMultiPeak(int m, const double* positions, const double* amplitudes,
                              const double* shared6, double x);

/*
 * Fits the resolving power against mass, R(m) = R0 / (1 + exp(-(m - m0) / dm)), to n points.
 *   n: number of points (>= 3); mass, resolution: n values each (read).
 *   r0 (plateau resolution), m0 (mass of half the plateau), dm (width of the rise in mass
 *     units, positive for a rising curve): start values in, fitted values out.
 * Returns QxRvSuccess; QxRvError for n < 3 or a NULL pointer (nothing written) or when the fit
 * failed (the start values are left).
 */
QX_API QxRetVal QxFitResolution(int n, const double* mass, const double* resolution, double* r0,
                                double* m0, double* dm);

/* The resolving power R0 / (1 + exp(-(mass - m0) / dm)) of QxFitResolution's model. */
QX_API double QxEvalResolution(double r0, double m0, double dm, double mass);

/* ==== end peak fitting ==== */

/* ==== mass calibration ==== */

/*
 * Calibration modes: the law between sample index i (fractional allowed) and mass m
 * (mass-to-charge ratio), with parameters p1 = p[0], p2 = p[1], ...
 *   0: i = p1*sqrt(m) + p2                        (2 parameters)
 *   1: i = p1*1/sqrt(m) + p2                      (2)
 *   2: i = p1*m^p3 + p2                           (3)
 *   3: i = p1*sqrt(m) + p2 + p3*(m-p4)^2          (4)
 *   4: i = p1*sqrt(m) + p2 + p3*m^2 + p4*m + p5   (5)
 *   5: m = p1*i^2 + p2*i + p3                     (3)
 * The library holds one current model. Every function below names a mode: naming the current
 * one keeps its parameters, naming another replaces the model by a fresh one with all
 * parameters 0.0, naming an invalid one (outside 0..5) leaves no model. Single-ion processing
 * and spectra integration convert through these functions too, so all of them must be
 * serialised by the caller.
 */

/*
 * Mass of a sample index.
 *   massCalibMode: 0..5.
 *   p: the mode's parameters (as many as the mode has), copied into the current model where
 *      they stay; NULL converts with the parameters the model holds (after a mode switch all
 *      0.0).
 *   tofSample: sample index.
 * Returns the mass; -1.0 for an invalid mode. Indices outside the law's range give 0.0
 * (mode 0: below p2; modes 2, 3, 4: below the index of mass 1e-6) or an IEEE infinity or NaN;
 * NaN gives NaN. Modes 2, 3 and 4 invert by Newton iteration (to 1e-4, 1e-10 and 1e-8 samples)
 * and return their last value after 100 steps.
 * Typical usage: m = QxTof2Mass(0, p, 20050.0);
 */
QX_API double QxTof2Mass(int massCalibMode, const double* p, double tofSample);

/*
 * Sample index of a mass: as QxTof2Mass, the other way round.
 * Returns the sample index; -1.0 for an invalid mode. A negative mass gives 0.0 (modes 0, 2,
 * 3, 4); in mode 1 a mass <= 0 gives 2000000000.0; in mode 5 a mass below the parabola's
 * vertex gives 0.0.
 */
QX_API double QxMass2Tof(int massCalibMode, const double* p, double mass);

/*
 * Fits the parameters of a mode to calibration points and leaves them in the current model.
 *   nbrPoints: number of points (>= 0); each mode needs a minimum: mode 0 one (keeping the
 *              held p2), modes 1 and 2 two, mode 5 three, mode 3 four (it refuses fewer than
 *              three and its last stage fits four parameters), mode 4 five. Two points give
 *              the exact law in modes 0 and 1. Every mode counts a fit whose residual
 *              vanishes entirely (points exactly on the law) as success. Mode 1 and the first
 *              stage of mode 3 start from the parameters the model holds.
 *   mass, tof: nbrPoints masses and their sample indices.
 *   weight: nbrPoints weights (>= 0, multiplying the squared residual), or NULL for all 1.
 *           Mode 1 always weights every point with 1.
 *   nbrParams: in: capacity of p; out: the mode's parameter count.
 *   p: out, the fitted parameters.
 *   twoParamP1, twoParamP2: out, may be NULL; the square-root-law result the fit produced on
 *           its way (modes 0 and 1: the result itself).
 * Returns QxRvSuccess; QxRvValueAdjusted when *nbrParams was larger than the count (fit done,
 * *nbrParams set); QxRvOutOfBounds for an invalid mode (no model left); QxRvError for a
 * negative nbrPoints, a NULL mass, tof, nbrParams or p, or a negative or NaN weight (nothing
 * changed), when *nbrParams is below the count (*nbrParams set, nothing fitted), or when the
 * fit fails, has too few points or ends with an infinite or NaN parameter (for example when
 * all masses are equal) (outputs not written; the model's parameters may have changed).
 */
QX_API QxRetVal QxMassCalibrate(int massCalibMode, int nbrPoints, const double* mass,
                                const double* tof, const double* weight, int* nbrParams, double* p,
                                double* twoParamP1, double* twoParamP2);

/*
 * Description text and parameter count of a mode; makes it the current mode.
 *   description: out, 64 bytes, may be NULL; receives the zero-terminated law as listed above
 *                (for example "i = p1*sqrt(m) + p2").
 *   nbrParams: out, may be NULL; the parameter count.
 * Returns QxRvSuccess, or QxRvOutOfBounds for an invalid mode (nothing written).
 */
QX_API QxRetVal QxGetMassCalibInfo(int massCalibMode, char* description, int* nbrParams);

/*
 * Square-root-law calibration (mode 0: i = p1*sqrt(m) + p2) of a raw spectrum without
 * calibration points: the nbrPeaks strongest peaks are taken (each then blanked out to twice
 * its half width) and (p1, p2) is searched on grids for the pair that puts their masses
 * closest to whole numbers, then refined down to steps of 1e-6. Suits spectra of small ions,
 * whose strong peaks lie near whole masses. Neither uses nor changes the current model.
 *   nbrSamples, spectrum: the spectrum (not modified).
 *   nbrPeaks: peaks to use, at least 2 and at most nbrSamples / 10.
 *   searchMode: only the low byte counts. 0: p1 in 500..840, 1500..1900 and 3000..3700 ns
 *               (divided by sampleInterval), p2 in 0..1000 (less startDelay/sampleInterval);
 *               1: also a wide grid (p1 100..17000, p2 -2000..2000) and the better of both
 *               results; above 1: no search, p1 = p2 = 0.0.
 *   startDelay: time of sample 0; blankingTime: samples up to blankingTime + 700 (relative to
 *               startDelay) are ignored; both in the unit of sampleInterval.
 *   sampleInterval: duration of one sample (ns), used in single precision; at least 0.01.
 *   p1, p2: out, the law in samples.
 * Returns QxRvSuccess, or QxRvError (nothing written) for a NULL spectrum, p1 or p2, too few
 * or too many peaks, or a sampleInterval below 0.01 or not finite. Peak positions are whole
 * sample indices, and the whole-number criterion cannot tell laws apart under which all the
 * peaks land near whole masses; no measure of the fit quality is returned.
 * Typical usage: QxBruteForceCalibrate(n, y, 10, 0, 0, 2000, 1.0, &p1, &p2);
 */
QX_API QxRetVal QxBruteForceCalibrate(int nbrSamples, const double* spectrum, int nbrPeaks,
                                      int searchMode, int startDelay, int blankingTime,
                                      double sampleInterval, double* p1, double* p2);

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
 * NULL while *nbrPeaks is not 0, no line remains (limit too high or NaN), or the molecule is
 * too large for the method (lines so wide that the convolutions would take more than 1e8 line
 * products: hundreds of millions of atoms, or about a million at limit 0);
 * QxRvInvalidParameter if the formula is rejected. Every atom written with an isotope label
 * counts as that pure isotope ("[13C]6H12O6" starts at 186.0835; "[12C]" is pure carbon-12),
 * the other atoms with their element's natural abundances. A second call with the same
 * formula, limit and method reuses the computed pattern.
 */
QX_API QxRetVal QxGetIsotopePattern(const char* molecule, double abundanceLimit, int* nbrPeaks,
                                    double* peakMass, double* peakAbundance);

/*
 * Isotope pattern of a formula, exact method: one line per distinct exact mass (isotope
 * compositions closer than 1e-10 u merged), keeping every isotope composition whose
 * probability is at least abundanceLimit (at 0, isotopes of abundance 0 give lines of
 * abundance 0). Isotope labels, arguments, buffer negotiation and return codes as
 * QxGetIsotopePattern; in addition QxRvError when the pattern would hold more than 10,000,000
 * lines or memory runs out.
 */
QX_API QxRetVal QxGetIsotopePattern2(const char* molecule, double abundanceLimit, int* nbrPeaks,
                                     double* peakMass, double* peakAbundance);

/* ==== end chemistry: molecules and isotope patterns ==== */

/* ==== chemistry: mass decomposition ==== */

/*
 * Candidate compositions of a measured mass: every combination of non-negative counts of the
 * given components whose exact mass lies within tolerance of targetMass, ranked by absolute
 * deviation (best first). The search replaces the previous one, which QxGetComposition reads.
 *   targetMass:      measured (neutral) mass to explain, in u; finite and not negative.
 *   tolerance:       largest accepted absolute deviation, in u; finite and not negative.
 *   nbrComponents:   number of components, at least 1.
 *   componentMass:   in, nbrComponents exact masses in u, each finite and within 0.5..100000.
 *   componentLabels: in, nbrComponents labels one after another, each ended by a zero byte
 *                    ("C\0H\0O\0"); each label shorter than 1024 bytes.
 *   nbrFilters:      number of filters, 0 (or less) for none.
 *   filterComponent: in, per filter the index of the filtered component (caller's order).
 *   filterReference: in, per filter the index of a reference component, or -1. With -1 the
 *                    filter bounds the count of the component, otherwise the ratio
 *                    count(component) / count(reference); a zero reference count rejects.
 *   filterMin, filterMax: in, per filter the inclusive bounds of that count or ratio.
 *   nbrResults:      out, number of accepted candidates.
 * Components of equal mass cannot be told apart by a filter (it applies to the last of them).
 * Returns QxRvSuccess (also when nothing is found); QxRvOperationAborted when 999999
 * candidates were evaluated, or when the search has done the work that walking that many
 * candidates would take (the candidates found so far are ranked, readable and counted in
 * *nbrResults); QxRvError for a null pointer (the filter arrays only when nbrFilters != 0),
 * no components, a component mass, filter index, target mass or tolerance outside the ranges
 * above, a least common multiple of the lightest nominal mass with another beyond 32-bit
 * signed range, or a search window of more than 1,000,000 nominal masses. A refused call keeps
 * the previous search.
 * Typical usage: QxDecomposeMass(46.0419, 0.001, 3, masses, "C\0H\0O\0", 0, 0, 0, 0, 0, &n);
 */
QX_API QxRetVal QxDecomposeMass(double targetMass, double tolerance, int nbrComponents,
                                const double* componentMass, const char* componentLabels,
                                int nbrFilters, const int* filterComponent,
                                const int* filterReference, const double* filterMin,
                                const double* filterMax, int* nbrResults);

/*
 * One ranked result of the last QxDecomposeMass.
 *   index:            0 (best) to *nbrResults - 1.
 *   sumFormula:       out, caller's buffer for the zero-terminated formula (labels with counts
 *                     above 1, the parts sorted as byte strings: "C2H6O").
 *   sumFormulaLength: in, the buffer's capacity in bytes; out, when too small, the length needed
 *                     including the terminator.
 *   mass:             out, the candidate's exact mass, u.
 *   massError:        out, targetMass minus mass, u.
 * Returns QxRvSuccess with the buffer cleared over its capacity and the formula copied in;
 * QxRvValueAdjusted when the capacity is not above the formula length (mass and massError are
 * written, the buffer is not touched); QxRvOutOfBounds for an index outside the results
 * (nothing written); QxRvError before any search or for a null pointer (nothing written).
 */
QX_API QxRetVal QxGetComposition(int index, char* sumFormula, int* sumFormulaLength, double* mass,
                                 double* massError);

/* ==== end chemistry: mass decomposition ==== */

/* ==== single-ion processing ==== */

/*
 * The single-ion processor counts the signal of single ion arrivals in raw digitizer
 * waveforms. Each histogram definition binds a mass window to a spectrum type; every
 * definition owns two sparse histograms, of the integrated event signal and of the event
 * amplitude. Options are set per spectrum type. All functions of this family share one
 * processor and must be serialised by the caller; setting "MassCalibMode" and processing a
 * waveform also switch the library's current mass calibration, so they must be serialised
 * with the calibration functions too.
 * Typical usage: QxSiInitializeHistograms, QxSiSetProcessingOptions per type, then
 * QxSiProcessSpectrum per waveform, QxSiGetHistogram (twice: length, then data), QxSiCleanup.
 */

/*
 * Creates the processor with nbrHistograms definitions.
 *   loMass, hiMass: nbrHistograms mass-to-charge values each (window ends), required.
 *   specType: nbrHistograms spectrum types (>= 0), or NULL for type 0 throughout.
 * Definitions with a negative mass or loMass > hiMass are dropped silently; the histogram
 * index of the read-outs counts only the kept ones. Every type starts with default options.
 * Returns QxRvSuccess; QxRvError when a processor exists already, a mass array is NULL,
 * nbrHistograms is negative, or a type is negative (nothing is created then).
 */
QX_API QxRetVal QxSiInitializeHistograms(int nbrHistograms, const double* loMass,
                                         const double* hiMass, const int* specType);

/*
 * Sets one processing option for spectrum type specType, or for every type when it is -1.
 *   option: zero-terminated key, case-sensitive; value: the option value as a double.
 * Keys (counts and indices are rounded: value + 0.5 truncated toward zero):
 *   "MassCalibMode" (calibration mode; resizes the parameter list to the mode's count),
 *   "MassCalibParam1", "MassCalibParam2", ... (calibration parameters, counted from 1),
 *   "FullScale" (digitizer input range, sample units), "SampleInterval" (read-out scale of
 *   integrated signals), "NbrBits" (1..30), "PreampGain", "PreSamples", "PostSamples"
 *   (samples added before/after each event, >= 0), "BaselineAndThresholdFromData"
 *   (0 fixed, 1 measured, 2 measured with a noise-peak fit), "NbrStdDevs" (>= 0),
 *   "Baseline", "Threshold" (fixed values), "NegativeSignal" (0/1),
 *   "BaselineAndThresholdInCodes" (1: baseline and threshold in digitizer codes, 0: in
 *   sample units), "DynBaselineStartSample", "DynBaselineEndSample" (window of the
 *   measurement, -1: last sample).
 * Returns QxRvSuccess; QxRvError without processor or with a NULL option; QxRvOutOfBounds
 * for specType < -1; QxRvInvalidValue for an unknown key, a type without histograms, a mode
 * the calibration does not know (the mode stays stored), a parameter number outside the
 * parameter count, or a value that cannot be stored (the option is then unchanged). With -1
 * the types before a refused one keep the change.
 */
QX_API QxRetVal QxSiSetProcessingOptions(const char* option, double value, int specType);

/* Empties every histogram and spectrum counter; options stay. QxRvError without processor. */
QX_API QxRetVal QxSiResetHistograms(void);

/* Deletes the processor. QxRvSuccess, or QxRvError when there is none. */
QX_API QxRetVal QxSiCleanup(void);

/*
 * Detects the events of one waveform and counts them into the histograms of its type: per
 * mass window at most one count in each histogram, at the summed integral and the largest
 * amplitude of all events in the window. Allocates nothing for waveforms of constant length.
 *   spectrum: nbrSamples samples (>= 1), only read.
 *   baselineOut, thresholdOut: optional; receive the fixed or measured baseline and
 *   threshold, in codes or sample units as "BaselineAndThresholdInCodes" says.
 * Returns QxRvSuccess; QxRvError without processor, with a NULL spectrum or nbrSamples < 1;
 * QxRvOutOfBounds when specType has no histograms (nothing changes then).
 */
QX_API QxRetVal QxSiProcessSpectrum(const float* spectrum, int nbrSamples, int specType,
                                    float* baselineOut, float* thresholdOut);

/*
 * Read-out of histogram histogramIndex: integrated event signal (QxSiGetHistogram, in
 * sample units times the sample interval) or event amplitude (QxSiGetHistogramAmp, in sample
 * units), bins in ascending order.
 *   intensity, counts: optional arrays of *arrayLength values: bin values and counts.
 *   arrayLength: required; in: capacity, out: number of bins.
 *   spectrumCount: optional; number of waveforms of the type processed since the last reset.
 *   meanValue: optional; count-weighted mean bin value (0 for an empty histogram).
 * Returns QxRvSuccess, or QxRvValueAdjusted when the number of bins differs from the
 * capacity passed in; QxRvError without processor, with a NULL arrayLength, an index out of
 * range, or a capacity below the number of bins when an array is given (then *arrayLength
 * holds the number needed and nothing else is written).
 * Typical usage: a first call with capacity 0 and NULL arrays gives the length.
 */
QX_API QxRetVal QxSiGetHistogram(int histogramIndex, float* intensity, uint32_t* counts,
                                 uint32_t* arrayLength, uint32_t* spectrumCount, double* meanValue);
QX_API QxRetVal QxSiGetHistogramAmp(int histogramIndex, float* intensity, uint32_t* counts,
                                    uint32_t* arrayLength, uint32_t* spectrumCount,
                                    double* meanValue);

/*
 * Sum of the histograms of type specType whose window centre lies strictly between minMass
 * and maxMass and whose event rate (waveforms with an event / waveforms processed) lies
 * strictly between minRate and maxRate; integrated signal or amplitude (...Amp). Arguments
 * and results as QxSiGetHistogram, except that meanValue is left unchanged for an empty sum
 * and a type without histograms gives an empty sum (length 0, spectrum count 0).
 */
QX_API QxRetVal QxSiGetSumHistogram(int specType, float* intensity, uint32_t* counts,
                                    uint32_t* arrayLength, uint32_t* spectrumCount,
                                    double* meanValue, double minMass, double maxMass,
                                    double minRate, double maxRate);
QX_API QxRetVal QxSiGetSumHistogramAmp(int specType, float* intensity, uint32_t* counts,
                                       uint32_t* arrayLength, uint32_t* spectrumCount,
                                       double* meanValue, double minMass, double maxMass,
                                       double minRate, double maxRate);

/*
 * Fits the pulse-height function (see QxSiEvalPhd) to a pulse-height distribution, after a
 * single-peak fit of the data as a gate. Needs no processor and keeps no state.
 *   intensity: nbrPoints pulse heights, ascending (required); counts: nbrPoints counts.
 *   fwhm, peakPos: required outputs, full width at half maximum and position of the maximum.
 *   param: optional output of the four fitted parameters.
 * The fit runs in units of the count-weighted mean pulse height from the data's own log
 * moments, so a histogram scaled in pulse height gives the same shape scaled alike.
 * Returns QxRvSuccess; QxRvError for a NULL intensity, fwhm or peakPos, NULL counts,
 * nbrPoints < 1, a failed gate or main fit, or a result that is no distribution of these
 * data: a FWHM not finite or below the smallest spacing of adjacent pulse heights, or a
 * peak outside the first to last pulse height (the outputs are then unchanged).
 */
QX_API QxRetVal QxSiFitPhd(int nbrPoints, const double* intensity, const double* counts,
                           double* fwhm, double* peakPos, double* param);

/*
 * The pulse-height function at x, a shifted log-normal density with param = {area, standard
 * deviation of the logarithm, median, offset}; 0 for x <= offset or a width of 0. NaN for a
 * NULL param.
 */
QX_API double QxSiEvalPhd(const double* param, double x);

/*
 * Fits the ion rate (mean number of ions per waveform) to a pulse-height distribution as a
 * Poisson mixture of n-ion distributions built from the single-ion function phdParam (four
 * values, as from QxSiFitPhd). Needs no processor, but calls must be serialised.
 *   intensity, counts: nbrPoints pulse heights and counts (required).
 *   rate: required output, the fitted rate (never negative).
 *   fitCounts: optional output of nbrPoints values, the fitted distribution.
 *   nbrIonCurves: optional; in: number of arrays in ionCurves, out: number of components.
 *   ionCurves: optional; arrays of nbrPoints values receiving the one-ion, two-ion, ...
 *   components of fitCounts (as many as fit in both counts).
 * Returns QxRvSuccess, or QxRvValueAdjusted when the number of components differs from
 * *nbrIonCurves; QxRvError (nothing written) for a NULL required pointer (or a NULL one of
 * the ionCurves arrays to be written), nbrPoints < 1, a total count of 0 or not finite, a
 * single-ion function without weight on the model grid or whose shape QxSiFitPhd would
 * refuse for these pulse heights (FWHM below one bin, peak outside them), a pulse height
 * that is NaN or beyond the grid, a negative start rate, more than 200 components or
 * 1,000,000 grid points, or a failed fit.
 */
QX_API QxRetVal QxSiFitRateFromPhd(int nbrPoints, const double* intensity, const double* counts,
                                   const double* phdParam, double* rate, double* fitCounts,
                                   int* nbrIonCurves, double** ionCurves);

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

/*
 * 2-D data to 8-bit pixels, either one plane through a palette or three/four planes straight
 * into the colour channels.
 *   dim1, dim2: the data dimensions; pixels per plane = dim1 * dim2 (0 writes nothing).
 *   data: required, the planes one after another, dim1 * dim2 floats each.
 *   mode: 0..6 one plane through palette 0..6 (0 grey, 1 hue wheel, 2..4 smooth ramps, 5 jet,
 *         6 hot), 3 bytes per pixel blue, green, red; -1 three planes red, green, blue into
 *         bytes 2, 1, 0 (3 bytes per pixel); -2 four planes alpha, red, green, blue into bytes
 *         3, 2, 1, 0 (4 bytes per pixel).
 *   The per-channel settings are optional arrays indexed by plane (palette modes use entry 0):
 *   paletteOffset: added to the colour index modulo 256 (default 0);
 *   invert: non-zero replaces the index x by 255 - x after the offset (default 0);
 *   range: minimum, maximum per plane (default the plane's smallest and largest value, NaN
 *          skipped; a plane without a valid value gets 1e30, -1e30);
 *   gamma: must be positive (default 1).
 *   specialColours: optional, the colours below the range, above it and for invalid values
 *          (NaN, or a range of zero or non-finite width), each one byte per channel in plane
 *          order (red, green, blue in palette modes): 9 bytes, 12 in mode -2. Defaults: below
 *          all 0, above all 255, invalid 127 in palette modes and 0 in modes -1 and -2.
 *   pixels: required, dim1 * dim2 pixels of 3 (4 in mode -2) bytes, written in data order.
 * Returns QxRvSuccess; QxRvError for a null data or pixels pointer or a negative dimension;
 * QxRvOutOfBounds for a mode outside -2..6 or a gamma that is not positive. Nothing is
 * written when an error is returned.
 */
QX_API QxRetVal QxGenerateImageData(int dim1, int dim2, const float* data, int mode,
                                    const unsigned char* paletteOffset, const unsigned char* invert,
                                    const float* range, const float* gamma,
                                    const unsigned char* specialColours, unsigned char* pixels);

/*
 * Palette offset (colour index) of one value: 255 if value >= maximum, 0 if value <= minimum,
 * 127 if minimum == maximum, otherwise the low byte of QxImageValue2PaletteOffsetNoCheck of
 * the values in single precision with the width maximum - minimum. A NaN value gives 0.
 */
QX_API unsigned char QxImageValue2PaletteOffset(double value, double minimum, double maximum,
                                                double gamma);

/*
 * The value of a palette offset, the inverse of QxImageValue2PaletteOffset to within one step
 * of the index: minimum for index 0, else minimum + (maximum - minimum) * (index/255)^(1/gamma).
 */
QX_API double QxImagePaletteOffset2Value(unsigned char index, double minimum, double maximum,
                                         double gamma);

/*
 * Colour of one palette entry.
 *   palette: 0..6; index: the colour index; offset: added modulo 256; invert: 255 - x after it.
 *   rgb: required, receives the entry's three bytes in stored order blue, green, red.
 * Returns QxRvSuccess; QxRvOutOfBounds for a palette outside 0..6; QxRvError for a null rgb.
 */
QX_API QxRetVal QxImageGetPaletteRGB(int palette, unsigned char index, unsigned char offset,
                                     bool invert, unsigned char* rgb);

/*
 * Mass window record of QxIntegrateTofSpectra: 76 bytes, of which only the two mass limits
 * are read; the reserved bytes may hold anything.
 */
typedef struct IntegrationWindow {
  unsigned char reserved[68]; /* not read */
  float loMass;               /* lower mass limit */
  float hiMass;               /* upper mass limit */
} IntegrationWindow;
#if defined(__cplusplus)
static_assert(sizeof(IntegrationWindow) == 76, "IntegrationWindow records are 76 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(IntegrationWindow) == 76, "IntegrationWindow records are 76 bytes");
#endif

/*
 * Sums TOF spectra over mass windows.
 *   spectra: required, nbrSpectra pointers to nbrSamples floats each.
 *   nbrSamples: samples per spectrum, at least 1.
 *   nbrSpectra: number of spectra; 0 or less converts the windows but writes nothing.
 *   massCalibMode, p: calibration mode and its parameters as for QxMass2Tof, which turns each
 *          window's mass limits into sample positions; they become the current calibration.
 *   nbrWindows: at least 1. scale: factor applied to every sum.
 *   windows: required, nbrWindows IntegrationWindow records; limits may come in either order.
 *   results: required when nbrSpectra > 0: nbrSpectra pointers to nbrWindows floats each,
 *          written with scale x the sum of spectrum s over window k.
 *   integrationMode: 0 whole samples (each edge rounded to the nearest sample, samples a..b
 *          summed inclusive); 1 fractional edges: with positions lo <= hi, samples
 *          floor(lo)..floor(hi), less frac(lo) x sample[floor(lo)], plus frac(hi) x
 *          sample[floor(hi) + 1]; continuous in both edges and equal to mode 0 at whole
 *          positions (lo is raised to 0, hi lowered to nbrSamples - 1).
 *   reserved: not read.
 * Windows outside the spectrum give 0 (in mode 1: hi <= -1 or lo >= nbrSamples), windows
 * with a NaN limit position NaN.
 * Returns QxRvSuccess; QxRvError for a null spectra, p or windows pointer, nbrSamples or
 * nbrWindows below 1, an integration mode other than 0 and 1, and, when nbrSpectra > 0, null
 * results or a null pointer among the first nbrSpectra spectra or results; QxRvOutOfBounds for
 * a calibration mode outside 0..5. No result is written when an error is returned.
 */
QX_API QxRetVal QxIntegrateTofSpectra(float** spectra, int nbrSamples, int nbrSpectra,
                                      int massCalibMode, const double* p, int nbrWindows,
                                      float scale, const void* windows, float** results,
                                      int integrationMode, void* reserved);

/* ==== end image data and spectra integration ==== */

/* ==== extensions beyond the original interface ==== */
/*
 * Functions the original interface does not have. They follow the same conventions: caller-owned
 * buffers with negotiated lengths, a QxRetVal for every outcome, no exception across the call.
 * Each subsection below belongs to one family.
 */

/* ---- error details ---- */

/*
 * Text of the last refusal on the calling thread, saying what was wrong: the formula parser's
 * text verbatim ("Xy is not recognized as element or isotope symbol."), or which argument was
 * refused and why ("tolerance must be finite and not negative", "peakType 12 outside -1..11",
 * "n 2 below the minimum of 3 for peak type 6"). Every exported call clears it on entry, the
 * lmcurve_* curve fits included, so it is empty after a call that succeeded or refused
 * without a text; calls on other threads do not touch it. This function and
 * QxTranslateReturnValue keep it, as do the lmcurve_*_evaluate residual callbacks, which
 * cannot fail. A function returning a number instead of a code (QxEvalSinglePeak, QxTof2Mass)
 * sets it when it refuses an argument, not when NaN comes in and NaN goes out.
 *   buffer: out, caller's buffer for the zero-terminated text (may be NULL when *length is 0).
 *   length: in, the buffer's capacity in bytes; out, when too small, the length needed
 *           including the terminator.
 * Returns QxRvSuccess with the text copied in; QxRvValueAdjusted when the capacity is not
 * above the text length (buffer untouched); QxRvError for a NULL length, or a NULL buffer with
 * a capacity above 0.
 * Typical usage: char t[256]; int n = 256; if (QxGetLastErrorText(t, &n) == QxRvSuccess) ...
 */
QX_API QxRetVal QxGetLastErrorText(char* buffer, int* length);

/* ---- end error details ---- */

/* ---- version ---- */

/*
 * Version of the library that is loaded, as three numbers. Compare them with the header's
 * QX_VERSION_MAJOR/MINOR/PATCH to see whether a program runs against the library it was
 * built with (the same major version keeps the interface compatible).
 *   major, minor, patch: out; each may be NULL and is then not written.
 * Returns QxRvSuccess.
 * Typical usage: QxGetVersion(&major, &minor, &patch); if (major != QX_VERSION_MAJOR) ...
 */
QX_API QxRetVal QxGetVersion(int* major, int* minor, int* patch);

/*
 * Version of the library that is loaded as text, for example "0.2.0".
 *   buffer: out, *length chars; receives the text and its terminating NUL. May be NULL to ask
 *     for the length only.
 *   length: in, the capacity of buffer in bytes; out, when buffer is NULL or too small, the
 *     length needed including the NUL (left as it is when the text fits).
 * Returns QxRvSuccess when the text fit (buffer written); QxRvValueAdjusted when buffer is NULL
 * or too small (*length set, nothing written); QxRvError if length is NULL or *length is
 * negative (nothing written).
 * Typical usage: char v[32]; int n = sizeof v; QxGetVersionString(v, &n);
 */
QX_API QxRetVal QxGetVersionString(char* buffer, int* length);

/* ---- end version ---- */

/* ---- fit uncertainties ---- */
/*
 * Standard errors here come from the Jacobian of the residuals at the fitted parameters
 * (forward differences, QR with column pivoting, MINPACK's covar): sigma_k = sqrt(C_kk *
 * chi2 / (m - n)) with C = (J^T J)^-1, chi2 the sum of squared (weighted) residuals, m points
 * and n fitted parameters. This is the usual estimate when the scatter of the data is taken
 * as its noise. With m <= n the errors and the reduced chi-square are NaN; exact data give 0.
 */

/*
 * QxFitSinglePeak2 with the standard errors of the seven result values.
 *   n, y, x, peakType, peak7: as for QxFitSinglePeak2 (peakType 0..11: a fit).
 *   stdErr7: out, seven values in the order of peak7 (0 for values the type does not fit;
 *            the error of mu follows from that of the fitted mixing parameter).
 *   reducedChi2: out, chi2 / (n - number of fitted parameters).
 * Returns what QxFitSinglePeak2 returns and writes peak7 as it does; stdErr7 and reducedChi2
 * are written only on QxRvSuccess. QxRvError also for NULL stdErr7 or reducedChi2,
 * QxRvOutOfBounds also for peakType -1 (an estimate has no uncertainties).
 * Safe to call from several threads at once.
 * Typical usage: double p[7] = {0}, e[7], chi2; QxFitSinglePeakErrors(n, y, x, 6, p, e, &chi2);
 */
QX_API QxRetVal QxFitSinglePeakErrors(int n, const double* y, const double* x, int peakType,
                                      double* peak7, double* stdErr7, double* reducedChi2);

/*
 * Standard errors of the current calibration's parameters against calibration points, with
 * the reduced chi-square (in squared samples) and the RMS of the relative mass residuals.
 * Call it after QxMassCalibrate with the same points; it changes nothing.
 *   nbrPoints, mass, tof, weight: as for QxMassCalibrate (mode 1 weights every point 1).
 *   nbrParams: in: capacity of stdErr; out: the mode's parameter count.
 *   stdErr: out, one value per parameter. In mode 4, p2 and p5 are both constant terms: only
 *           their sum is determined, and one of the two gets the error 0.
 *   reducedChi2: out. rmsPpm: out, may be NULL: sqrt(mean(((m(i) - m) / m)^2)) * 1e6, with
 *           m(i) the mass of each point's sample index under the current calibration.
 * Returns QxRvSuccess; QxRvValueAdjusted when *nbrParams was larger than the count (written,
 * *nbrParams set); QxRvError for no current calibration, a negative nbrPoints, a NULL mass,
 * tof, nbrParams, stdErr or reducedChi2, a negative or NaN weight, or a *nbrParams below the
 * count (*nbrParams set, nothing else written).
 * Typical usage: QxMassCalibrate(0, n, m, t, NULL, &np, p, NULL, NULL);
 *                QxMassCalibErrors(n, m, t, NULL, &np, err, &chi2, &ppm);
 */
QX_API QxRetVal QxMassCalibErrors(int nbrPoints, const double* mass, const double* tof,
                                  const double* weight, int* nbrParams, double* stdErr,
                                  double* reducedChi2, double* rmsPpm);

/*
 * QxSiFitPhd with the standard errors of the four parameters.
 *   nbrPoints, intensity, counts, fwhm, peakPos: as for QxSiFitPhd.
 *   param: out, the four parameters (required here).
 *   stdErr4: out, their standard errors. reducedChi2: out, in squared counts.
 * Returns what QxSiFitPhd returns; QxRvError also for NULL param, stdErr4 or reducedChi2.
 * Nothing is written on an error. Safe to call from several threads at once.
 * Typical usage: QxSiFitPhdErrors(n, x, y, &fwhm, &peak, p, err, &chi2);
 */
QX_API QxRetVal QxSiFitPhdErrors(int nbrPoints, const double* intensity, const double* counts,
                                 double* fwhm, double* peakPos, double* param, double* stdErr4,
                                 double* reducedChi2);

/*
 * Ion rate per extraction of one mass window by the rule that fits where a fit can tell:
 * with p = (sum of counts) / nbrExtractions below 0.4 events per extraction, the shape of the
 * distribution hardly depends on the rate, and the rate is the Poisson-corrected count
 * -ln(1 - p) with standard error sqrt(p / (nbrExtractions (1 - p))); from 0.4 on it is the
 * Poisson-mixture fit of QxSiFitRateFromPhd with the standard error of the fitted rate.
 *   nbrPoints, intensity, counts: the window's pulse-height histogram.
 *   nbrExtractions: extractions (waveforms) the histogram was recorded over (> 0).
 *   phdParam: the four single-ion parameters, as from QxSiFitPhd (read only for the fit).
 *   rate, stdErr: out (required). method: out (required): 0 counted, 1 fitted.
 *   fitCounts: optional, nbrPoints values: the fitted distribution, written only by the fit.
 * Returns QxRvSuccess; QxRvError (nothing written) for a NULL required pointer, nbrPoints < 1,
 * no extractions, a total count that is 0 or not finite, or a refused fit (see
 * QxSiFitRateFromPhd). Uses the rate fit's tables: serialise with QxSiFitRateFromPhd.
 * Typical usage: QxSiIonRate(n, x, y, spectra, phd, &rate, &err, &method, NULL);
 */
QX_API QxRetVal QxSiIonRate(int nbrPoints, const double* intensity, const double* counts,
                            unsigned nbrExtractions, const double* phdParam, double* rate,
                            double* stdErr, int* method, double* fitCounts);
/* ---- end fit uncertainties ---- */

/* ---- ions and formula rules ---- */

/*
 * Ion notations read by the functions below: "M+" and "M-" (an electron removed or added),
 * and the bracket form "[" [n] "M" then adducts, each "+" or "-" with an optional count and
 * a formula, "]" and the charge, a count and a sign: "[M+H]+", "[M+Na]+", "[M+K]+",
 * "[M+NH4]+", "[M-H]-", "[M+Cl]-", "[M+2H]2+", "[M+3H]3+", "[M-H2O+H]+", "[2M+H]+". The ion
 * is n molecules plus the adduct atoms minus charge electrons (electron mass
 * 0.00054857990943 u), so m/z = (n * M + adducts - z * electronMass) / |z|.
 */

/*
 * Neutral mass M of the molecule of an ion measured at massToCharge.
 *   ion:          zero-terminated ion notation (in).
 *   massToCharge: measured m/z (in).
 *   neutralMass:  out, M in u.
 *   charge:       out, the ion's charge z (optional, may be NULL).
 * Returns QxRvSuccess; QxRvError for a NULL ion or neutralMass; QxRvInvalidParameter for a
 * notation that cannot be read (QxGetLastErrorText says why).
 * Typical usage: double m; QxIonNeutralMass("[M+H]+", 181.0707, &m, NULL);
 */
QX_API QxRetVal QxIonNeutralMass(const char* ion, double massToCharge, double* neutralMass,
                                 int* charge);

/*
 * m/z of the ion of a molecule of neutral mass M; the inverse of QxIonNeutralMass.
 *   ion: zero-terminated ion notation (in). neutralMass: M in u (in). massToCharge: out.
 * Returns as QxIonNeutralMass.
 * Typical usage: double mz; QxIonMassToCharge("[M+Na]+", 180.0634, &mz);
 */
QX_API QxRetVal QxIonMassToCharge(const char* ion, double neutralMass, double* massToCharge);

/* Plausibility rule (rules combine as bits): ring and double bond equivalents whole, >= 0. */
#define QxRuleRdbe 1
/* Plausibility rule: odd nominal mass exactly when the nitrogen count is odd. */
#define QxRuleNitrogen 2
/*
 * Plausibility rule: element ratios H/C 0.2..3.1, N/C <= 1.3, O/C <= 1.2, P/C <= 0.3,
 * S/C <= 0.8, F/C <= 6, Cl/C <= 0.8, Br/C <= 0.8.
 */
#define QxRuleElementRatios 4
/* All plausibility rules. */
#define QxRulesAll 7

/*
 * Which plausibility rules a neutral formula breaks. RDBE = 1 + C + Si - (H + F + Cl + Br +
 * I) / 2 + (N + P) / 2, counted over all isotopes of each element. Without carbon the ratio
 * rule fails when any of H, N, O, P, S, F, Cl, Br is present.
 *   formula: zero-terminated formula text, charge signs not allowed (in).
 *   rules:   the rules to check, bits as above (in).
 *   broken:  out, the checked rules that the formula breaks (0: plausible).
 *   rdbe:    out, the RDBE value (optional, may be NULL).
 * Returns QxRvSuccess; QxRvError for a NULL formula or broken, or a charged formula;
 * QxRvInvalidParameter if the formula is rejected (QxGetLastErrorText has the parser's text).
 * Typical usage: int b; QxCheckFormulaRules("C6H12O6", QxRulesAll, &b, NULL); if (b == 0) ...
 */
QX_API QxRetVal QxCheckFormulaRules(const char* formula, int rules, int* broken, double* rdbe);

/*
 * A formula as it is displayed: Hill order (carbon, hydrogen, then the other elements
 * alphabetically; all alphabetically without carbon), labelled atoms after the unlabelled
 * ones of their element, counts above 1, the charge signs last: "C6H5Cl", "H4N+",
 * "C5[13C]H12O6". The library's own sum formulas (QxGetComposition) keep byte order.
 *   molecule: zero-terminated formula text (in).
 *   hillFormula, length: out, buffer and capacity as in QxGetLastErrorText.
 * Returns QxRvSuccess; QxRvValueAdjusted when the capacity is not above the text length
 * (*length receives the length needed with the terminator, buffer untouched); QxRvError for
 * a NULL molecule or length, or a NULL buffer with a capacity above 0; QxRvInvalidParameter
 * if the formula is rejected. Shares no state with other calls.
 * Typical usage: char f[64]; int n = 64; QxGetHillFormula("ClC6H5", f, &n);
 */
QX_API QxRetVal QxGetHillFormula(const char* molecule, char* hillFormula, int* length);

/*
 * Agreement of a measured isotope pattern with the estimated pattern of the ion of a formula:
 * the root mean square of (measured - computed) over the lines M+1 .. M+nbrMeasured, in
 * percent of the monoisotopic line M (all atoms their main isotope).
 *   ion:         zero-terminated ion notation, or NULL or "" for the formula itself (in).
 *   formula:     zero-terminated neutral formula (in).
 *   nbrMeasured: number of measured lines, 1 to 16 (in).
 *   measured:    in, the relative intensities of M+1, M+2, ... in percent of M.
 *   deviation:   out, the root mean square difference, percent of M.
 * Returns QxRvSuccess; QxRvError for a NULL pointer, nbrMeasured outside 1..16, a measured
 * value that is not finite, or an ion that removes more atoms than the formula has;
 * QxRvInvalidParameter for a rejected formula or ion notation. Shares no state.
 * Typical usage: double d, m[2] = {6.9, 1.2}; QxIsotopePatternDeviation("[M+H]+", "C6H12O6",
 *                2, m, &d);
 */
QX_API QxRetVal QxIsotopePatternDeviation(const char* ion, const char* formula, int nbrMeasured,
                                          const double* measured, double* deviation);

/* ---- end ions and formula rules ---- */

/* ---- peak detection ---- */

/* One peak found by QxFindPeaks: 72 bytes. Positions are fractional sample indices. */
typedef struct QxFoundPeak {
  /* Index of the highest sample (the middle of a flat top). */
  int32_t apex;
  /*
   * 1 when its half-height range touches a neighbour's or a higher neighbour cut it off before
   * its half height (then the valley bounds it), else 0.
   */
  int32_t overlaps;
  /*
   * Vertex of the parabola through the three samples around the apex above the baseline (the
   * middle of a flat top).
   */
  double centre;
  /* Apex value minus the baseline there. */
  double height;
  /* The baseline at the apex. */
  double baseline;
  /* Left half-height crossing, linearly interpolated. */
  double left;
  /* Right half-height crossing, linearly interpolated. */
  double right;
  /* right - left. */
  double fwhm;
  /*
   * Sum of the values above the baseline (unit sample spacing) over the stretch around the apex
   * where they stay above it, at most three half widths out on each side and at most halfway to
   * the next apex.
   */
  double area;
  /* height / noise. */
  double snr;
} QxFoundPeak;

/*
 * Finds the peaks of a spectrum, in time linear in the number of samples.
 * The baseline is the median of blocks of baselineWindow samples, joined by straight lines (so
 * an offset or slope is followed); the noise is 1.4826 times the median absolute deviation of
 * the spectrum from it (the mean absolute deviation times 1.2533 when that median is 0). A
 * peak is a local maximum at least threshold times the noise above the baseline that stays
 * above half its height for at least minWidth samples; of two apexes closer than minDistance
 * samples the lower one goes.
 *   nbrSamples:     samples in the spectrum, at least 3.
 *   spectrum:       the values (read); every value must be finite.
 *   threshold:      minimum height in units of the noise; 0 or less: 5.
 *   minWidth:       minimum samples above half height; 0 or less: 2 (single-sample spikes fail).
 *   minDistance:    minimum apex distance in samples; 0 or less: 1 (every maximum).
 *   baselineWindow: samples per baseline block; 0 or less: 512. Spectra shorter than four
 *                   blocks use blocks of a quarter of their length (at least 32 samples).
 *   peaks:          out, caller's array of *nbrPeaks records, in ascending apex order; may be
 *                   NULL when *nbrPeaks is 0 (to ask for the count).
 *   nbrPeaks:       in, capacity of peaks; out, the number of peaks found.
 *   noise:          out, may be NULL; the noise estimate in the unit of the spectrum.
 * Returns QxRvSuccess; QxRvValueAdjusted when more peaks were found than peaks holds (the first
 * *nbrPeaks in, the count out); QxRvError for nbrSamples < 3, a NULL spectrum or nbrPeaks, a
 * negative capacity, a NULL peaks with a positive capacity, or a value that is not finite
 * (nothing written). A constant spectrum has no peaks.
 * Safe to call from several threads at once (each thread reuses its own work buffers).
 * Typical usage: int n = 1000; QxFoundPeak p[1000]; QxFindPeaks(len, y, 0, 0, 0, 0, p, &n, NULL);
 */
QX_API QxRetVal QxFindPeaks(int nbrSamples, const double* spectrum, double threshold, int minWidth,
                            int minDistance, int baselineWindow, QxFoundPeak* peaks, int* nbrPeaks,
                            double* noise);

/* QxFindPeaks over single-precision values (computed in double precision). */
QX_API QxRetVal QxFindPeaksFloat(int nbrSamples, const float* spectrum, double threshold,
                                 int minWidth, int minDistance, int baselineWindow,
                                 QxFoundPeak* peaks, int* nbrPeaks, double* noise);

/* ---- end peak detection ---- */

/* ==== end extensions beyond the original interface ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
#ifdef __cplusplus
/*
 * Colour index of one value without range checks, all in single precision:
 * trunc(((value - minimum) / width)^gamma * 255 + 0.5). The caller keeps the low byte. A NaN
 * result gives 0 and results beyond the int range saturate. C++ linkage (decorated symbol).
 */
QX_API int QxImageValue2PaletteOffsetNoCheck(float value, float minimum, float width, float gamma);
#endif
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
