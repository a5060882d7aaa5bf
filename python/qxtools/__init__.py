# SPDX-License-Identifier: MIT
"""qxtools: time-of-flight mass spectrometry routines from Python, over numpy arrays.

The library keeps module-level state per family (the current calibration, the single-ion
processor, the correlation engine, the last molecule and decomposition). This package guards
each family with a lock of its own, so calls from several threads are serialised per family;
single-ion processing and spectra integration convert masses through the current calibration
and so hold the calibration lock as well. The stateless functions (peak shapes and fits, the
pulse-height fit, image data) run without a lock.

Needs Python 3.9 or later with numpy (Debian 12: /usr/bin/python3 with python3-numpy);
qxtools.dask also needs dask and distributed (python3-dask, python3-distributed), read_spectrum
h5py (python3-h5py) and qxtools.plot matplotlib (python3-matplotlib); each is imported on
first use, so `import qxtools` stays light.

Conventions: the abscissa before the values (fit_peak(x, y), as scipy.optimize.curve_fit);
field names as in the JSON of `qx`; defaults as `qx`'s. Arguments that cannot be right raise
ValueError before the library is called; a refusal of the library raises QxError with the
library's own text of what is wrong.
"""
from __future__ import annotations

from ._lib import translate
from .calibration import Calibration, mode_info
from .chemistry import (Candidate, IsotopePattern, broken_rules, decompose, hill_formula,
                        ion_mz, ion_neutral_mass, isotope_deviation, isotope_pattern, mass)
from .errors import QxAborted, QxError, QxInvalidFormula, QxInvalidValue, QxOutOfBounds
from .imaging import image, index_to_value, integrate, palette_rgb, value_to_index
from .hdf5 import read_spectrum
from .peakdetect import FoundPeak, find_peaks
from .peaktable import CalibrantMatch, PeakTable, TablePeak, peak_table
from .mobility import demultiplex, release_engine, sequence_length
from .peaks import (Peak, PeakFit, PeakGroup, ResolutionCurve, estimate_peak, fit_peak,
                    fit_peak_with_errors, fit_resolution, multi_peak_fit)
from .singleion import (Histogram, IonRate, PulseHeightErrors, PulseHeightFit, RateFit,
                        SingleIonProcessor, fit_phd, fit_phd_with_errors, fit_rate, ion_rate)

__all__ = [
    "translate", "QxError", "QxOutOfBounds", "QxInvalidFormula", "QxInvalidValue", "QxAborted",
    "mass", "isotope_pattern", "IsotopePattern", "decompose", "Candidate",
    "hill_formula", "ion_neutral_mass", "ion_mz", "broken_rules", "isotope_deviation",
    "Calibration", "mode_info",
    "Peak", "PeakFit", "PeakGroup", "ResolutionCurve", "fit_peak", "fit_peak_with_errors",
    "estimate_peak", "multi_peak_fit", "fit_resolution", "find_peaks", "FoundPeak",
    "peak_table", "PeakTable", "TablePeak", "CalibrantMatch", "read_spectrum",
    "demultiplex", "sequence_length", "release_engine",
    "image", "palette_rgb", "value_to_index", "index_to_value", "integrate",
    "SingleIonProcessor", "Histogram", "fit_phd", "PulseHeightFit", "fit_phd_with_errors",
    "PulseHeightErrors", "ion_rate", "IonRate", "fit_rate", "RateFit",
]


def _package_version() -> str:
    # The build writes _version.py from project() in CMakeLists.txt; a source checkout used
    # without building reads the same line.
    try:
        from ._version import version
        return version
    except ImportError:
        pass
    import pathlib
    import re
    cmake = pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    try:
        found = re.search(r"project\s*\(\s*qxtools\b[^)]*?\bVERSION\s+([0-9]+(?:\.[0-9]+)*)",
                          cmake.read_text())
    except OSError:
        found = None
    return found.group(1) if found else "0+unknown"


__version__ = _package_version()


def __getattr__(name: str):
    # qxtools.dask and qxtools.plot import dask or matplotlib, which take a while: only when
    # asked for.
    if name in ("dask", "plot"):
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
