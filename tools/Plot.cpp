#include "Plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qxcli {

namespace {

// 5x7 glyphs, one byte per row from the top, bit 4 the leftmost dot.
struct Glyph {
  char ch;
  uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

const Glyph* FindGlyph(char ch) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const Glyph& g : kFont) {
    if (g.ch == up) return &g;
  }
  return nullptr;  // blanks and unknown characters draw nothing
}

void Line(RgbImage& img, int x0, int y0, int x1, int y1, Rgb c) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (true) {
    img.Set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Tick step of about `wanted` intervals over the span: 1, 2 or 5 times a power of ten.
double TickStep(double span, int wanted) {
  double raw = span / wanted;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / p;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
}

std::string TickLabel(double v, double step) {
  if (std::fabs(v) < step * 1e-6) v = 0;
  char buf[32];
  double a = std::fabs(v);
  if (a != 0 && (a >= 1e6 || a < 1e-3)) {
    std::snprintf(buf, sizeof buf, "%.2g", v);
  } else {
    int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  }
  return buf;
}

}  // namespace

int TextWidth(const std::string& text, int scale) {
  return static_cast<int>(text.size()) * 6 * scale;
}

void DrawText(RgbImage& image, int x, int y, const std::string& text, Rgb color, int scale) {
  for (char ch : text) {
    if (const Glyph* g = FindGlyph(ch)) {
      for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
          if (g->rows[r] & (0x10 >> c)) {
            for (int i = 0; i < scale; ++i)
              for (int j = 0; j < scale; ++j)
                image.Set(x + c * scale + i, y + r * scale + j, color);
          }
        }
      }
    }
    x += 6 * scale;
  }
}

RgbImage DrawPlot(const PlotSpec& figure) {
  RgbImage img(figure.width, figure.height);
  const Rgb axis{0, 0, 0}, grid{225, 225, 225};
  const int left = 80, right = figure.width - 20, top = 40, bottom = figure.height - 50;

  double xmin = INFINITY, xmax = -INFINITY, ymin = 0, ymax = -INFINITY;
  for (const auto& s : figure.series) {
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      xmin = std::min(xmin, s.x[i]);
      xmax = std::max(xmax, s.x[i]);
      ymin = std::min(ymin, s.y[i]);
      ymax = std::max(ymax, s.y[i]);
    }
  }
  if (!(xmin <= xmax)) xmin = 0, xmax = 1;
  if (!(ymax > ymin)) ymax = ymin + 1;
  if (xmax == xmin) xmin -= 0.5, xmax += 0.5;
  double xpad = (xmax - xmin) * 0.02;
  xmin -= xpad;
  xmax += xpad;
  ymax += (ymax - ymin) * 0.05;

  auto px = [&](double x) {
    return left + static_cast<int>(std::lround((x - xmin) / (xmax - xmin) * (right - left)));
  };
  auto py = [&](double y) {
    return bottom - static_cast<int>(std::lround((y - ymin) / (ymax - ymin) * (bottom - top)));
  };

  double xs = TickStep(xmax - xmin, 8), ys = TickStep(ymax - ymin, 6);
  for (double t = std::ceil(xmin / xs) * xs; t <= xmax; t += xs) {
    int x = px(t);
    Line(img, x, top, x, bottom, grid);
    Line(img, x, bottom, x, bottom + 4, axis);
    std::string label = TickLabel(t, xs);
    DrawText(img, x - TextWidth(label) / 2, bottom + 8, label, axis);
  }
  for (double t = std::ceil(ymin / ys) * ys; t <= ymax; t += ys) {
    int y = py(t);
    Line(img, left, y, right, y, grid);
    Line(img, left - 4, y, left, y, axis);
    std::string label = TickLabel(t, ys);
    DrawText(img, left - 8 - TextWidth(label), y - 3, label, axis);
  }
  Line(img, left, top, left, bottom, axis);
  Line(img, left, bottom, right, bottom, axis);
  Line(img, left, top, right, top, axis);
  Line(img, right, top, right, bottom, axis);

  for (const auto& s : figure.series) {
    bool havePrev = false;
    int prevX = 0, prevY = 0;
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) {
        havePrev = false;
        continue;
      }
      int x = px(s.x[i]), y = py(s.y[i]);
      switch (s.style) {
        case PlotStyle::Line:
          if (havePrev) Line(img, prevX, prevY, x, y, s.color);
          break;
        case PlotStyle::Sticks:
          Line(img, x, py(std::max(ymin, 0.0)), x, y, s.color);
          Line(img, x + 1, py(std::max(ymin, 0.0)), x + 1, y, s.color);
          break;
        case PlotStyle::Points:
          for (int d = -2; d <= 2; ++d) {
            img.Set(x + d, y, s.color);
            img.Set(x, y + d, s.color);
          }
          break;
      }
      havePrev = true;
      prevX = x;
      prevY = y;
    }
  }

  DrawText(img, (figure.width - TextWidth(figure.title, 2)) / 2, 10, figure.title, axis, 2);
  DrawText(img, (left + right - TextWidth(figure.xLabel)) / 2, figure.height - 20, figure.xLabel, axis);
  DrawText(img, 8, top - 14, figure.yLabel, axis);
  int ly = top + 10;
  for (const auto& s : figure.series) {
    if (s.label.empty()) continue;
    int lx = right - 20 - TextWidth(s.label) - 24;
    for (int k = 0; k < 3; ++k) Line(img, lx, ly + 2 + k, lx + 16, ly + 2 + k, s.color);
    DrawText(img, lx + 22, ly, s.label, axis);
    ly += 14;
  }
  return img;
}

void WritePlot(const std::string& path, const PlotSpec& figure) { WritePng(path, DrawPlot(figure)); }

}  // namespace qxcli
