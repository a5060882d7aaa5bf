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
        super().__init__(f"{what}: {text} ({code})" if what else f"{text} ({code})")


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
