// SPDX-License-Identifier: MIT
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "Plot.h"

namespace {

using namespace qxcli;

std::string OutPath(const std::string& name) {
  // Every test writes under QX_BINARY_DIR with one prefix, so files read back are found by the
  // same name.
  return std::string(QX_BINARY_DIR) + "/qx_test_plot_" + name;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, so the checks on its content fail instead
  // of throwing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A spectrum-like curve: peaks of a few hundred thousand over a baseline near one.
PlotSpec LineFigure() {
  PlotSpec f;
  f.title = "Summed spectrum";
  f.xLabel = "m/z";
  f.yLabel = "summed signal (codes)";
  PlotSeries s{{}, {}, kDataColor, PlotStyle::Line, "spectrum"};
  // There are 2001 points in steps of 0.0625 from 15 to 140; 28 and 92 fall exactly on samples, so
  // each Gaussian of sigma 0.05 reaches its full 3e5 or 8e4 above the baseline of 2.
  for (int i = 0; i <= 2000; ++i) {
    double x = 15 + i * 0.0625;
    double y = 2 + 3e5 * std::exp(-0.5 * std::pow((x - 28) / 0.05, 2)) +
               8e4 * std::exp(-0.5 * std::pow((x - 92) / 0.05, 2));
    s.x.push_back(x);
    s.y.push_back(y);
  }
  f.series = {s};
  // Marks sit at the tops of the two peaks.
  f.marks = {{28, 3e5, "N2+"}, {92, 8e4, "C7H8+"}};
  f.marksLabel = "identified peaks";
  return f;
}

PlotSpec StickFigure() {
  PlotSpec f;
  f.title = "Isotope pattern of Cl2";
  f.xLabel = "m/z";
  f.yLabel = "relative abundance (%)";
  f.yScale = AxisScale::Linear;
  f.series = {{{69.938, 71.935, 73.932}, {100, 63.9, 10.2}, kDataColor, PlotStyle::Sticks, "Cl2"}};
  // The marks are derived from the series itself with MainLineMarks' defaults.
  f.marks = MainLineMarks(f.series[0].x, f.series[0].y);
  return f;
}

// Residuals in ppm, both signs, with an outlier at the edge of the range.
PlotSpec MarkerFigure() {
  PlotSpec f;
  f.title = "Calibration residuals";
  f.xLabel = "m/z";
  f.yLabel = "residual (ppm)";
  f.series = {{{18, 28, 32, 44, 78, 92, 131},
               {1.2, -0.4, 0.8, -7.0, 2.1, 0.3, -1.5},
               kDataColor,
               PlotStyle::Points,
               "identified peaks"}};
  return f;
}

// A small figure whose long tick labels would collide at the first choice of ticks.
PlotSpec NarrowFigure() {
  PlotSpec f = MarkerFigure();
  f.width = 360;
  f.height = 200;
  // The x values differ only beyond the third decimal and the y values lie near 13000, so the tick
  // labels are long for a 360 by 200 canvas.
  f.series[0].x = {1000.00011, 1000.0003, 1000.0005, 1000.00088};
  f.series[0].y = {12500.5, 13100.25, 12800.75, 12950};
  return f;
}

// Tick labels as wide as their first spacing: only coarser ticks keep them apart.
PlotSpec LongLabelFigure() {
  PlotSpec f = MarkerFigure();
  // A spread of 1.2e-4 on 1e5 makes labels long compared with their spacing.
  f.series[0].x = {100000,      100000.00002, 100000.00005, 100000.00007,
                   100000.0001, 100000.00012, 100000.00011};
  return f;
}

ImagePlotSpec ImageFigureOf(int rows, int columns) {
  ImagePlotSpec f;
  f.title = "Mobility map";
  f.xLabel = "drift time (samples)";
  f.yLabel = "mass channel";
  f.barLabel = "counts per sample";
  f.rows = rows;
  f.columns = columns;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Red rises with the column by integer division, reaching at most 254 since c < columns;
      // blue is fixed at 200, and pixels are stored row by row.
      f.pixels.push_back({static_cast<uint8_t>(255 * c / columns), 0, static_cast<uint8_t>(200)});
    }
  }
  for (int i = 0; i < 64; ++i) f.bar.push_back({static_cast<uint8_t>(4 * i), 0, 200});
  f.barLow = -300;
  f.barHigh = 8700;
  // The extents reach half a value past the first and last index, so each cell is centred on its
  // index.
  f.xLeft = -0.5, f.xRight = columns - 0.5, f.yTop = rows - 0.5, f.yBottom = -0.5;
  return f;
}

