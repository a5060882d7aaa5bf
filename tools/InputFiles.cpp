// SPDX-License-Identifier: MIT
#include "InputFiles.h"

#include <glob.h>
#include <hdf5.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "CliSupport.h"

namespace qxcli {

namespace {

// "-" stands for standard input and is shown as "<stdin>" in every message.
std::string DisplayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// Splits one line into fields: on commas or semicolons when the line has any (each field
// trimmed), else on blanks and tabs. Returns false with the number of an empty field.
bool SplitFields(const std::string& line, std::vector<std::string>& fields, size_t& emptyField) {
  fields.clear();
  const char* blanks = " \t\r";
  // Lines without commas or semicolons are split on whitespace, which cannot yield an empty field,
  // so this path always succeeds.
  if (line.find_first_of(",;") == std::string::npos) {
    std::istringstream words(line);
    std::string w;
    while (words >> w) fields.push_back(w);
    return true;
  }
  size_t start = 0;
  // Example: "1, ,3" stops at piece 2, which is blank, and reports field 2. "1,2," ends in an
  // empty piece and reports field 3.
  while (true) {
    size_t sep = line.find_first_of(",;", start);
    // When no separator is left, substr with npos takes the rest of the line.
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

// The whole string must parse. ERANGE rejects overflow and also underflow such as 1e-400. "inf"
// parses but fails the finiteness test, and "nan" passes only when allowNaN is set.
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

// Messages read like "3 values, expected 2 to 4", or "1 value, expected 2" when the bounds are
// equal. They cite the row's own source line.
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
  // Rows too short to have column c contribute the fallback value instead.
  for (const auto& row : rows) out.push_back(c < row.size() ? row[c] : fallback);
  return out;
}

// Blank lines and lines whose first non-blank is '#' are skipped but still counted, so every error
// names the true line number.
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
    // A header is accepted only on the first data line, and only if no field parses even as NaN,
    // so "nan,x" is not a header. Any later all-text line is an error.
    if (bad < fields.size()) {
      bool allText = true;
      double dummy;
      for (const auto& f : fields) allText = allText && !ToNumber(f, true, dummy);
      if (firstRow && allText) {
        table.header = fields;
        // Clearing firstRow here allows at most one header line.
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
  // bad() tells a read failure apart from the normal end of input.
  if (in->bad()) throw InputError(table.file, lineNo, "read error");
  return table;
}

// Reads the whole input into memory. A record length of 0, empty input or a partial record throws;
// for example, 1000 bytes with 100-sample records (400 bytes each) leave 200 over and are refused.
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
      // The flat index is split into record and sample: index 250 with 100-sample records is
      // sample 50 of waveform 2.
      throw InputError(name, 0,
                       "sample " + std::to_string(i % recordLength) + " of waveform " +
                           std::to_string(i / recordLength) + " is not a finite number");
    }
  }
  return values;
}

// ---- spectra in every supported form ----

namespace {

// Only regular files count; directories and missing paths give false.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "FILE.h5:/group/dataset" splits into the file and the dataset path; anything else gives false.
bool SplitDatasetPath(const std::string& path, std::string& file, std::string& dataset) {
  // The first ":/" splits the path, and the dataset keeps its leading '/': "run.h5:/a/b" gives
  // "run.h5" and "/a/b". A path starting with ":/" has no file part and gives false.
  size_t colon = path.find(":/");
  if (colon == std::string::npos || colon == 0) return false;
  file = path.substr(0, colon);
  dataset = path.substr(colon + 1);
  return true;
}

// Element type of a dataset as numpy would name it; empty for a type that is not numeric.
std::string NumericTypeName(hid_t type, std::string& className) {
  // The width comes from the byte size, so a 2-byte unsigned integer is "uint16" and an 8-byte
  // float "float64". className is set only when the result is empty.
  H5T_class_t cls = H5Tget_class(type);
  size_t bits = H5Tget_size(type) * 8;
  switch (cls) {
    case H5T_INTEGER:
      return std::string(H5Tget_sign(type) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_FLOAT:
      return "float" + std::to_string(bits);
    case H5T_STRING:
      className = "strings";
      return "";
    case H5T_COMPOUND:
      className = "compound records";
      return "";
    default:
      className = "a non-numeric type";
      return "";
  }
}

// Reads count elements of a little-endian raw dtype and converts them.
template <class T>
void ConvertRaw(const std::string& dtype, const unsigned char* in, size_t count, T* out) {
  // Each element is copied out with memcpy, which works at any alignment of the byte buffer; the
  // bytes are taken in the host's order.
  auto each = [&](auto tag) {
    using S = decltype(tag);
    for (size_t i = 0; i < count; ++i) {
      S v;
      std::memcpy(&v, in + i * sizeof(S), sizeof(S));
      out[i] = static_cast<T>(v);
    }
  };
  // Any dtype not listed, float64 included, is read as double.
  if (dtype == "uint8")
    each(uint8_t{});
  else if (dtype == "int8")
    each(int8_t{});
  else if (dtype == "int16")
    each(int16_t{});
  else if (dtype == "uint16")
    each(uint16_t{});
  else if (dtype == "int32")
    each(int32_t{});
  else if (dtype == "float32")
    each(float{});
  else
    each(double{});
}

// The spectra a selection picks: a contiguous range of rows (fixing the leading axes gives one).
struct RowRange {
  size_t first = 0, count = 0;
};

// Each --index value fixes one leading axis, from the first, shrinking the stride. With leading
// axes {4, 5}, "--index 2" gives rows 10 to 14 and "--index 2,3" gives row 13 alone. 1-D data has
// no leading axes, so the empty product gives one row.
RowRange SelectRows(const std::string& name, const std::vector<size_t>& leading,
                    const std::string& what, const SpectrumInputOptions& o) {
  size_t rank = leading.size() + 1;
  size_t total = 1;
  for (size_t d : leading) total *= d;
  RowRange r{0, total};
  std::vector<double> index;
  if (!o.index.empty()) index = ParseNumberList(o.index, "--index");
  if (index.size() > leading.size()) {
    throw InputError(name, 0,
                     "--index has " + std::to_string(index.size()) + " values, the " +
                         std::to_string(rank) + "-D data " + std::to_string(leading.size()) +
                         " leading axes");
  }
  size_t stride = total;
  for (size_t k = 0; k < index.size(); ++k) {
    stride /= leading[k];
    double v = index[k];
    // An index must be a whole number within its axis; 2.5 or 5 on an axis of length 5 throws.
    if (v < 0 || v != std::floor(v) || v >= static_cast<double>(leading[k])) {
      throw InputError(name, 0,
                       "--index value " + General(v) + " is outside 0.." +
                           std::to_string(leading[k] - 1) + " of axis " + std::to_string(k));
    }
    r.first += static_cast<size_t>(v) * stride;
  }
  r.count = stride;
  // A selection that leaves several rows needs --sum or --mean; the message names only --sum.
  if (r.count > 1 && !o.sum && !o.mean) {
    throw InputError(name, 0, what + " needs --index or --sum");
  }
  return r;
}

// The post-increment makes only the first bad sample record its index. A spectrum with no finite
// sample at all gets its own message.
void CheckFinite(const std::string& name, const std::vector<double>& y) {
  size_t bad = 0, firstBad = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (!std::isfinite(y[i]) && bad++ == 0) firstBad = i;
  }
  if (bad == y.size() && bad > 0) throw InputError(name, 0, "no sample is a finite number");
  if (bad > 0) {
    throw InputError(name, 0,
                     Grouped(bad) + " of " + Grouped(y.size()) +
                         " samples are not finite (first: " + std::to_string(firstBad) + ")");
  }
}

// A text table as a spectrum: column selection by index or name, an m/z abscissa.
Spectrum SpectrumFromTable(const std::string& path, const SpectrumInputOptions& o) {
  // NaN is allowed while reading, but CheckFinite later rejects it in the ordinate. A NaN abscissa
  // fails the ascending test instead.
  NumberTable t = ReadNumberTable(path, true);
  Spectrum s;
  s.name = t.file;
  if (t.rows.empty()) throw InputError(t.file, 0, "holds no samples");
  size_t columns = t.rows[0].size();
  for (size_t r = 0; r < t.rows.size(); ++r) {
    if (t.rows[r].size() != columns)
      throw InputError(t.file, t.lines[r], "column count differs from the first line");
  }
  // A header name is tried before a number, so a header literally "2" wins over column 2. Numbers
  // count from 1.
  auto columnOf = [&](const std::string& sel, const char* option) -> size_t {
    for (size_t c = 0; c < t.header.size(); ++c)
      if (t.header[c] == sel) return c;
    char* end = nullptr;
    long v = std::strtol(sel.c_str(), &end, 10);
    if (end == sel.c_str() || *end != '\0') {
      throw InputError(t.file, 0,
                       std::string(option) + " '" + sel + "' names no column" +
                           (t.header.empty() ? " (the file has no header)" : ""));
    }
    if (v < 1 || static_cast<size_t>(v) > columns) {
      throw InputError(
          t.file, 0,
          std::string(option) + " " + sel + " is outside columns 1.." + std::to_string(columns));
    }
    return static_cast<size_t>(v - 1);
  };
  auto isMassName = [](const std::string& h) {
    std::string l = Lower(h);
    return l == "mz" || l == "m/z";
  };
  long xc = -1, yc = -1;
  if (!o.yColumn.empty()) yc = static_cast<long>(columnOf(o.yColumn, "--y-column"));
  if (!o.xColumn.empty()) xc = static_cast<long>(columnOf(o.xColumn, "--x-column"));
  // Without --y-column, one column is the ordinate, and of two columns the second is. Wider tables
  // must name one.
  if (yc < 0) {
    if (columns == 1)
      yc = 0;
    else if (columns == 2)
      yc = 1;
    else
      throw InputError(t.file, 0,
                       std::to_string(columns) +
                           " columns; choose the ordinate with --y-column (and the abscissa with "
                           "--x-column), by number from 1 or by header name");
  }
  // The abscissa is guessed only when --x-column is absent: in a two-column table with y second it
  // is the first column, otherwise the first header named mz or m/z (any case) that is not the
  // ordinate.
  if (xc < 0 && o.xColumn.empty()) {
    if (columns == 2 && yc == 1) xc = 0;
    for (size_t c = 0; c < t.header.size() && xc < 0; ++c)
      if (isMassName(t.header[c]) && static_cast<long>(c) != yc) xc = static_cast<long>(c);
  }
  s.y = t.Column(static_cast<size_t>(yc));
  if (xc >= 0) {
    s.x = t.Column(static_cast<size_t>(xc));
    for (size_t r = 1; r < s.x.size(); ++r) {
      if (!(s.x[r] > s.x[r - 1])) throw InputError(t.file, t.lines[r], "abscissae must ascend");
    }
    bool named = static_cast<size_t>(xc) < t.header.size() && isMassName(t.header[xc]);
    // --x-unit mz forces m/z, --x-unit sample forces samples, and with no unit the header name
    // decides.
    s.xIsMass = o.xUnit == "mz" || (o.xUnit.empty() && named);
  } else if (o.xUnit == "mz") {
    throw InputError(t.file, 0, "--x-unit mz needs an abscissa column (--x-column)");
  }
  CheckFinite(t.file, s.y);
  return s;
}

// Sums (or averages) rows of a stack block by block; a single row is read as it is.
Spectrum SpectrumFromStack(SpectrumStack& stack, const RowRange& rows, bool mean) {
  Spectrum s;
  s.name = stack.Name();
  const size_t n = stack.Samples();
  s.y.assign(n, 0.0);
  // Rows per block keep the buffer near 8 Mi doubles (64 MiB): 26000-sample rows give 8388608 /
  // 26000 = 322 rows per read. Rows longer than that still read one at a time.
  const size_t block = std::max<size_t>(1, (size_t{8} << 20) / n);
  std::vector<double> buffer;
  for (size_t done = 0; done < rows.count; done += block) {
    size_t count = std::min(block, rows.count - done);
    buffer.resize(count * n);
    stack.Read(rows.first + done, count, buffer.data());
    for (size_t r = 0; r < count; ++r)
      for (size_t i = 0; i < n; ++i) s.y[i] += buffer[r * n + i];
  }
  // A single row is left as read, so --mean on one spectrum changes nothing.
  if (mean && rows.count > 1)
    for (double& v : s.y) v /= static_cast<double>(rows.count);
  CheckFinite(s.name, s.y);
  return s;
}

}  // namespace

// Commas go before digits whose count from the right is a multiple of three: 1234567 gives
// "1,234,567".
std::string Grouped(unsigned long long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Unknown names give 0.
size_t DtypeSize(const std::string& dtype) {
  static const std::pair<const char*, size_t> kSizes[] = {
      {"uint8", 1}, {"int8", 1},    {"int16", 2},  {"uint16", 2},
      {"int32", 4}, {"float32", 4}, {"float64", 8}};
  for (const auto& [name, size] : kSizes)
    if (dtype == name) return size;
  return 0;
}

void AddSpectrumInputOptions(CLI::App* cmd, SpectrumInputOptions* o) {
  cmd->add_option("--x-column", o->xColumn,
                  "Abscissa column of a table: number from 1 or header name");
  cmd->add_option("--y-column", o->yColumn,
                  "Ordinate column of a table: number from 1 or header name");
  cmd->add_option("--x-unit", o->xUnit,
                  "Unit of the abscissa: sample or mz (a header mz or m/z says mz)")
      ->check(CLI::IsMember({"sample", "mz"}));
  cmd->add_option("--dtype", o->dtype, "Raw little-endian binary input of this type")
      ->check(CLI::IsMember({"uint8", "int8", "int16", "uint16", "int32", "float32", "float64"}));
  cmd->add_option("--samples", o->samples, "Raw input: samples per record (default: one record)");
  cmd->add_option("--offset", o->offset, "Raw input: bytes to skip at the start");
  cmd->add_option("--index", o->index, "Stacks: indices i,j,... along the leading axes");
  cmd->add_flag("--sum", o->sum, "Stacks: sum the spectra the selection leaves");
  cmd->add_flag("--mean", o->mean, "Stacks: average the spectra the selection leaves");
}

// Only --dtype and --offset are offered, because the caller sets the record length itself.
void AddStackInputOptions(CLI::App* cmd, SpectrumInputOptions* o) {
  cmd->add_option("--dtype", o->dtype, "Raw little-endian binary input of this type")
      ->check(CLI::IsMember({"uint8", "int8", "int16", "uint16", "int32", "float32", "float64"}));
  cmd->add_option("--offset", o->offset, "Raw input: bytes to skip at the start");
}

// A ":/" path counts as HDF5 only when the part before it is an existing regular file; otherwise
// it is read as a table.
bool IsStackInput(const std::string& path, const SpectrumInputOptions& o) {
  std::string file, dataset;
  return !o.dtype.empty() || (SplitDatasetPath(path, file, dataset) && IsFile(file));
}

// True when any option that only the spectrum reader handles was given, even if the path itself is
// a plain table.
bool NeedsSpectrumReader(const std::string& path, const SpectrumInputOptions& o) {
  return IsStackInput(path, o) || !o.xColumn.empty() || !o.yColumn.empty() || !o.xUnit.empty() ||
         !o.index.empty() || o.sum || o.mean || o.samples > 0 || o.offset > 0;
}

// Wildcards count only in the file part, and the dataset suffix is appended again to each match.
// POSIX glob sorts the matches. A pattern without wildcards passes through even if no such file
// exists.
std::vector<std::string> ExpandInputPaths(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const std::string& pattern : patterns) {
    std::string file = pattern, dataset;
    SplitDatasetPath(pattern, file, dataset);
    if (file.find_first_of("*?[") == std::string::npos) {
      out.push_back(pattern);
      continue;
    }
    glob_t g{};
    int rc = ::glob(file.c_str(), 0, nullptr, &g);
    if (rc != 0 || g.gl_pathc == 0) {
      globfree(&g);
      throw InputError(file, 0, "no file matches");
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(std::string(g.gl_pathv[i]) + dataset);
    globfree(&g);
  }
  return out;
}

// Raw input: samples defaults to the whole file as one record. For example, 10000 bytes of float32
// give dims {2500}; with --samples 500 they give 5 records and dims {5, 500}.
SpectrumStack::SpectrumStack(const std::string& path, const SpectrumInputOptions& o) : name_(path) {
  std::string file, dataset;
  if (!o.dtype.empty()) {
    size_t esize = DtypeSize(o.dtype);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
      throw InputError(path, 0, std::string("cannot open: ") + std::strerror(errno));
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    // The offset is checked before the subtraction, since an unsigned difference would otherwise
    // wrap.
    if (size < 0 || static_cast<size_t>(size) < o.offset) {
      throw InputError(
          path, 0,
          Grouped(size < 0 ? 0 : size) + " bytes, fewer than --offset " + Grouped(o.offset));
    }
    size_t bytes = static_cast<size_t>(size) - o.offset;
    size_t samples = o.samples > 0 ? o.samples : bytes / esize;
    if (bytes == 0) throw InputError(path, 0, "holds no samples");
    // Fewer bytes than one element leave samples at 0, which this check refuses along with partial
    // records.
    if (samples == 0 || bytes % (samples * esize) != 0) {
      throw InputError(path, 0,
                       Grouped(bytes) + " bytes is not a whole number of " +
                           (o.samples > 0 ? Grouped(samples) + "-sample " + o.dtype + " records"
                                          : o.dtype + " samples"));
    }
    rawPath_ = path;
    dtype_ = o.dtype;
    offset_ = o.offset;
    samples_ = samples;
    spectra_ = bytes / (samples * esize);
    dims_ = {spectra_, samples_};
    // A single record stays 1-D, so SelectRows sees no leading axes and picks that one row.
    if (spectra_ == 1) dims_ = {samples_};
    return;
  }
  if (!SplitDatasetPath(path, file, dataset) || !IsFile(file))
    throw InputError(path, 0, "not an HDF5 dataset path FILE.h5:/group/dataset");
  // Turns off the library's automatic error printing, so only these InputErrors reach the user.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // our messages replace the library's stack dumps
  if (H5Fis_hdf5(file.c_str()) <= 0) throw InputError(file, 0, "not an HDF5 file");
  file_ = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file_ < 0) throw InputError(file, 0, "cannot open as HDF5");
  dataset_ = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
  if (dataset_ < 0) {
    H5Fclose(file_);
    throw InputError(path, 0, "no such dataset");
  }
  hid_t type = H5Dget_type(dataset_);
  std::string className;
  dtype_ = NumericTypeName(type, className);
  H5Tclose(type);
  hid_t space = H5Dget_space(dataset_);
  int rank = H5Sget_simple_extent_ndims(space);
  dims_.assign(rank > 0 ? rank : 0, 0);
  if (rank > 0) H5Sget_simple_extent_dims(space, reinterpret_cast<hsize_t*>(dims_.data()), nullptr);
  H5Sclose(space);
  // A constructor that throws runs no destructor, so the handles already opened are closed here
  // before throwing.
  auto fail = [&](const std::string& what) {
    H5Dclose(dataset_);
    H5Fclose(file_);
    throw InputError(path, 0, what);
  };
  if (dtype_.empty()) fail("dataset of " + className + " is not numeric");
  if (rank < 1) fail("scalar dataset of " + dtype_ + ", not a spectrum");
  spectra_ = 1;
  // Every axis but the last counts spectra: dims {3, 4, 1000} give 12 spectra of 1000 samples.
  for (int k = 0; k + 1 < rank; ++k) spectra_ *= dims_[k];
  samples_ = dims_.back();
  if (spectra_ * samples_ == 0) fail("empty dataset");
}

// Raw input opens no HDF5 handles, so only non-negative ones are closed.
SpectrumStack::~SpectrumStack() {
  if (dataset_ >= 0) H5Dclose(dataset_);
  if (file_ >= 0) H5Fclose(file_);
}

void SpectrumStack::Read(size_t first, size_t count, float* out) { ReadRows(first, count, out); }
void SpectrumStack::Read(size_t first, size_t count, double* out) { ReadRows(first, count, out); }

template <class T>
void SpectrumStack::ReadRows(size_t first, size_t count, T* out) {
  // The raw file is reopened on every call, seeking past the offset and the earlier rows: offset
  // 16, 500 float32 samples and first row 3 start at byte 6016.
  if (!rawPath_.empty()) {
    size_t esize = DtypeSize(dtype_);
    std::FILE* f = std::fopen(rawPath_.c_str(), "rb");
    if (f == nullptr)
      throw InputError(name_, 0, std::string("cannot open: ") + std::strerror(errno));
    std::vector<unsigned char> bytes(count * samples_ * esize);
    bool ok = std::fseek(f, static_cast<long>(offset_ + first * samples_ * esize), SEEK_SET) == 0 &&
              std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) throw InputError(name_, 0, "read error");
    ConvertRaw(dtype_, bytes.data(), count * samples_, out);
    return;
  }
  // Rows are row-major over the leading axes; each hyperslab covers a run of rows along the
  // second-last axis with the axes before it fixed.
  const size_t rank = dims_.size();
  // The library converts from the dataset's stored type to float or double, whichever the caller
  // asked for.
  const hid_t memType = std::is_same<T, float>::value ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
  // A hyperslab cannot cross into the next value of an earlier axis, so rows are read in runs
  // along the second-last axis. With dims {3, 4, 1000}, reading 5 rows from row 2 takes rows 2 to
  // 3 at start {0, 2, 0}, then rows 4 to 6 at start {1, 0, 0}.
  const size_t inner = rank >= 2 ? dims_[rank - 2] : 1;
  size_t done = 0;
  while (done < count) {
    size_t row = first + done;
    size_t along = row % inner, run = std::min(count - done, inner - along);
    std::vector<hsize_t> start(rank, 0), extent(rank, 1);
    size_t rest = row / inner;
    for (size_t k = rank >= 2 ? rank - 2 : 0; k-- > 0;) {
      start[k] = rest % dims_[k];
      rest /= dims_[k];
    }
    if (rank >= 2) {
      start[rank - 2] = along;
      extent[rank - 2] = run;
    }
    extent[rank - 1] = samples_;
    hid_t fileSpace = H5Dget_space(dataset_);
    H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start.data(), nullptr, extent.data(), nullptr);
    // A memory space of the hyperslab's own shape lets the library copy whole rows at once.
    hid_t memSpace = H5Screate_simple(static_cast<int>(rank), extent.data(), nullptr);
    // Each run lands right after the rows already read.
    herr_t rc = H5Dread(dataset_, memType, memSpace, fileSpace, H5P_DEFAULT, out + done * samples_);
    H5Sclose(memSpace);
    H5Sclose(fileSpace);
    if (rc < 0) throw InputError(name_, 0, "read error");
    done += run;
  }
}

