// SPDX-License-Identifier: MIT
// The option table of the single-ion processor: key matching and value conversions.
#include <cstring>

#include "frame/ErrorText.h"
#include "frame/TextConversion.h"
#include "masscal/CurrentCalibration.h"
#include "singleion/CodeConversion.h"
#include "singleion/SingleIon.h"

namespace {

// Each setter stores a converted value into one entry, or refuses it and leaves the entry
// as it was. Keys that take a count go through value + 0.5 truncated toward zero.
using OptionSetter = bool (*)(SpecPropElement&, double);

// Signed fields keep the low 32 bits of the 64-bit conversion.
bool ToInt(double value, int& field) {
  int64_t v;
  if (!qx::HalfUpToInt64(value, v))
    return qx::Refuse(false, DoubleToString(value) + " is no whole number within 64 bits");
  field = static_cast<int>(static_cast<uint32_t>(v));
  return true;
}

// Unsigned fields refuse what would wrap: negative values and values beyond 32 bits.
bool ToCount(double value, uint32_t lowest, uint32_t highest, uint32_t& field) {
  int64_t v;
  if (!(value >= 0) || !qx::HalfUpToInt64(value, v) || v < lowest || v > highest)
    return qx::Refuse(false, DoubleToString(value) + " outside " + std::to_string(lowest) + ".." +
                                 std::to_string(highest));
  field = static_cast<uint32_t>(v);
  return true;
}

struct Option {
  const char* key;
  OptionSetter store;
};

// In the order in which keys are compared, after "MassCalibMode" and the parameter keys.
const Option kOptions[] = {
    {"FullScale", [](SpecPropElement& e, double v) { return e.FullScale = v, true; }},
    {"SampleInterval", [](SpecPropElement& e, double v) { return e.SampleInterval = v, true; }},
    // More than 30 bits would overflow the 32-bit shift of the code scale.
    {"NbrBits", [](SpecPropElement& e, double v) { return ToCount(v, 1, 30, e.NbrBits); }},
    {"PreampGain", [](SpecPropElement& e, double v) { return e.PreampGain = v, true; }},
    {"PreSamples",
     [](SpecPropElement& e, double v) { return ToCount(v, 0, UINT32_MAX, e.PreSamples); }},
    {"PostSamples",
     [](SpecPropElement& e, double v) { return ToCount(v, 0, UINT32_MAX, e.PostSamples); }},
    {"BaselineAndThresholdFromData",
     [](SpecPropElement& e, double v) {
       e.BaselineAndThresholdFromData = (v != 0);  // NaN counts as set
       e.BaselineAndThresholdByFit = (v > 1.5);
       return true;
     }},
    {"NbrStdDevs",
     [](SpecPropElement& e, double v) { return ToCount(v, 0, UINT32_MAX, e.NbrStdDevs); }},
    {"Baseline",
     [](SpecPropElement& e, double v) { return e.Baseline = static_cast<float>(v), true; }},
    {"Threshold",
     [](SpecPropElement& e, double v) { return e.Threshold = static_cast<float>(v), true; }},
    {"NegativeSignal",
     [](SpecPropElement& e, double v) { return e.NegativeSignal = (v != 0), true; }},
    {"BaselineAndThresholdInCodes",
     [](SpecPropElement& e, double v) { return e.BaselineAndThresholdInCodes = (v != 0), true; }},
    {"DynBaselineStartSample",
     [](SpecPropElement& e, double v) { return ToInt(v, e.DynBaselineStartSample); }},
    {"DynBaselineEndSample",
     [](SpecPropElement& e, double v) { return ToInt(v, e.DynBaselineEndSample); }},
};

// The mode is stored first; the parameter list then takes the mode's length from the current
// calibration, which this selects (as every caller that names a mode does), keeping the
// values it has.
bool SetMassCalibMode(SpecPropElement& e, double value) {
  if (!ToInt(value, e.MassCalibMode)) return qx::Refuse(false, "MassCalibMode " + qx::ErrorText());
  int nbrParams = 0;
  if (!qx::CurrentCalibration::NbrParameters(e.MassCalibMode, nbrParams) || nbrParams < 0)
    return qx::Refuse(false, "MassCalibMode " + DoubleToString(value) + " outside 0..5");
  e.MassCalibParam.resize(static_cast<size_t>(nbrParams), 0.0);
  return true;
}

// The parameter number is read from the fifteenth character on, wherever the key holds
// "MassCalibParam"; it counts from 1.
bool SetMassCalibParam(SpecPropElement& e, const std::string& key, double value) {
  int n = 0;
  if (key.size() < 14 || !StringToInt(key.substr(14), n))
    return qx::Refuse(false, "option " + key + ": no parameter number after MassCalibParam");
  if (n < 1 || static_cast<size_t>(n) > e.MassCalibParam.size())
    return qx::Refuse(false, "option " + key + ": parameter " + std::to_string(n) + " outside 1.." +
                                 std::to_string(e.MassCalibParam.size()) +
                                 " of mass calibration mode " + std::to_string(e.MassCalibMode));
  e.MassCalibParam[static_cast<size_t>(n - 1)] = value;
  return true;
}

bool SetOne(SpecPropElement& e, const std::string& key, double value) {
  if (key == "MassCalibMode") return SetMassCalibMode(e, value);
  if (key.find("MassCalibParam") != std::string::npos) return SetMassCalibParam(e, key, value);
  for (const Option& o : kOptions) {
    if (key == o.key) return o.store(e, value) || qx::Refuse(false, key + " " + qx::ErrorText());
  }
  return qx::Refuse(false, "option \"" + key + "\" is not known (names are case-sensitive)");
}

}  // namespace

bool CSingleIon::SetProcessingOption(const std::string& key, double value, int specType) {
  if (specType != -1) {
    const auto it = specProps.find(specType);
    if (it == specProps.end())
      return qx::Refuse(false, "specType " + std::to_string(specType) + " has no histograms");
    return SetOne(it->second, key, value);
  }
  // Entries before a refusal keep their change; those after it are not visited.
  for (auto& entry : specProps) {
    if (!SetOne(entry.second, key, value)) return false;
  }
  return true;
}