struct Kind {
  const char* name;
  bool image;
  PlotSpec plot;
};

// The image entry leaves its PlotSpec empty, since Render builds its figure from ImageFigureOf(48,
// 508).
std::vector<Kind> Kinds() {
  return {{"line", false, LineFigure()},
          {"sticks", false, StickFigure()},
          {"markers", false, MarkerFigure()},
          {"narrow", false, NarrowFigure()},
          {"long labels", false, LongLabelFigure()},
          {"image", true, {}}};
}

PlotLayout Render(const Kind& k, const std::string& path) {
  return k.image ? RenderImagePlot(path, ImageFigureOf(48, 508)) : RenderPlot(path, k.plot);
}

bool Overlap(const PlotText& a, const PlotText& b) {
  // Strict comparisons mean that boxes which only share an edge do not count as overlapping.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// What a reader sees first: every text on the canvas, none over another, the title and axis
// labels present, and at least two labelled ticks on each axis.
TEST(Plot, TextsStayOnTheCanvasAndApart) {
  for (const Kind& k : Kinds()) {
    for (const char* ext : {"png", "svg"}) {
      SCOPED_TRACE(std::string(k.name) + "." + ext);
      PlotLayout l = Render(k, OutPath(std::string(k.name) + "." + ext));
      int titles = 0, axisLabels = 0, xTicks = 0, yTicks = 0;
      for (size_t i = 0; i < l.texts.size(); ++i) {
        const PlotText& t = l.texts[i];
        EXPECT_GE(t.x0, 0) << t.text;
        EXPECT_GE(t.y0, 0) << t.text;
        EXPECT_LE(t.x1, l.width) << t.text;
        EXPECT_LE(t.y1, l.height) << t.text;
        // Each text is compared with all earlier ones, so every pair is checked once.
        for (size_t j = 0; j < i; ++j) {
          EXPECT_FALSE(Overlap(t, l.texts[j]))
              << "'" << t.text << "' over '" << l.texts[j].text << "'";
        }
        titles += t.role == PlotText::Title;
        axisLabels += t.role == PlotText::AxisLabel;
        xTicks += t.role == PlotText::XTick;
        yTicks += t.role == PlotText::YTick;
      }
      EXPECT_EQ(titles, 1);
      // The image has a third axis label, for its colour bar.
      EXPECT_EQ(axisLabels, k.image ? 3 : 2);
      EXPECT_GE(xTicks, 2);
      EXPECT_GE(yTicks, 2);
    }
  }
}

// The SVG carries its texts, so the axis labels and tick values can be found in the file.
TEST(Plot, SvgHoldsTheTexts) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    std::string path = OutPath(std::string(k.name) + "-texts.svg");
    PlotLayout l = Render(k, path);
    std::string svg = ReadFile(path);
    ASSERT_NE(svg.find("<svg"), std::string::npos);
    for (const PlotText& t : l.texts)
      EXPECT_NE(svg.find(">" + t.text + "<"), std::string::npos) << t.text;
    EXPECT_NE(svg.find(">" + std::string(k.image ? "mass channel" : "m/z") + "<"),
              std::string::npos);
  }
}

