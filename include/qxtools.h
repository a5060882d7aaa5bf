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
QX_API QxRetVal QxGetComposition(int index, char* sumFormula, int* sumFormulaLength,
                                 double* mass, double* massError);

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
