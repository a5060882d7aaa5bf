# SPDX-License-Identifier: MIT
"""Exceptions raised for the library's failure codes."""
from __future__ import annotations


class QxError(Exception):
    """A library call returned a failure code; `code` and `text` say which.

    `text` is the library's own explanation when it gave one ("Xy is not recognized as element
    or isotope symbol."), otherwise the text of the code ("Invalid parameter").
    """

    def __init__(self, code: int, text: str, what: str = ""):
        self.code = code
        self.text = text
        # The code goes in brackets with its own name, so that a bare "Error" never stands alone.
        label = f"return code {code}, {_NAMES.get(code, 'unknown')}"
        super().__init__(f"{what}: {text} ({label})" if what else f"{text} ({label})")


_NAMES = {0: "not running", 1: "acquisition active", 2: "acquisition inactive",
          3: "file not found", 5: "error", 6: "out of bounds", 7: "no data", 8: "timeout",
          10: "invalid parameter", 11: "invalid value", 12: "operation aborted"}


class QxOutOfBounds(QxError):
    """A selector or index was outside its range (code 6)."""


class QxInvalidFormula(QxError):
    """The formula parser rejected a chemical formula (code 10)."""


class QxInvalidValue(QxError):
    """A processing option name or value was not accepted (code 11)."""


class QxAborted(QxError):
    """A search stopped at its candidate limit (code 12)."""

    CODE = 12


_BY_CODE = {6: QxOutOfBounds, 10: QxInvalidFormula, 11: QxInvalidValue, 12: QxAborted}


def raise_for_code(code: int, text: str, what: str = "") -> None:
    raise _BY_CODE.get(code, QxError)(code, text, what)
