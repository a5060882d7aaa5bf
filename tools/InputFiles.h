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
