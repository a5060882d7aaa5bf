// False-colour images through the library's palettes.
#pragma once

#include <string>
#include <vector>

#include "PngImage.h"

namespace qxcli {

struct ImageSettings {
  int palette = 5;
  float gamma = 1.0f;
  bool haveRange = false;
  float lo = 0, hi = 0;
};

// Colours rows x columns values (row after row) with a palette of the library.
RgbImage FalseColourImage(const std::vector<float>& values, int rows, int columns,
                          const ImageSettings& s);

}  // namespace qxcli
