// SPDX-License-Identifier: MIT
// The tool's pictures: line, stick and marker plots and false-colour maps, drawn by cairo and
// written as PNG, SVG or PDF after the output file's extension. Our own code only lays out the
// figure (padded ranges, tick values that do not collide, legend placement).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxcli {

struct Rgb {
  uint8_t r, g, b;
};

enum class PlotStyle { Line, Sticks, Points };

// Auto turns to a logarithmic axis for intensities (nothing much below zero) whose positive
// values span more than two decades.
enum class AxisScale { Auto, Linear, Log };

struct PlotSeries {
  std::vector<double> x, y;
  Rgb color{0, 0, 0};
  PlotStyle style = PlotStyle::Line;
  std::string label;  // shown in the legend when not empty
};

// A labelled point of the plot (an identified peak, the m/z of an isotope line): a small
// triangle above the point when `arrow` is set, the text above that.
struct PlotMark {
  double x = 0, y = 0;
  std::string text;
  bool arrow = true;
};

struct PlotSpec {
  std::string title, xLabel, yLabel;
  std::vector<PlotSeries> series;
  int width = 900, height = 540;
  AxisScale yScale = AxisScale::Auto;
  std::vector<PlotMark> marks;
  std::string marksLabel;  // legend entry of the marks (none when empty)
  Rgb markColor{60, 60, 60};
};

// A false-colour map: `pixels` row after row, row 0 drawn at the top. The axes run from the
// value at the left edge to the one at the right edge and from the top edge to the bottom edge
// (both equal: pixel indices). The colour bar shows `bar` (colours from `barLow` to `barHigh`).
struct ImagePlotSpec {
  std::string title, xLabel, yLabel, barLabel;
  int rows = 0, columns = 0;
  std::vector<Rgb> pixels;
  double xLeft = 0, xRight = 0, yTop = 0, yBottom = 0;
  std::vector<Rgb> bar;
  double barLow = 0, barHigh = 1;
};

// One piece of text as drawn, its box in canvas units (pixels for PNG, points for SVG, PDF).
struct PlotText {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  enum Role { Title, AxisLabel, XTick, YTick, BarTick, Legend, Mark } role = Title;
};

// Where things went: the canvas, the data frame, the axis ranges and every text drawn.
struct PlotLayout {
  double width = 0, height = 0;
  double left = 0, top = 0, right = 0, bottom = 0;  // the frame of the data
  double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
  bool logY = false;
  std::vector<double> xTicks, yTicks;
  std::vector<PlotText> texts;
};

// Colours used across the tool: data, model, and two more.
constexpr Rgb kDataColor{40, 90, 200};
constexpr Rgb kModelColor{220, 50, 40};
constexpr Rgb kThirdColor{30, 150, 60};
constexpr Rgb kFourthColor{150, 60, 170};

// Draws the plot (axes over all finite points of all series, padded) and writes it as PNG, SVG
// or PDF after the extension of `path`; throws InputError naming the file if it cannot.
void WritePlot(const std::string& path, const PlotSpec& figure);
PlotLayout RenderPlot(const std::string& path, const PlotSpec& figure);

// Draws a false-colour map with axes and a colour bar, its pixels scaled up to a readable size.
PlotLayout RenderImagePlot(const std::string& path, const ImagePlotSpec& figure);

// Writes the pixels alone, one per value (for images read back by programs).
void WritePixels(const std::string& path, int rows, int columns, const std::vector<Rgb>& pixels);

// Marks naming the m/z of the main lines of a stick pattern: the largest ones (at most
// `count`) of at least `share` of the tallest, texts with `decimals` decimals.
std::vector<PlotMark> MainLineMarks(const std::vector<double>& x, const std::vector<double>& y,
                                    int count = 6, double share = 0.02, int decimals = 4);

// Tick values over [lo, hi]: multiples of 1, 2 or 5 times a power of ten, at most about
// `wanted` of them; and their labels, with as many decimals as the step needs.
std::vector<double> LinearTicks(double lo, double hi, int wanted);
std::vector<std::string> TickLabels(const std::vector<double>& ticks);

}  // namespace qxcli
