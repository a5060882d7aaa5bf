// SPDX-License-Identifier: MIT
#include "Image.h"

#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"

namespace qxcli {

namespace {

// The library's colours (blue, green, red) as red, green, blue.
std::vector<Rgb> Colours(const std::vector<float>& values, int rows, int columns, int palette,
                         const float* range, float gamma) {
  // The library writes three bytes per value, blue then green then red. It takes the width
  // (columns) before the height (rows) and non-const pointers, hence the casts. A null range is
  // passed on unchanged.
  std::vector<unsigned char> bgr(values.size() * 3);
  Check(QxGenerateImageData(columns, rows, const_cast<float*>(values.data()), palette, nullptr,
                            nullptr, const_cast<float*>(range), &gamma, nullptr, bgr.data()),
        "image with palette " + std::to_string(palette));
  std::vector<Rgb> out(values.size());
  // Swaps bytes 0 and 2 of each triple into red, green, blue order.
  for (size_t i = 0; i < out.size(); ++i) out[i] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]};
  return out;
}

}  // namespace

// The pixels are coloured first, with the given range or none. The range reported with the image,
// and used for the bar, is then the given one or the span of the finite data.
FalseColour FalseColourImage(const std::vector<float>& values, int rows, int columns,
                             const ImageSettings& s) {
  FalseColour img;
  img.rows = rows;
  img.columns = columns;
  float range[2] = {s.lo, s.hi};
  img.pixels = Colours(values, rows, columns, s.palette, s.haveRange ? range : nullptr, s.gamma);
  // NaN and infinities are skipped. If no value is finite, range[0] stays +inf above range[1] =
  // -inf, the test fails and the range falls back to 0 to 1.
  if (!s.haveRange) {
    range[0] = INFINITY, range[1] = -INFINITY;
    for (float v : values) {
      if (std::isfinite(v)) range[0] = std::min(range[0], v), range[1] = std::max(range[1], v);
    }
    if (!(range[0] <= range[1])) range[0] = 0, range[1] = 1;
  }
  img.lo = range[0];
  img.hi = range[1];
  // Constant data (lo equal to hi) gets no ramp. Instead hi becomes lo + 1 and the bar is two
  // copies of the first pixel's colour, or black for an empty image.
  if (range[1] > range[0]) {
    // The bar: the palette over the range in 256 steps, through the same gamma.
    const int steps = 256;
    std::vector<float> ramp(steps);
    // Bin centres: for a range of 0 to 256, step 0 takes 0.5 and step 255 takes 255.5, so neither
    // end colour sits exactly on the limit.
    for (int i = 0; i < steps; ++i) ramp[i] = range[0] + (range[1] - range[0]) * (i + 0.5f) / steps;
    // The bar always gets an explicit range, so its colours span exactly lo to hi, as the image's
    // did.
    img.bar = Colours(ramp, 1, steps, s.palette, range, s.gamma);
  } else {
    img.hi = img.lo + 1;
    img.bar.assign(2, img.pixels.empty() ? Rgb{0, 0, 0} : img.pixels.front());
  }
  return img;
}

// Only the colours and the bar limits are copied; titles, labels and axis edges keep the defaults
// of ImagePlotSpec.
ImagePlotSpec ImageFigure(const FalseColour& image) {
  ImagePlotSpec f;
  f.rows = image.rows;
  f.columns = image.columns;
  f.pixels = image.pixels;
  f.bar = image.bar;
  f.barLow = image.lo;
  f.barHigh = image.hi;
  return f;
}

