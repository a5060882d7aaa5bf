// SPDX-License-Identifier: MIT
#include "frame/TextConversion.h"

#include <iomanip>
#include <sstream>

namespace {

template <class T>
bool ParseDecimal(const std::string& text, T& value) {
  std::istringstream in(text);
  in >> value;
  // Extraction sets failbit both when no digits are read and on overflow, where it stores the
  // type's limit; e.g. "99999999999" into an int returns false with 0, not INT_MAX. Trailing text
  // is not checked, so "12abc" gives 12.
  if (in.fail() || in.bad()) {
    value = 0;
    return false;
  }
  return true;
}

template <class T>
std::string Decimal(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

template <class T>
std::string Hex(T value, int width) {
  std::ostringstream out;
  out.setf(std::ios::hex, std::ios::basefield);
  out.setf(std::ios::uppercase);
  out.fill('0');
  out.width(width);
  out << value;
  return out.str();
}

}  // namespace

bool StringToInt(const std::string& text, int& value) { return ParseDecimal(text, value); }
bool StringToInt64(const std::string& text, int64_t& value) { return ParseDecimal(text, value); }
bool StringToUint64(const std::string& text, uint64_t& value) { return ParseDecimal(text, value); }
bool StringToFloat(const std::string& text, float& value) { return ParseDecimal(text, value); }
bool StringToDouble(const std::string& text, double& value) { return ParseDecimal(text, value); }

bool HexStringToInt(const std::string& text, int& value) {
  std::istringstream in(text);
  in.setf(std::ios::hex, std::ios::basefield);
  in >> value;
  return !(in.fail() || in.bad());
}

std::string IntToString(int value) { return Decimal(value); }
std::string IntToString(unsigned int value) { return Decimal(value); }
std::string IntToString(long value) { return Decimal(value); }
std::string IntToString(unsigned long value) { return Decimal(value); }

std::string IntToString(int value, int width) {
  std::ostringstream out;
  out.fill('0');
  out.width(width);
  out << value;
  return out.str();
}

// The char types are widened first because, inserted as char, the value would print as a character
// rather than as its code in hex.
std::string IntToHexString(signed char value) { return Hex(static_cast<short>(value), 2); }
std::string IntToHexString(unsigned char value) { return Hex(static_cast<unsigned>(value), 2); }
std::string IntToHexString(short value) { return Hex(value, 4); }
std::string IntToHexString(unsigned short value) { return Hex(value, 4); }
// Signed values go through the unsigned type of the same width, so negatives print in two's
// complement: -1 gives "FFFFFFFF".
std::string IntToHexString(int value) { return Hex(static_cast<unsigned int>(value), 8); }
std::string IntToHexString(unsigned int value) { return Hex(value, 8); }
std::string IntToHexString(long value) { return Hex(static_cast<unsigned long>(value), 16); }
std::string IntToHexString(unsigned long value) { return Hex(value, 16); }

std::string DoubleToString(double value) { return Decimal(value); }
std::string FloatToString(float value) { return DoubleToString(static_cast<double>(value)); }

std::string DoubleToStringEx(double value, int precision, int width) {
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(precision);
  // Width counts the sign and the decimals; a value wider than width is printed in full.
  out.width(width);
  out << value;
  return out.str();
}

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
  // An empty pattern matches at every position and a zero-length step would never advance, so it
  // is refused.
  if (pattern.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(pattern, pos)) != std::string::npos) {
    text.replace(pos, pattern.length(), replacement);
    // Resuming after the replacement keeps it out of the search: "a" -> "aa" in "aa" gives "aaaa"
    // and stops.
    pos += replacement.length();
  }
}

std::vector<std::string> SplitString(std::string& text, const std::string& delimiter) {
  std::vector<std::string> fields;
  if (delimiter.empty()) {
    if (!text.empty()) fields.push_back(text);
    return fields;
  }
  size_t start = 0;
  size_t pos = text.find(delimiter);
  // Each delimiter closes the field before it; e.g. ",a,,b," with "," gives "", "a", "", "b", and
  // the remainder after the last comma is empty, so no field follows.
  while (pos != std::string::npos) {
    fields.push_back(text.substr(start, pos - start));
    start = pos + delimiter.length();
    pos = text.find(delimiter, start);
  }
  if (start < text.length()) fields.push_back(text.substr(start));
  return fields;
}
