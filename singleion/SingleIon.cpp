// SPDX-License-Identifier: MIT
// Construction of the single-ion processor and its histogram store.
#include "singleion/SingleIon.h"

CSingleIon::CSingleIon(std::vector<HistoPropElement>& definitions) {
  for (const HistoPropElement& d : definitions) {
    // A NaN mass fails none of these comparisons and is kept.
    const bool dropped = d.specType < 0 || d.loMass < 0 || d.hiMass < 0 || d.loMass > d.hiMass;
    if (!dropped) histoProps.push_back(d);
  }
  histograms.resize(histoProps.size());
  ampHistograms.resize(histoProps.size());
  for (const HistoPropElement& d : histoProps) specProps[d.specType] = SpecPropElement();
}

void CSingleIon::ClearHistograms() {
  for (auto& h : histograms) h.clear();
  for (auto& h : ampHistograms) h.clear();
  for (auto& entry : specProps) entry.second.NbrSpectra = 0;
}

const SpecPropElement* CSingleIon::FindSpecProps(int specType) const {
  const auto it = specProps.find(specType);
  return it == specProps.end() ? nullptr : &it->second;
}