namespace {

struct ImageOptions {
  std::string data, output, range;
  ImageSettings s;
  std::string xRange, yRange, title, xLabel = "column", yLabel = "row", barLabel = "value";
  bool bare = false;
  bool json = false;
};

// An axis range FROM:TO of the image's edges (either order, not equal).
void ParseEdges(const std::string& text, const char* option, double& from, double& to) {
  // Empty text leaves from and to at their defaults. Reversed ends are accepted, so an axis can
  // run right to left or bottom to top.
  if (text.empty()) return;
  ParseRange(text, option, from, to);
  if (from == to) throw InputError(std::string(option) + " " + text + ": the ends must differ");
}

void RunImage(const ImageOptions& o) {
  ImageSettings s = o.s;
  // HI must exceed LO strictly. Setting haveRange makes both the pixels and the bar use this scale
  // instead of the data's span.
  if (!o.range.empty()) {
    double lo, hi;
    ParseRange(o.range, "--range", lo, hi);
    if (!(hi > lo)) throw InputError("--range " + o.range + ": HI must exceed LO");
    s.haveRange = true;
    s.lo = static_cast<float>(lo);
    s.hi = static_cast<float>(hi);
  }
  // NaN is allowed so that 'nan' cells mark missing values; the finite-only minimum and maximum in
  // FalseColourImage then skip them.
  NumberTable t = ReadNumberTable(o.data, true);
  t.RequireRows(1);
  size_t columns = t.rows[0].size();
  // Every row must match the first row's width, so the values form a full rows x columns grid.
  t.RequireColumns(columns, columns);
  std::vector<float> values;
  for (const auto& row : t.rows) values.insert(values.end(), row.begin(), row.end());
  FalseColour img =
      FalseColourImage(values, static_cast<int>(t.rows.size()), static_cast<int>(columns), s);
  // Bare output writes one pixel per value, with no axes or bar, straight from the coloured grid.
  if (o.bare) {
    WritePixels(o.output, img.rows, img.columns, img.pixels);
  } else {
    ImagePlotSpec figure = ImageFigure(img);
    // The file name after the last '/'. With no '/', npos + 1 wraps to 0 and the whole name is
    // used; standard input gives "<stdin>".
    figure.title = o.title.empty() ? t.file.substr(t.file.find_last_of('/') + 1) : o.title;
    figure.xLabel = o.xLabel;
    figure.yLabel = o.yLabel;
    figure.barLabel = o.barLabel;
    ParseEdges(o.xRange, "--x-range", figure.xLeft, figure.xRight);
    // The top edge comes first, so TOP:BOTTOM maps the first row to the first value.
    ParseEdges(o.yRange, "--y-range", figure.yTop, figure.yBottom);
    RenderImagePlot(o.output, figure);
  }
  if (o.json) {
    PrintJson(std::cout, {{"file", o.output},
                          {"width", columns},
                          {"height", t.rows.size()},
                          {"palette", s.palette},
                          {"gamma", s.gamma}});
  } else {
    std::cout << "wrote " << o.output << " (" << columns << " x " << t.rows.size() << " pixels)\n";
  }
}

}  // namespace

void RegisterImageCommands(CLI::App& app) {
  auto o = std::make_shared<ImageOptions>();
  CLI::App* cmd = app.add_subcommand(
      "image",
      "False-colour map of 2-D data with axes and a colour bar (one image row per CSV line, the "
      "first at the top; 'nan' marks no value)");
  cmd->add_option("DATA", o->data, "CSV file of numbers")->required();
  cmd->add_option("FILE", o->output, "Picture to write: .png, .svg or .pdf")->required();
  // The palette number is checked against 0 to 6 while the command line is parsed, before the
  // library sees it.
  cmd->add_option("--palette", o->s.palette, "0 grey, 1 hue wheel, 2-4 smooth ramps, 5 jet, 6 hot")
      ->required()
      ->check(CLI::Range(0, 6));
  cmd->add_option("--gamma", o->s.gamma, "Gamma of the colour scale")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--range", o->range, "Value range LO:HI (default: the data's own)");
  cmd->add_option("--x-range", o->xRange,
                  "Values at the left and right edges LEFT:RIGHT (default: column indices)");
  cmd->add_option("--y-range", o->yRange,
                  "Values at the top and bottom edges TOP:BOTTOM (default: row indices)");
  cmd->add_option("--x-label", o->xLabel, "Label of the x axis, with its unit")
      ->capture_default_str();
  cmd->add_option("--y-label", o->yLabel, "Label of the y axis, with its unit")
      ->capture_default_str();
  cmd->add_option("--bar-label", o->barLabel, "Label of the colour bar, with its unit")
      ->capture_default_str();
  cmd->add_option("--title", o->title, "Title (default: the data file's name)");
  cmd->add_flag("--bare", o->bare, "Only the pixels, one per value, without axes or colour bar");
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunImage(*o); });
}

}  // namespace qxcli