// Text tables are read unless --dtype is given or the path names an HDF5 dataset. Only tables
// reject --samples and --offset without --dtype. Stacks go through row selection and summing.
Spectrum ReadSpectrum(const std::string& path, const SpectrumInputOptions& o) {
  std::string file, dataset;
  bool hdf5 = o.dtype.empty() && SplitDatasetPath(path, file, dataset) && IsFile(file);
  if (!hdf5 && o.dtype.empty()) {
    if (o.samples > 0 || o.offset > 0)
      throw InputError(path, 0, "--samples and --offset need --dtype");
    return SpectrumFromTable(path, o);
  }
  SpectrumStack stack(path, o);
  std::vector<size_t> leading(stack.Dims().begin(), stack.Dims().end() - 1);
  std::string what = hdf5
                         ? std::to_string(stack.Dims().size()) + "-D dataset of " + stack.TypeName()
                         : Grouped(stack.Spectra()) + " records of " + stack.TypeName();
  RowRange rows = SelectRows(path, leading, what, o);
  Spectrum s = SpectrumFromStack(stack, rows, o.mean);
  // A stack carries no abscissa column, so an m/z unit is refused after reading.
  if (o.xUnit == "mz")
    throw InputError(path, 0, "--x-unit mz needs a table with an abscissa column");
  return s;
}

}  // namespace qxcli
