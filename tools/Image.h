// SPDX-License-Identifier: MIT
// False-colour images through the library's palettes.
#pragma once

#include <string>
#include <vector>

#include "Plot.h"

namespace qxcli {

struct ImageSettings {
  int palette = 5;
  float gamma = 1.0f;
  bool haveRange = false;
  float lo = 0, hi = 0;
};

// Colours rows x columns values (row after row) with a palette of the library; the colour bar
// of the same palette, range and gamma goes with it, so a figure can show the scale.
struct FalseColour {
  int rows = 0, columns = 0;
  std::vector<Rgb> pixels;
  std::vector<Rgb> bar;  // from `lo` to `hi`
  double lo = 0, hi = 1;
};
FalseColour FalseColourImage(const std::vector<float>& values, int rows, int columns,
                             const ImageSettings& s);

// A figure of the colours, its axes in pixel indices until the caller sets them.
ImagePlotSpec ImageFigure(const FalseColour& image);

}  // namespace qxcli