// Every pixel of the data's colour lies inside the frame and keeps off its lines; the image's
// colours lie inside the frame or in the colour bar on its right.
TEST(Plot, DataPixelsLieInsideTheAxes) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    std::string path = OutPath(std::string(k.name) + "-pixels.png");
    PlotLayout l = Render(k, path);
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    EXPECT_EQ(w, static_cast<int>(l.width));
    EXPECT_EQ(h, static_cast<int>(l.height));
    const unsigned char* data = cairo_image_surface_get_data(png);
    int stride = cairo_image_surface_get_stride(png);
    long inside = 0, outside = 0, onFrame = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t* row =
          reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        // A cairo image surface holds 32-bit native-endian pixels with red in bits 16 to 23 and
        // blue in bits 0 to 7.
        int r = (row[x] >> 16) & 255, b = row[x] & 255;
        if (b - r < 50) continue;  // grey, white, black and anti-aliased text are not data
        // Inside means strictly past the left and top frame lines, and up to one pixel past the
        // right and bottom ones.
        bool in = x > l.left && x < l.right + 1 && y > l.top && y < l.bottom + 1;
        // For the image, pixels right of the frame and within its height belong to the colour bar
        // and are not counted as outside.
        bool bar = k.image && x > l.right + 1 && y >= l.top && y <= l.bottom + 1;
        if (in)
          ++inside;
        else if (!bar)
          ++outside;
        // For the plots, a data pixel within 3 pixels of the left or top edge, or 2 of the right
        // or bottom edge, counts as drawn on the frame.
        if (!k.image && in &&
            (x < l.left + 3 || x > l.right - 2 || y < l.top + 3 || y > l.bottom - 2)) {
          ++onFrame;
        }
      }
    }
    cairo_surface_destroy(png);
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(onFrame, 0);
  }
}

