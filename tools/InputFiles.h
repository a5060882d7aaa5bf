// SPDX-License-Identifier: MIT
// Readers of the tool's input files: tables of numbers (CSV or whitespace separated) and raw
// little-endian float32 waveforms. Every fault is an InputError naming the file and line.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

// A table of numbers as read from a text file, with the line number of every row.
struct NumberTable {
  std::string file;                       // the name used in messages ("<stdin>" for "-")
  std::vector<std::string> header;        // column names when the first row is text, else empty
  std::vector<std::vector<double>> rows;  // one vector per data line
  std::vector<long> lines;                // line number of each row, from 1

  // Throws unless every row has between minColumns and maxColumns values.
  void RequireColumns(size_t minColumns, size_t maxColumns) const;
  // Throws unless the table holds at least n rows.
  void RequireRows(size_t n) const;
  // Column c of every row (rows shorter than c + 1 give the fallback).
  std::vector<double> Column(size_t c, double fallback = 0.0) const;
};

// Reads a table of numbers. Fields are separated by commas, semicolons, tabs or blanks; blank
// lines and lines starting with '#' are skipped; a first row of text is taken as the header.
// Values must be finite unless allowNaN is set (then "nan" stands for a missing value).
// The path "-" reads standard input.
NumberTable ReadNumberTable(const std::string& path, bool allowNaN = false);

// Reads a file of raw little-endian float32 values holding records of recordLength values each.
// Throws unless the file size is a whole number of records.
std::vector<float> ReadFloat32Records(const std::string& path, size_t recordLength);

}  // namespace qxcli

namespace CLI {
class App;
}

namespace qxcli {

// How a subcommand's spectra are read: one set of options for text tables, raw binary files and
// HDF5 datasets, added to a subcommand by AddSpectrumInputOptions.
struct SpectrumInputOptions {
  std::string xColumn, yColumn;  // 1-based index or header name; empty: the usual layout
  std::string xUnit;             // "sample" (default) or "mz"
  std::string dtype;             // raw binary: uint8, int8, int16, uint16, int32, float32, float64
  size_t samples = 0;            // raw binary: samples per record (0: the whole file is one)
  size_t offset = 0;             // raw binary: bytes skipped at the start
  std::string index;             // stacks: "i,j,..." picks spectra along the leading axes
  bool sum = false, mean = false;  // stacks: sum or mean over the axes --index leaves
};

void AddSpectrumInputOptions(CLI::App* cmd, SpectrumInputOptions* o);
// Only --dtype and --offset, for subcommands that read stacks of records of a known length.
void AddStackInputOptions(CLI::App* cmd, SpectrumInputOptions* o);

// Whether reading the path takes the spectrum reader rather than a subcommand's own table
// layout: an HDF5 dataset path, a raw --dtype, or any column, unit or stack option.
bool NeedsSpectrumReader(const std::string& path, const SpectrumInputOptions& options);
// Whether the path is read as a stack of records: an HDF5 dataset path or a raw --dtype.
bool IsStackInput(const std::string& path, const SpectrumInputOptions& options);

// One spectrum: ordinates and, for tables with an abscissa, the abscissae (else empty).
struct Spectrum {
  std::string name;  // for messages and result blocks ("FILE" or "FILE:/dataset")
  std::vector<double> x, y;
  bool xIsMass = false;  // the abscissa is m/z already (--x-unit mz or a header mz / m/z)
};

// Expands globs ("run*.csv", "scan*.h5:/spectra") in order; a pattern with no match is an error.
std::vector<std::string> ExpandInputPaths(const std::vector<std::string>& patterns);

// Reads one spectrum of a file in any of the supported forms.
Spectrum ReadSpectrum(const std::string& path, const SpectrumInputOptions& options);

// A stack of spectra (an HDF5 dataset of rank >= 2, or a raw file of several records), read
// block by block so that files larger than memory pass through.
class SpectrumStack {
 public:
  SpectrumStack(const std::string& path, const SpectrumInputOptions& options);
  ~SpectrumStack();
  SpectrumStack(const SpectrumStack&) = delete;
  SpectrumStack& operator=(const SpectrumStack&) = delete;

  const std::string& Name() const { return name_; }
  size_t Spectra() const { return spectra_; }
  size_t Samples() const { return samples_; }
  const std::vector<unsigned long long>& Dims() const { return dims_; }
  const std::string& TypeName() const { return dtype_; }  // int16, float32, ...
  // Reads spectra first .. first + count - 1 (row-major over the leading axes) as float.
  void Read(size_t first, size_t count, float* out);
  // Reads them converted to double.
  void Read(size_t first, size_t count, double* out);

 private:
  template <class T>
  void ReadRows(size_t first, size_t count, T* out);

  std::string name_;
  size_t spectra_ = 0, samples_ = 0;
  // HDF5 handles (negative when not open) or the raw file's layout.
  long long file_ = -1, dataset_ = -1;
  std::vector<unsigned long long> dims_;
  std::string rawPath_, dtype_;
  size_t offset_ = 0;
};

// Name of a raw dtype's element size in bytes; 0 for an unknown name.
size_t DtypeSize(const std::string& dtype);

// A count with thousands separators: 26000 -> "26,000".
std::string Grouped(unsigned long long n);

}  // namespace qxcli
