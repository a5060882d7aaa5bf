#include "InputFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "CliSupport.h"

namespace qxcli {

namespace {

std::string DisplayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// Splits one line into fields: on commas or semicolons when the line has any (each field
// trimmed), else on blanks and tabs. Returns false with the number of an empty field.
bool SplitFields(const std::string& line, std::vector<std::string>& fields, size_t& emptyField) {
  fields.clear();
  const char* blanks = " \t\r";
  if (line.find_first_of(",;") == std::string::npos) {
    std::istringstream words(line);
    std::string w;
    while (words >> w) fields.push_back(w);
    return true;
  }
  size_t start = 0;
  while (true) {
    size_t sep = line.find_first_of(",;", start);
    std::string piece = line.substr(start, sep == std::string::npos ? sep : sep - start);
    size_t a = piece.find_first_not_of(blanks);
    size_t b = piece.find_last_not_of(blanks);
    if (a == std::string::npos) {
      emptyField = fields.size() + 1;
      return false;
    }
    fields.push_back(piece.substr(a, b - a + 1));
    if (sep == std::string::npos) return true;
    start = sep + 1;
  }
}

bool ToNumber(const std::string& s, bool allowNaN, double& v) {
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE) return false;
  if (std::isnan(v)) return allowNaN;
  return std::isfinite(v);
}

}  // namespace

void NumberTable::RequireColumns(size_t minColumns, size_t maxColumns) const {
  for (size_t r = 0; r < rows.size(); ++r) {
    size_t n = rows[r].size();
    if (n < minColumns || n > maxColumns) {
      std::string want = minColumns == maxColumns
                             ? std::to_string(minColumns)
                             : std::to_string(minColumns) + " to " + std::to_string(maxColumns);
      throw InputError(file, lines[r],
                       std::to_string(n) + " value" + (n == 1 ? "" : "s") + ", expected " + want);
    }
  }
}

void NumberTable::RequireRows(size_t n) const {
  if (rows.size() < n) {
    throw InputError(file, 0,
                     "holds " + std::to_string(rows.size()) + " data line" +
                         (rows.size() == 1 ? "" : "s") + ", at least " + std::to_string(n) +
                         " needed");
  }
}

std::vector<double> NumberTable::Column(size_t c, double fallback) const {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(c < row.size() ? row[c] : fallback);
  return out;
}

NumberTable ReadNumberTable(const std::string& path, bool allowNaN) {
  NumberTable table;
  table.file = DisplayName(path);
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) throw InputError(table.file, 0, std::string("cannot open: ") + std::strerror(errno));
    in = &file;
  }
  std::string line;
  std::vector<std::string> fields;
  long lineNo = 0;
  bool firstRow = true;
  while (std::getline(*in, line)) {
    ++lineNo;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t emptyField = 0;
    if (!SplitFields(line, fields, emptyField)) {
      throw InputError(table.file, lineNo, "field " + std::to_string(emptyField) + " is empty");
    }
    std::vector<double> row(fields.size());
    size_t bad = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!ToNumber(fields[i], allowNaN, row[i])) {
        bad = i;
        break;
      }
    }
    if (bad < fields.size()) {
      bool allText = true;
      double dummy;
      for (const auto& f : fields) allText = allText && !ToNumber(f, true, dummy);
      if (firstRow && allText) {
        table.header = fields;
        firstRow = false;
        continue;
      }
      throw InputError(table.file, lineNo,
                       "field " + std::to_string(bad + 1) + ": '" + fields[bad] + "' is not a " +
                           (allowNaN ? "number" : "finite number"));
    }
    firstRow = false;
    table.rows.push_back(std::move(row));
    table.lines.push_back(lineNo);
  }
  if (in->bad()) throw InputError(table.file, lineNo, "read error");
  return table;
}

std::vector<float> ReadFloat32Records(const std::string& path, size_t recordLength) {
  std::string name = DisplayName(path);
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) throw InputError(name, 0, std::string("cannot open: ") + std::strerror(errno));
    in = &file;
  }
  std::ostringstream buffer;
  buffer << in->rdbuf();
  std::string bytes = buffer.str();
  size_t recordBytes = recordLength * sizeof(float);
  if (recordLength == 0 || bytes.empty() || bytes.size() % recordBytes != 0) {
    throw InputError(name, 0,
                     std::to_string(bytes.size()) + " bytes is not a whole number of records of " +
                         std::to_string(recordLength) + " float32 samples");
  }
  std::vector<float> values(bytes.size() / sizeof(float));
  // The files are little-endian, the byte order of the only platform the library runs on.
  std::memcpy(values.data(), bytes.data(), bytes.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      throw InputError(name, 0,
                       "sample " + std::to_string(i % recordLength) + " of waveform " +
                           std::to_string(i / recordLength) + " is not a finite number");
    }
  }
  return values;
}

}  // namespace qxcli