// A narrow map of 508 x 48 values grows into whole-pixel blocks large enough to read.
TEST(Plot, ImagePixelsScaleUp) {
  struct Case {
    int rows, columns;
    double minWidth, minHeight;
  } cases[] = {{48, 508, 1000, 380}, {2, 3, 900, 300}, {1000, 1200, 1200, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    // Every case overwrites the same file; only the returned layout is checked.
    PlotLayout l = RenderImagePlot(OutPath("scaled.png"), ImageFigureOf(c.rows, c.columns));
    double fw = l.right - l.left, fh = l.bottom - l.top;
    EXPECT_GE(fw, c.minWidth);
    EXPECT_GE(fh, c.minHeight);
    // The frame width must be a whole multiple of the column count; 508 columns and at least 1000
    // pixels therefore need at least 1016.
    EXPECT_DOUBLE_EQ(std::fmod(fw, c.columns), 0.0);  // whole pixels per value
    EXPECT_DOUBLE_EQ(std::fmod(fh, c.rows), 0.0);
    int barTicks = 0;
    for (const auto& t : l.texts) barTicks += t.role == PlotText::BarTick;
    EXPECT_GE(barTicks, 3);
  }
}

// The axes reach beyond the data, and the intensity axis turns logarithmic only where the
// values span more than two decades and do not go much below zero.
TEST(Plot, RangesArePaddedAndLogWhereIntensitiesSpanDecades) {
  struct Case {
    const char* name;
    std::vector<double> y;
    AxisScale scale;
    bool log;
  } cases[] = {
      {"four decades", {1, 10, 3e4, 5, 2}, AxisScale::Auto, true},
      {"zeros and noise below", {-3, 0, 2, 3e5, 1}, AxisScale::Auto, true},
      {"one decade", {10, 50, 100, 20, 30}, AxisScale::Auto, false},
      {"peak on a baseline, one stray low point",
       {3, 2.5, 3, 0.4, 2, 60, 3, 2.8, 3.1, 2.9, 2.7},
       AxisScale::Auto,
       false},
      {"both signs", {-7, 1, 2, -1, 500}, AxisScale::Auto, false},
      {"forced linear", {1, 10, 3e4, 5, 2}, AxisScale::Linear, false},
      {"forced log", {10, 50, 100, 20, 30}, AxisScale::Log, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotSpec f;
    f.title = c.name;
    f.xLabel = "x (s)";
    f.yLabel = "y (counts)";
    f.yScale = c.scale;
    std::vector<double> x;
    // The x values are spread evenly from 1 to 5, so padding shows as xMin below 1 and xMax above
    // 5.
    for (size_t i = 0; i < c.y.size(); ++i) x.push_back(1 + 4.0 * i / (c.y.size() - 1));
    f.series = {{x, c.y, kDataColor, PlotStyle::Points, ""}};
    PlotLayout l = RenderPlot(OutPath("range.png"), f);
    EXPECT_EQ(l.logY, c.log);
    EXPECT_LT(l.xMin, 1);
    EXPECT_GT(l.xMax, 5);
    double top = 0;
    for (double v : c.y) top = std::max(top, v);
    EXPECT_GT(l.yMax, top);
    // Padding below the data is checked only on linear axes.
    if (!c.log) {
      EXPECT_LT(l.yMin, *std::min_element(c.y.begin(), c.y.end()));
    }
  }
}

TEST(Plot, TicksAreRoundAndTheirLabelsDistinct) {
  struct Case {
    double lo, hi;
    int wanted;
    double step;
  } cases[] = {{0, 1, 5, 0.2},   {69.8, 74.1, 8, 1},    {-7.5, 2.5, 5, 2},
               {0, 3e5, 6, 5e4}, {1e-6, 9e-6, 4, 2e-6}, {1000.001, 1000.009, 4, 0.002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    std::vector<double> t = LinearTicks(c.lo, c.hi, c.wanted);
    ASSERT_GE(t.size(), 2u);
    // The first step must match the round value expected; for example, 0 to 1 with 5 ticks wanted
    // gives 0.2.
    EXPECT_NEAR(t[1] - t[0], c.step, c.step * 1e-9);
    EXPECT_GE(t.front(), c.lo - c.step * 1e-9);
    EXPECT_LE(t.back(), c.hi + c.step * 1e-9);
    std::vector<std::string> labels = TickLabels(t);
    // Neighbouring labels must differ; steps of 0.002 near 1000 need at least three decimals to do
    // so.
    for (size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]);
  }
  // An empty range or a NaN bound yields no ticks.
  EXPECT_TRUE(LinearTicks(1, 1, 5).empty());
  EXPECT_TRUE(LinearTicks(0, NAN, 5).empty());
}

TEST(Plot, MainLinesAreTheTallest) {
  std::vector<PlotMark> m =
      MainLineMarks({70, 71, 72, 73, 74}, {100, 0.5, 64, 1.9, 10}, 6, 0.02, 1);
  // Of the heights 100, 0.5, 64, 1.9 and 10, only the lines at 70, 72 and 74 remain, in position
  // order and labelled with one decimal.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].text, "70.0");
  EXPECT_EQ(m[1].text, "72.0");
  EXPECT_EQ(m[2].text, "74.0");
}

// Formats follow the extension; a file that cannot be written is named in the error.
TEST(Plot, FormatsAndRefusals) {
  struct Case {
    const char* name;
    const char* magic;
  } cases[] = {{"f.png", "\x89PNG"}, {"f.svg", "<?xml"}, {"f.PDF", "%PDF"}};
  for (const Case& c : cases) {
    RenderPlot(OutPath(c.name), MarkerFigure());
    // rfind(magic, 0) == 0 holds only when the file starts with the magic; the upper-case PDF
    // extension is accepted too.
    EXPECT_EQ(ReadFile(OutPath(c.name)).rfind(c.magic, 0), 0u) << c.name;
  }
  // An extension with no matching format throws InputError.
  EXPECT_THROW(RenderPlot(OutPath("f.gif"), MarkerFigure()), InputError);
  try {
    RenderPlot(OutPath("no/such/dir/f.png"), MarkerFigure());
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  // An empty ImagePlotSpec is refused with InputError.
  EXPECT_THROW(RenderImagePlot(OutPath("empty.png"), ImagePlotSpec{}), InputError);
}

}  // namespace
