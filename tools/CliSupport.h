// SPDX-License-Identifier: MIT
// What every subcommand of qx shares: its error kinds and exit codes, the return-code check
// against the library, aligned tables and number formatting.
#pragma once

#include <qxtools.h>

#include <nlohmann/json_fwd.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// CLI11 is included only where options are declared: its header builds validator objects in
// every file that includes it, a large part of the tool's build time.
namespace CLI {
class App;
}

namespace qxcli {

// Exit status of the tool: 0 done, 1 the library refused or failed, 2 bad input or usage.
constexpr int kExitLibrary = 1;
constexpr int kExitInput = 2;

// Bad input: printed as "FILE:LINE: what is wrong" (or "FILE: what" without a line).
class InputError : public std::runtime_error {
 public:
  InputError(const std::string& file, long line, const std::string& what);
  explicit InputError(const std::string& what) : std::runtime_error(what) {}
};

// A library call that did not succeed: printed as "qx: CONTEXT: <reason>", the reason being the
// library's last error text, or the text of the return code when the library gave none.
class LibraryError : public std::runtime_error {
 public:
  LibraryError(const std::string& context, QxRetVal rv);
  QxRetVal code;
};

// Some entries of a list failed and were reported as they came; the others were processed.
// Ends the tool with kExitLibrary and no further message.
class FailuresReported : public std::runtime_error {
 public:
  FailuresReported() : std::runtime_error("some entries failed") {}
};

// The library's text of the last refusal on this thread (empty when it gave none).
std::string LastErrorText();

// Throws LibraryError unless rv is QxRvSuccess (or QxRvValueAdjusted when that is allowed).
void Check(QxRetVal rv, const std::string& context, bool adjustedIsSuccess = false);

// The --json flag that every subcommand carries.
void AddJsonFlag(CLI::App* command, bool* json);

// Prints a JSON document with a trailing newline.
void PrintJson(std::ostream& out, const nlohmann::json& doc);

// Fixed-point or general formatting of a number for tables.
std::string Fixed(double value, int decimals);
std::string General(double value, int digits = 6);

// A table of text cells printed with aligned columns: numbers right, text left.
class Table {
 public:
  explicit Table(std::vector<std::string> headers);
  void AddRow(std::vector<std::string> cells);
  void Print(std::ostream& out) const;
  bool Empty() const { return rows_.empty(); }

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

// Splits "LO:HI" into two numbers; throws InputError naming the option on failure.
void ParseRange(const std::string& text, const std::string& option, double& lo, double& hi);

// Parses a list "a,b,c" of numbers; throws InputError naming the option on failure.
std::vector<double> ParseNumberList(const std::string& text, const std::string& option);

// Parses one number, the whole text; throws InputError naming what it is.
double ParseNumber(const std::string& text, const std::string& what);

}  // namespace qxcli
