// SPDX-License-Identifier: MIT
#include "CliSupport.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <nlohmann/json.hpp>

namespace qxcli {

InputError::InputError(const std::string& file, long line, const std::string& what)
    : std::runtime_error(line > 0 ? file + ":" + std::to_string(line) + ": " + what
                                  : file + ": " + what) {}

std::string LastErrorText() {
  int length = 0;
  // The first call with a null buffer only asks for the size; QxRvValueAdjusted with length 1 or
  // less leaves room for just the terminator, so no text, and any other code also counts as no
  // text.
  if (QxGetLastErrorText(nullptr, &length) != QxRvValueAdjusted || length <= 1) return {};
  std::vector<char> text(static_cast<size_t>(length));
  // A failing second call yields an empty string rather than throwing, since this runs while
  // another error is being built.
  if (QxGetLastErrorText(text.data(), &length) != QxRvSuccess) return {};
  return text.data();
}

namespace {
std::string Reason(QxRetVal rv) {
  std::string text = LastErrorText();
  // The library's own text is preferred; the generic translation of the return code is the
  // fallback when it left none.
  return text.empty() ? std::string(QxTranslateReturnValue(rv)) : text;
}
}  // namespace

LibraryError::LibraryError(const std::string& context, QxRetVal rv)
    : std::runtime_error(context + ": " + Reason(rv)), code(rv) {}

void Check(QxRetVal rv, const std::string& context, bool adjustedIsSuccess) {
  // QxRvValueAdjusted counts as success only when the caller opts in, as IsotopePattern does for
  // its size query.
  if (rv == QxRvSuccess || (adjustedIsSuccess && rv == QxRvValueAdjusted)) return;
  throw LibraryError(context, rv);
}

void AddJsonFlag(CLI::App* command, bool* json) {
  command->add_flag("--json", *json, "Write the result as JSON instead of a table");
}

void PrintJson(std::ostream& out, const nlohmann::json& doc) {
  // Non-finite numbers have no JSON form; nlohmann writes them as null, which parsers accept.
  out << doc.dump(2) << "\n";
}

std::string Fixed(double value, int decimals) {
  // Non-finite values get fixed spellings instead of whatever printf writes; strtod parses these
  // spellings, so LooksNumeric keeps such a column right-aligned.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string General(double value, int digits) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, value);
  return buf;
}

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void Table::AddRow(std::vector<std::string> cells) {
  // Pads a short row with empty cells and drops extra ones, so every row has exactly as many cells
  // as headers; Print indexes width and numeric by cell position and relies on this.
  cells.resize(headers_.size());
  rows_.push_back(std::move(cells));
}

static bool LooksNumeric(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // Numeric only if strtod consumed the whole text: "1.5" is, "1.5 u" and "C6" are not.
  return end && *end == '\0';
}

void Table::Print(std::ostream& out) const {
  std::vector<size_t> width(headers_.size());
  // A column starts numeric and turns to text at the first non-empty cell that does not parse;
  // empty cells and the header are ignored, so a header like "m/z" still lets its column
  // right-align.
  std::vector<bool> numeric(headers_.size(), true);
  for (size_t c = 0; c < headers_.size(); ++c) width[c] = headers_[c].size();
  for (const auto& row : rows_) {
    for (size_t c = 0; c < row.size(); ++c) {
      width[c] = std::max(width[c], row[c].size());
      if (!row[c].empty() && !LooksNumeric(row[c])) numeric[c] = false;
    }
  }
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c) out << "  ";
      if (numeric[c]) {
        out << std::setw(static_cast<int>(width[c])) << std::right << cells[c];
      } else if (c + 1 == cells.size()) {
        out << cells[c];
      } else {
        out << std::setw(static_cast<int>(width[c])) << std::left << cells[c];
      }
    }
    // std::left stays set on the stream, unlike setw, so alignment is put back to right for the
    // caller's later output.
    out << std::right << "\n";
  };
  line(headers_);
  for (const auto& row : rows_) line(row);
}

double ParseNumber(const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno only on error, so it is cleared first; "1e999" overflows and sets ERANGE.
  errno = 0;
  double v = std::strtod(begin, &end);
  // Rejects empty text, no digits ("abc"), trailing characters ("12x"), out-of-range values and
  // nan or inf written out.
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
    throw InputError(what + ": '" + text + "' is not a finite number");
  }
  return v;
}

void ParseRange(const std::string& text, const std::string& option, double& lo, double& hi) {
  // Only the first colon splits: "1:2:3" gives LO "1" and HI "2:3", which ParseNumber then
  // rejects.
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    throw InputError(option + ": '" + text + "' is not of the form LO:HI");
  }
  lo = ParseNumber(text.substr(0, colon), option);
  hi = ParseNumber(text.substr(colon + 1), option);
}

std::vector<double> ParseNumberList(const std::string& text, const std::string& option) {
  std::vector<double> values;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // With no comma left, comma is npos and substr takes the rest; "1,,2" or a trailing comma
    // yields an empty piece, which ParseNumber rejects.
    values.push_back(ParseNumber(text.substr(start, comma - start), option));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

}  // namespace qxcli
