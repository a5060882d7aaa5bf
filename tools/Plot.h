// Small plots for the tool's PNG output: line plots of data and model curves and stick
// spectra, with axes, tick labels, a title and a legend.
#pragma once

#include <string>
#include <vector>

#include "PngImage.h"

namespace qxcli {

enum class PlotStyle { Line, Sticks, Points };

struct PlotSeries {
  std::vector<double> x, y;
  Rgb color{0, 0, 0};
  PlotStyle style = PlotStyle::Line;
  std::string label;  // shown in the legend when not empty
};

struct PlotSpec {
  std::string title, xLabel, yLabel;
  std::vector<PlotSeries> series;
  int width = 900, height = 540;
};

// Colours used across the tool: data, model, and two more.
constexpr Rgb kDataColor{40, 90, 200};
constexpr Rgb kModelColor{220, 50, 40};
constexpr Rgb kThirdColor{30, 150, 60};
constexpr Rgb kFourthColor{150, 60, 170};

// Draws the plot into an image (axes span all finite points of all series).
RgbImage DrawPlot(const PlotSpec& figure);

// Draws the plot and writes it as PNG.
void WritePlot(const std::string& path, const PlotSpec& figure);

// Draws text with the built-in 5x7 font (letters in capitals), scale pixels per font dot.
void DrawText(RgbImage& image, int x, int y, const std::string& text, Rgb color, int scale = 1);
int TextWidth(const std::string& text, int scale = 1);

}  // namespace qxcli
