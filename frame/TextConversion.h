// SPDX-License-Identifier: MIT
// Conversions between numbers and text through a fresh string stream, and two string utilities.
// Every conversion starts from default stream settings (precision 6, general notation, decimal)
// and changes only what its comment names; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Parsers: skip leading white space, read the longest valid prefix, ignore the rest.
// They return false (and store 0) when no value could be read.
bool StringToInt(const std::string& text, int& value);
bool StringToInt64(const std::string& text, int64_t& value);
bool StringToUint64(const std::string& text, uint64_t& value);
bool StringToFloat(const std::string& text, float& value);
bool StringToDouble(const std::string& text, double& value);
// Hexadecimal digits without a required prefix; on failure value keeps what the extraction
// stored. Reports success exactly like the parsers above.
bool HexStringToInt(const std::string& text, int& value);

// Decimal text: IntToString(-42) == "-42".
std::string IntToString(int value);
std::string IntToString(unsigned int value);
std::string IntToString(long value);
std::string IntToString(unsigned long value);
// Zero-padded to width, padding before any sign: IntToString(7, 3) == "007", (-5, 4) == "00-5".
std::string IntToString(int value, int width);

// Upper-case hexadecimal, zero-filled to twice the byte width of the type; never cut.
// signed char and short go through the 16-bit insertion: (signed char)-1 gives "FFFF".
std::string IntToHexString(signed char value);
std::string IntToHexString(unsigned char value);
std::string IntToHexString(short value);
std::string IntToHexString(unsigned short value);
std::string IntToHexString(int value);
std::string IntToHexString(unsigned int value);
std::string IntToHexString(long value);
std::string IntToHexString(unsigned long value);

// Six significant digits, general notation: 0.5 -> "0.5", 1234567.0 -> "1.23457e+06".
std::string DoubleToString(double value);
std::string FloatToString(float value);
// Fixed notation with the given precision, right-aligned in width: (2.5, 2, 6) -> "  2.50".
std::string DoubleToStringEx(double value, int precision, int width);

// Replaces every occurrence of pattern; replacements are not searched again.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);
// Fields between delimiters; adjacent delimiters give empty fields, a trailing delimiter no
// empty last field, an empty text no field. An empty delimiter gives the whole text as one field.
std::vector<std::string> SplitString(std::string& text, const std::string& delimiter);
