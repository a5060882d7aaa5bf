// SPDX-License-Identifier: MIT
// De-multiplexing of encoded ion-mobility profiles through the library.
#pragma once

#include <vector>

namespace qxcli {

struct GateSequence {
  int order = 0;         // shift-register length; 2^order - 1 chips
  int oversampling = 0;  // samples per chip
  int taps = 0;          // feedback mask
  int seed = 1;          // initial register contents
  int Count() const { return ((1 << order) - 1) * oversampling; }
};

// Throws InputError unless the fields fit the packed form and the sequence is not empty.
void ValidateSequence(const GateSequence& g);

// De-multiplexes profiles of g.Count() values each, one after another, in place; progress is
// shown for long runs.
void DemultiplexProfiles(std::vector<float>& profiles, const GateSequence& g, int threads,
                         float threshold);

// Releases the library's correlation engine.
void ReleaseCorrelationEngine();

}  // namespace qxcli
