// SPDX-License-Identifier: MIT
#include "Plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "CliSupport.h"

namespace qxcli {

namespace {

// The font family of every drawn text. The SVG text layer names the same family as a literal, so
// changing it here means changing it there too.
constexpr const char* kFont = "DejaVu Sans";
// Point sizes per role. The plots also measure their margins with these sizes, so changing one
// moves the frame as well as the text.
constexpr double kTitleSize = 17, kLabelSize = 14, kTickSize = 12, kLegendSize = 12.5,
                 kMarkSize = 11;

enum class Format { Png, Svg, Pdf };

// Takes the extension after the last dot and compares it case-insensitively, so "Plot.PNG" gives
// Png. A name with no dot or any other extension throws InputError before a surface exists.
Format FormatOf(const std::string& path) {
  auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return Format::Png;
  if (ext == "svg") return Format::Svg;
  if (ext == "pdf") return Format::Pdf;
  throw InputError(path, 0, "unknown picture format (the name must end in .png, .svg or .pdf)");
}

// cairo's write callback for stream surfaces. It appends each chunk to the std::string given as
// closure, so the whole file is built in memory, and it always reports success.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Escapes the four characters that would break an XML text node or a double-quoted attribute.
// Apostrophes pass through, since every attribute written here is double-quoted.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A canvas of one format: the surface, its cairo context, and on finishing the file. The
// output is collected in memory and written at the end, so a failed drawing leaves no file.
class Canvas {
 public:
  // format_ is set from the path before the switch reads it. An unknown extension throws in
  // FormatOf, and since no surface was made yet, nothing leaks.
  Canvas(const std::string& path, double width, double height)
      : path_(path), format_(FormatOf(path)) {
    switch (format_) {
      case Format::Png:
        // PNG is a raster, so width and height are truncated to whole pixels and the image waits
        // in memory until Finish encodes it. RGB24 has no alpha, so the white paint below is the
        // background.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                              static_cast<int>(height));
        break;
      case Format::Svg:
        // Vector surfaces send their bytes through AppendToString into bytes_, mostly when the
        // surface is finished.
        surface_ = cairo_svg_surface_create_for_stream(AppendToString, &bytes_, width, height);
        break;
      case Format::Pdf:
        surface_ = cairo_pdf_surface_create_for_stream(AppendToString, &bytes_, width, height);
        break;
    }
    cr_ = cairo_create(surface_);
    // Paints the whole surface white, so every format starts from the same opaque background.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  // Frees whatever is still held. Finish sets cr_ to null, so a finished canvas frees only its
  // surface.
  ~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }
  // Copying is deleted because a copy would destroy the same cairo context and surface twice.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  // Measures text: width, and the ascent and descent of the font at that size.
  double TextWidth(const std::string& text, double size, bool bold = false) {
    // cairo measures with the context's current font, so the font is selected at this size and
    // weight first. The x advance is returned, which includes the text's trailing spacing.
    Font(size, bold);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, text.c_str(), &e);
    return e.x_advance;
  }
  // Ascent and descent depend only on size, so every text of one size gets the same box height
  // whatever its characters.
  void FontMetrics(double size, double& ascent, double& descent) {
    Font(size, false);
    cairo_font_extents_t f;
    cairo_font_extents(cr_, &f);
    ascent = f.ascent;
    descent = f.descent;
  }
  double TextHeight(double size) {
    double a, d;
    FontMetrics(size, a, d);
    return a + d;
  }

  // Draws text with its box anchored at (x, y): ax, ay the fractions of the box's width and
  // height from its left and top edges (0.5, 0.5: centred). `vertical` turns it to read upwards.
  PlotText Text(const std::string& text, double x, double y, double size, double ax, double ay,
                PlotText::Role role, bool bold = false, bool vertical = false) {
    // The box height is ascent plus descent for the size, not the ink of this text, so labels of
    // one size line up and stack evenly.
    double w = TextWidth(text, size, bold), a, d;
    FontMetrics(size, a, d);
    double h = a + d;
    // FontMetrics left the font at normal weight, so the requested weight is selected again before
    // drawing.
    Font(size, bold);
    // save and restore keep the translation, rotation and colour to this text, so later drawing
    // uses the canvas coordinates unchanged.
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
    cairo_translate(cr_, x, y);
    if (vertical) cairo_rotate(cr_, -M_PI / 2);
    // cairo places text by its baseline. Moving left by ax*w and up by ay*h, then down by the
    // ascent, puts the box's top-left where the fractions ask. Example: ax 0.5, ay 0, w 40, ascent
    // 10 gives the pen at (-20, 10), so the text is centred with its top at y.
    cairo_move_to(cr_, -ax * w, -ay * h + a);
    cairo_show_text(cr_, text.c_str());
    cairo_restore(cr_);
    PlotText t;
    t.text = text;
    t.role = role;
    // After the -90 degree turn, the width runs up the page and the height across it. The recorded
    // box therefore spans h in x and w in y, and its lower end lies ax*w below the anchor.
    if (vertical) {
      t.x0 = x - ay * h;
      t.x1 = t.x0 + h;
      t.y1 = y + ax * w;
      t.y0 = t.y1 - w;
    } else {
      t.x0 = x - ax * w;
      t.x1 = t.x0 + w;
      t.y0 = y - ay * h;
      t.y1 = t.y0 + h;
    }
    // Keeps the placement arguments so AddSvgText can repeat the same transform for the invisible
    // copy.
    texts_.push_back({t, size, vertical, bold, x, y, ax, ay, w, a, h});
    return t;
  }

  // Finishes the drawing and writes the file.
  void Finish() {
    // The context is destroyed first, so nothing is left pending when the surface is flushed or
    // finished.
    cairo_destroy(cr_);
    cr_ = nullptr;
    if (format_ == Format::Png) {
      cairo_surface_flush(surface_);
      // PNG bytes are encoded only now, from the finished raster. A failed encoding throws before
      // any file is opened.
      cairo_status_t st = cairo_surface_write_to_png_stream(surface_, AppendToString, &bytes_);
      if (st != CAIRO_STATUS_SUCCESS) Fail(cairo_status_to_string(st));
    } else {
      // Finishing a vector surface pushes its remaining output through AppendToString into bytes_.
      cairo_surface_finish(surface_);
    }
    // An error anywhere in the drawing leaves the surface in an error status. Checking it here
    // keeps a broken picture from being written.
    cairo_status_t st = cairo_surface_status(surface_);
    if (st != CAIRO_STATUS_SUCCESS) Fail(cairo_status_to_string(st));
    // The text layer is spliced into the complete SVG, which only exists once cairo has written
    // its closing tag.
    if (format_ == Format::Svg) AddSvgText();
    // The file is opened only once every byte is in memory, so an error while drawing or encoding
    // never creates it.
    std::FILE* fp = std::fopen(path_.c_str(), "wb");
    if (!fp) Fail(std::strerror(errno));
    bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), fp) == bytes_.size();
    // fclose runs even when the write fell short, and a failed close also counts as a failure,
    // since buffered data may be written only at close.
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) Fail(std::strerror(errno));
  }

 private:
  // What Text needed to place one string, replayed by AddSvgText: the anchor point and fractions,
  // the measured width, ascent and height, the size, weight and turn.
  struct DrawnText {
    PlotText box;
    double size;
    bool vertical, bold;
    double x, y, ax, ay, w, ascent, h;
  };

  // The font is part of the context's state. Every measurement and every draw reselects it, so no
  // caller depends on what was set before.
  void Font(double size, bool bold) {
    cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
  }

  [[noreturn]] void Fail(const std::string& why) {
    throw InputError(path_, 0, "cannot write: " + why);
  }

  // cairo draws SVG text as glyph outlines; a transparent copy of every text as <text> at the
  // same place keeps the picture searchable and its labels selectable.
  void AddSvgText() {
    // fill-opacity 0 keeps the copies invisible over cairo's glyph outlines, while they stay in
    // the document for search and selection.
    std::string layer = "<g id=\"text\" fill-opacity=\"0\" font-family=\"DejaVu Sans\">\n";
    char buf[256];
    for (const DrawnText& t : texts_) {
      // This is the same offset Text gave cairo_move_to. An SVG text's y is also its baseline, so
      // the ascent is added back the same way.
      double dx = -t.ax * t.w, dy = -t.ay * t.h + t.ascent;
      // The buffer holds only the opening tag with its numbers. The escaped text is appended after
      // it, so a long label is not cut at 256 characters.
      std::snprintf(buf, sizeof buf,
                    "<text font-size=\"%.1f\"%s transform=\"translate(%.2f %.2f)%s\" x=\"%.2f\" "
                    "y=\"%.2f\">",
                    t.size, t.bold ? " font-weight=\"bold\"" : "", t.x, t.y,
                    t.vertical ? " rotate(-90)" : "", dx, dy);
      layer += buf + XmlEscaped(t.box.text) + "</text>\n";
    }
    layer += "</g>\n";
    // The layer goes just before the last closing svg tag, so it lies above the picture. If no
    // such tag is found, the layer is left out.
    auto end = bytes_.rfind("</svg>");
    if (end != std::string::npos) bytes_.insert(end, layer);
  }

  std::string path_;
  Format format_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string bytes_;
  std::vector<DrawnText> texts_;
};

// Rgb components run from 0 to 255, while cairo takes fractions from 0 to 1.
void SetColor(cairo_t* cr, Rgb c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// Rounds a raw step up to 1, 2, 5 or 10 times a power of ten. Example: raw 0.0037 has p 0.001 and
// f 3.7, giving a step of 0.005. Raw 240 has p 100 and f 2.4, giving 500.
double NiceStep(double raw) {
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / p;
  const double fuzz = 1 + 1e-9;  // 0.002 / 0.001 must count as 2
  return (f <= fuzz ? 1 : f <= 2 * fuzz ? 2 : f <= 5 * fuzz ? 5 : 10) * p;
}

// Labels of log-axis decades: plain numbers near 1, powers of ten beyond.
std::string DecadeLabel(double v) {
  // The exponent is rounded because v is a power of ten only up to floating error. 1000 gives
  // "1000"; 0.01 has e -2 and gives "0.01"; 1e5 gives "1e5"; 1e-4 gives "1e-4".
  int e = static_cast<int>(std::lround(std::log10(v)));
  if (e >= 0 && e <= 4) return std::to_string(static_cast<long>(std::lround(v)));
  if (e >= -3 && e < 0) return "0." + std::string(-e - 1, '0') + "1";
  return "1e" + std::to_string(e);
}

// True when the boxes come closer than gap on both axes. With gap 2, boxes that merely touch or
// are 1 apart still count as overlapping.
bool Overlap(const PlotText& a, const PlotText& b, double gap) {
  return a.x0 < b.x1 + gap && b.x0 < a.x1 + gap && a.y0 < b.y1 + gap && b.y0 < a.y1 + gap;
}

// An axis: its range, mapping and ticks.
struct Axis {
  // Map divides by hi - lo, or by the difference of their logs, so callers make hi exceed lo
  // first. A log axis also needs lo above zero.
  double lo = 0, hi = 1;
  bool log = false;
  // a0 may exceed a1. A y axis maps lo to the frame's bottom and hi to its top, because canvas y
  // grows downward.
  double a0 = 0, a1 = 1;  // canvas coordinates of lo and hi
  // Interpolates linearly, or in log10 on a log axis. Example: lo 1, hi 1000, a0 400, a1 100 and v
  // 10 give f = 1/3, so the result is 300.
  double Map(double v) const {
    double f = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                   : (v - lo) / (hi - lo);
    return a0 + f * (a1 - a0);
  }
};

// Ticks and labels of an axis whose labels take `extent(label)` along it, thinned until the
// labels keep a gap between them.
template <class Extent>
void ChooseTicks(const Axis& ax, double length, double gap, Extent extent,
                 std::vector<double>& ticks, std::vector<std::string>& labels,
                 std::vector<double>& minor) {
  // Minor ticks exist only on log axes. A linear axis returns with this list empty, which DrawAxes
  // relies on.
  minor.clear();
  if (ax.log) {
    // These are the decades whose powers of ten lie inside [lo, hi]. The 1e-9 slack keeps an end
    // that equals a power of ten inside.
    int d0 = static_cast<int>(std::ceil(std::log10(ax.lo) - 1e-9));
    int d1 = static_cast<int>(std::floor(std::log10(ax.hi) + 1e-9));
    // Labels every decade, then every second, every third and so on, until the widest label plus
    // gap, taken once per labelled decade, fits the length. Example: 8 decades, labels of 30 and
    // gap 8 on a length of 150 need 304, then 152, then about 101, so every third decade is
    // labelled.
    for (int every = 1;; ++every) {
      ticks.clear();
      labels.clear();
      for (int d = d0; d <= d1; ++d) {
        if ((d - d0) % every) continue;
        ticks.push_back(std::pow(10.0, d));
        labels.push_back(DecadeLabel(ticks.back()));
      }
      double need = 0;
      for (auto& l : labels) need = std::max(need, extent(l));
      double decades = std::log10(ax.hi / ax.lo);
      // Also stops once fewer than two decades are labelled, so a range holding one or no power of
      // ten ends the loop at once.
      if (ticks.size() < 2 || (need + gap) * decades / every <= length) break;
    }
    // Minor ticks at 2 to 9 times each power are added only up to six decades. Starting one decade
    // below d0 fills the stretch between lo and the first labelled power. They ignore the thinning
    // above.
    if (std::log10(ax.hi / ax.lo) <= 6) {
      for (int d = d0 - 1; d <= d1; ++d) {
        for (int k = 2; k <= 9; ++k) {
          double v = k * std::pow(10.0, d);
          if (v > ax.lo && v < ax.hi) minor.push_back(v);
        }
      }
    }
    return;
  }
  // From about one tick per 60 units of length, coarser steps until the labels keep apart;
  // never fewer than two ticks.
  std::vector<double> best;
  // Starts near one tick per 60 units, never below two, and asks for fewer each round. The first
  // set whose neighbouring labels clear the gap is kept. When none does, best keeps the last set
  // that had at least two ticks.
  for (int wanted = std::max(2, static_cast<int>(length / 60)); wanted >= 1; --wanted) {
    std::vector<double> t = LinearTicks(ax.lo, ax.hi, wanted);
    if (t.size() < 2) break;
    std::vector<std::string> l = TickLabels(t);
    best = t;
    double need = 0;
    for (auto& s : l) need = std::max(need, extent(s));
    // Linear ticks are evenly spaced, so the first pair gives the canvas spacing of all of them.
    // It uses a0 and a1, so these must already span the real length.
    double spacing = std::fabs(ax.Map(t[1]) - ax.Map(t[0]));
    if (spacing >= need + gap) break;
  }
  // Only when even the first attempt gave fewer than two ticks are the range ends used, labelled
  // by TickLabels like any other ticks.
  if (best.size() < 2) best = {ax.lo, ax.hi};  // too short for round values: the ends
  ticks = best;
  labels = TickLabels(ticks);
}

// Range of values padded so that no point sits on the frame.
void PadLinear(double& lo, double& hi, double below, double above) {
  // A NaN or reversed range falls back to [0, 1].
  if (!(lo <= hi)) lo = 0, hi = 1;
  if (hi == lo) {
    // A single value gets a span: ±0.5 around zero, otherwise ±5% of its size. For example, 200
    // becomes [190, 210] before the padding below.
    double d = lo == 0 ? 0.5 : std::fabs(lo) * 0.05;
    lo -= d;
    hi += d;
  }
  // Padding is a fraction of the span. [0, 100] with below 0.04 and above 0.16 becomes [-4, 116].
  double span = hi - lo;
  lo -= span * below;
  hi += span * above;
}

void DrawMarker(cairo_t* cr, double x, double y, Rgb c) {
  // Starting a new sub-path keeps a line from joining the previous current point to the circle.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, 3.2, 0, 2 * M_PI);
  SetColor(cr, c, 0.85);
  cairo_fill_preserve(cr);
  // The outline uses the same hue at 60% brightness.
  SetColor(cr, {static_cast<uint8_t>(c.r * 0.6), static_cast<uint8_t>(c.g * 0.6),
                static_cast<uint8_t>(c.b * 0.6)});
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
}

// The tip is at (x, tipY) and the base, 9 wide, is 7 above it, so the triangle points down at its
// mark.
void DrawTriangle(cairo_t* cr, double x, double tipY, Rgb c) {
  cairo_move_to(cr, x, tipY);
  cairo_line_to(cr, x - 4.5, tipY - 7);
  cairo_line_to(cr, x + 4.5, tipY - 7);
  cairo_close_path(cr);
  SetColor(cr, c);
  cairo_fill(cr);
}

struct Frame {
  double left, top, right, bottom;
};

// Draws the frame, grid, ticks and tick labels of both axes and records them in the layout.
void DrawAxes(Canvas& cv, const Frame& f, const Axis& xa, const Axis& ya, PlotLayout& layout,
              bool grid) {
  // The x axis thins its ticks by each label's width with a gap of 14. The y axis uses the shared
  // text height with a gap of 8, since stacked labels only need vertical room.
  cairo_t* cr = cv.cr();
  double th = cv.TextHeight(kTickSize);
  std::vector<double> xt, yt, xm, ym;
  std::vector<std::string> xl, yl;
  ChooseTicks(
      xa, f.right - f.left, 14, [&](const std::string& s) { return cv.TextWidth(s, kTickSize); },
      xt, xl, xm);
  ChooseTicks(
      ya, f.bottom - f.top, 8, [&](const std::string&) { return th; }, yt, yl, ym);
  cairo_set_line_width(cr, 1);
  if (grid) {
    cairo_set_source_rgb(cr, 0.91, 0.91, 0.91);
    for (double t : xt) {
      // Rounding to a pixel and adding 0.5 centres a 1-wide line on one pixel column, so it
      // renders sharp instead of spread over two.
      double x = std::round(xa.Map(t)) + 0.5;
      cairo_move_to(cr, x, f.top);
      cairo_line_to(cr, x, f.bottom);
    }
    for (double t : yt) {
      double y = std::round(ya.Map(t)) + 0.5;
      cairo_move_to(cr, f.left, y);
      cairo_line_to(cr, f.right, y);
    }
    cairo_stroke(cr);
  }
  // All major tick marks are collected into one path and stroked together after both loops.
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  for (size_t i = 0; i < xt.size(); ++i) {
    double x = std::round(xa.Map(xt[i])) + 0.5;
    cairo_move_to(cr, x, f.bottom);
    cairo_line_to(cr, x, f.bottom + 5);
    // A label that would leave the canvas is left out, not moved off its tick.
    double half = cv.TextWidth(xl[i], kTickSize) / 2;
    // layout.width must be set before this call. A label ending within 2 units of either canvas
    // edge is dropped, while its tick stays.
    if (x - half < 2 || x + half > layout.width - 2) continue;
    layout.texts.push_back(cv.Text(xl[i], x, f.bottom + 7, kTickSize, 0.5, 0, PlotText::XTick));
  }
  for (size_t i = 0; i < yt.size(); ++i) {
    double y = std::round(ya.Map(yt[i])) + 0.5;
    cairo_move_to(cr, f.left - 5, y);
    cairo_line_to(cr, f.left, y);
    // Y labels are right-aligned 8 units left of the frame and centred on their tick.
    layout.texts.push_back(cv.Text(yl[i], f.left - 8, y, kTickSize, 1, 0.5, PlotText::YTick));
  }
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  cairo_stroke(cr);
  // Minor ticks are 3 long against 5 for major ones. On a linear axis ym is empty, so nothing is
  // drawn.
  for (double t : ym) {
    double y = std::round(ya.Map(t)) + 0.5;
    cairo_move_to(cr, f.left - 3, y);
    cairo_line_to(cr, f.left, y);
  }
  cairo_stroke(cr);
  // The frame is drawn last, over the grid and the tick ends, at rounded coordinates so its edges
  // stay sharp.
  cairo_rectangle(cr, std::round(f.left) + 0.5, std::round(f.top) + 0.5,
                  std::round(f.right) - std::round(f.left),
                  std::round(f.bottom) - std::round(f.top));
  cairo_stroke(cr);
  layout.xTicks = xt;
  layout.yTicks = yt;
}

// Widest tick label a y axis over [lo, hi] would print, for the left margin.
double WidestYLabel(Canvas& cv, const Axis& ya, double length) {
  // Makes the same tick choice DrawAxes will make later, so the left margin fits the labels
  // actually drawn. ya's a0 and a1 must already span the frame height, because the spacing test
  // maps ticks through them.
  std::vector<double> t, m;
  std::vector<std::string> l;
  double th = cv.TextHeight(kTickSize);
  ChooseTicks(
      ya, length, 8, [&](const std::string&) { return th; }, t, l, m);
  double w = 0;
  for (auto& s : l) w = std::max(w, cv.TextWidth(s, kTickSize));
  return w;
}

}  // namespace

// Sorts the finite points by y, highest first, keeping input order on ties. It takes up to count
// points whose y is positive and at least share times the largest y, printing x with `decimals`
// digits. Example: ys 10, 6 and 3 with share 0.5 give marks at 10 and 6.
std::vector<PlotMark> MainLineMarks(const std::vector<double>& x, const std::vector<double>& y,
                                    int count, double share, int decimals) {
  std::vector<size_t> order;
  // top starts at 0, so when no y is positive, the y > 0 test stops at the first point and no
  // marks are made.
  double top = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    order.push_back(i);
    top = std::max(top, y[i]);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return y[a] > y[b]; });
  std::vector<PlotMark> marks;
  char buf[48];
  for (size_t i : order) {
    // The points are sorted, so the first one that fails a test ends the loop; none after it could
    // pass.
    if (static_cast<int>(marks.size()) >= count || !(y[i] >= share * top) || !(y[i] > 0)) break;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x[i]);
    marks.push_back({x[i], y[i], buf, false});
  }
  return marks;
}

// Returns multiples of a nice step that lie inside [lo, hi], or nothing for an empty or non-finite
// range. Example: lo 0, hi 97 and wanted 5 give a raw step of 19.4, a step of 20, and ticks 0, 20,
// 40, 60 and 80.
std::vector<double> LinearTicks(double lo, double hi, int wanted) {
  std::vector<double> ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  double step = NiceStep((hi - lo) / std::max(1, wanted));
  // k counts whole steps from zero, so every tick is an exact multiple. The 1e-9 slack keeps ends
  // that equal a multiple.
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
    double v = k * step;
    // A value within rounding of zero is set to exactly 0, so it prints as "0" and not as a signed
    // tiny number.
    ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  }
  return ticks;
}

std::vector<std::string> TickLabels(const std::vector<double>& ticks) {
  // The step is taken from the first two ticks. Decimals are the digits needed to show that step:
  // a step of 0.05 needs 2, a step of 20 needs 0.
  double step = ticks.size() > 1 ? std::fabs(ticks[1] - ticks[0]) : 0;
  double big = 0;
  for (double t : ticks) big = std::max(big, std::fabs(t));
  std::vector<std::string> out;
  char buf[48];
  // Scientific notation is used when the largest magnitude is at least 1e6 or below 1e-3. A zero
  // tick still prints in fixed notation.
  bool scientific = big >= 1e6 || (big > 0 && big < 1e-3);
  int decimals = 0;
  // A single tick gets three significant figures in fixed notation. For example, 4.2 has
  // floor(log10) 0 and so gets 2 decimals.
  if (step > 0)
    decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  else if (big > 0)
    decimals = std::max(0, 2 - static_cast<int>(std::floor(std::log10(big))));
  for (double t : ticks) {
    if (scientific && t != 0) {
      // These are the significant digits that resolve the step at the largest magnitude. Example:
      // big 3e6 with step 5e5 gives 6 - 5 + 1 = 2, so ticks print as "3e+06" and "2.5e+06".
      int digits = step > 0
                       ? std::max(1, static_cast<int>(std::floor(std::log10(big) + 1e-9)) -
                                         static_cast<int>(std::floor(std::log10(step) + 1e-9)) + 1)
                       : 3;
      std::snprintf(buf, sizeof buf, "%.*g", std::min(digits, 12), t);
    } else {
      std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 12), t);
    }
    out.push_back(buf);
  }
  return out;
}

// Works in passes: data ranges, axis choice, margins, axes, clipped data, marks, legend, then
// titles. The returned layout records the frame, the ranges and every drawn text box.
PlotLayout RenderPlot(const std::string& path, const PlotSpec& fig) {
  Canvas cv(path, fig.width, fig.height);
  cairo_t* cr = cv.cr();
  PlotLayout layout;
  layout.width = fig.width;
  layout.height = fig.height;

  // Ranges over all finite points (and the marks).
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY, pmin = INFINITY;
  // positive counts points with y above zero, marks included; pmin is the smallest such y.
  size_t finite = 0, positive = 0;
  bool sticks = false;
  auto take = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    ++finite;
    if (y > 0) ++positive, pmin = std::min(pmin, y);
  };
  for (const auto& s : fig.series) {
    sticks = sticks || s.style == PlotStyle::Sticks;
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) take(s.x[i], s.y[i]);
  }
  for (const auto& m : fig.marks) take(m.x, m.y);
  // With no finite points at all, unit ranges let the axes still be drawn.
  if (finite == 0) xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  // Measured points set the floor of a log axis; a model curve's tails below them are clipped.
  double dataMin = INFINITY;
  // Only sticks and points set this floor.
  for (const auto& s : fig.series) {
    if (s.style == PlotStyle::Line) continue;
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (std::isfinite(s.x[i]) && s.y[i] > 0 && std::isfinite(s.y[i]))
        dataMin = std::min(dataMin, s.y[i]);
    }
  }

  bool logY = fig.yScale == AxisScale::Log;
  // Auto scale turns logarithmic only with more than one positive point and nothing below -1% of
  // the maximum.
  if (fig.yScale == AxisScale::Auto && positive > 1 && ymin >= -0.01 * ymax) {
    // Intensities (nothing far below zero, baseline noise aside) whose bulk spans more than two
    // decades: the tenth percentile of the positive values, so that a stray low point does not
    // turn a peak on a baseline to a log axis.
    std::vector<double> pos;
    // Marks are not in this sample, so it holds at least one value only if a series has a positive
    // point.
    for (const auto& s : fig.series) {
      for (double v : s.y) {
        if (v > 0 && std::isfinite(v)) pos.push_back(v);
      }
    }
    // nth_element puts the tenth-percentile value at that index without a full sort. Example: a
    // maximum of 5e4 over a tenth percentile of 20 is a ratio of 2500, which is above 100, so the
    // axis turns logarithmic.
    std::nth_element(pos.begin(), pos.begin() + pos.size() / 10, pos.end());
    logY = ymax / pos[pos.size() / 10] > 100;
  }
  // A log axis needs a positive value. With none, even a requested log scale falls back to linear.
  if (logY && !(positive > 0)) logY = false;
  Axis xa, ya;
  xa.lo = xmin, xa.hi = xmax;
  // At least a marker's size and a few pixels between the data and the frame.
  double xPad = std::max(0.04, 10.0 / std::max(100, fig.width - 140));
  // Each pad is a fraction of the range: 4%, or enough for 10 units of the plot area, estimated as
  // the canvas size less fixed margins. A width of 300 gives 10/160, about 0.0625.
  double yPad = std::max(0.04, 10.0 / std::max(100, fig.height - 100));
  PadLinear(xa.lo, xa.hi, xPad, xPad);
  // Room above the data: 16% when marks need space for their triangles and texts, otherwise 6%.
  double headroom = std::max(yPad, fig.marks.empty() ? 0.06 : 0.16);
  if (logY) {
    ya.log = true;
    // The floor is the smallest positive measured value, or else any positive value, but never
    // more than seven decades below the maximum.
    double lo = std::max(std::isfinite(dataMin) ? dataMin : pmin, ymax * 1e-7), hi = ymax;
    // A dense trace (a spectrum) has its noise floor at the bottom instead of filling the plot.
    for (const auto& s : fig.series) {
      // Example: a 5000-sample spectrum whose positive samples have a median of 3 raises the floor
      // to 3, even when some samples sit at 0.01.
      if (s.style != PlotStyle::Line || s.y.size() < 200) continue;
      std::vector<double> pos;
      for (double v : s.y) {
        if (v > 0 && std::isfinite(v)) pos.push_back(v);
      }
      if (pos.size() < 100) continue;
      std::nth_element(pos.begin(), pos.begin() + pos.size() / 2, pos.end());
      lo = std::max(lo, pos[pos.size() / 2]);
    }
    // When the floor reaches the top, for example with a single value, the axis gets one decade.
    if (hi <= lo) hi = lo * 10;
    double dec = std::log10(hi / lo);
    // The padding is measured in decades. Example: lo 1 and hi 1000 span 3 decades. A bottom pad
    // of 0.05 gives about 0.71, and a headroom of 0.06 gives about 1514.
    ya.lo = lo / std::pow(10.0, std::max(0.05, yPad) * dec);
    ya.hi = hi * std::pow(10.0, headroom * dec);
  } else {
    // Counts and abundances start at zero; other quantities keep their own range.
    if ((sticks || ymin >= 0) && ymin >= 0 && ymin < 0.5 * ymax) ymin = 0;
    // A non-negative minimum below half the maximum is moved to zero, so 20..100 becomes 0..100
    // while 60..100 stays as it is.
    ya.lo = ymin, ya.hi = ymax;
    PadLinear(ya.lo, ya.hi, yPad, headroom);
  }

  // Margins: the title above, the x tick labels and x label below, the y ones on the left.
  double titleH = fig.title.empty() ? 8 : cv.TextHeight(kTitleSize) + 16;
  // The bottom margin holds the tick labels and, when there is one, the x label below them.
  double tickH = cv.TextHeight(kTickSize), labelH = cv.TextHeight(kLabelSize);
  Frame f;
  f.top = titleH + 6;
  f.bottom = fig.height - (tickH + 12 + (fig.xLabel.empty() ? 0 : labelH + 8));
  ya.a0 = f.bottom, ya.a1 = f.top;
  // The y tick widths are measured once the frame height is known, because the left edge depends
  // on them.
  double yTickW = WidestYLabel(cv, ya, f.bottom - f.top);
  f.left = 10 + (fig.yLabel.empty() ? 0 : labelH + 10) + yTickW + 10;
  f.right = fig.width - 20;
  xa.a0 = f.left, xa.a1 = f.right;
  {
    // The last x tick label may reach past the frame: narrow the frame so it stays on the canvas.
    std::vector<double> t, m;
    std::vector<std::string> l;
    ChooseTicks(
        xa, f.right - f.left, 14, [&](const std::string& s) { return cv.TextWidth(s, kTickSize); },
        t, l, m);
    double over =
        t.empty() ? 0 : xa.Map(t.back()) + cv.TextWidth(l.back(), kTickSize) / 2 - (fig.width - 6);
    if (over > 0) f.right -= over, xa.a1 = f.right;
  }
  layout.left = f.left, layout.top = f.top, layout.right = f.right, layout.bottom = f.bottom;
  layout.xMin = xa.lo, layout.xMax = xa.hi, layout.yMin = ya.lo, layout.yMax = ya.hi;
  layout.logY = logY;

  DrawAxes(cv, f, xa, ya, layout, true);

  // The data, clipped to the frame.
  auto mapY = [&](double y) {
    // On a log axis a non-positive value maps to just below the frame's bottom, where the clip
    // hides it while a line still runs towards it.
    if (logY && y <= 0) return f.bottom + 1;
    return ya.Map(y);
  };
  cairo_save(cr);
  // The clip starts one unit inside the frame, so data never paints over the frame line.
  cairo_rectangle(cr, f.left + 1, f.top + 1, f.right - f.left - 1, f.bottom - f.top - 1);
  cairo_clip(cr);
  // The stick baseline is at y = 0, held within the axis range; on a log axis it is the frame's
  // bottom.
  double base = logY ? f.bottom : ya.Map(std::max(ya.lo, std::min(0.0, ya.hi)));
  // A zero line is drawn only when zero lies strictly inside a linear range.
  if (!logY && ya.lo < 0 && ya.hi > 0) {
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, f.left, std::round(base) + 0.5);
    cairo_line_to(cr, f.right, std::round(base) + 0.5);
    cairo_stroke(cr);
  }
  for (const auto& s : fig.series) {
    size_t n = std::min(s.x.size(), s.y.size());
    switch (s.style) {
      case PlotStyle::Line: {
        // A non-finite point breaks the line. The next finite point starts a new sub-path with
        // move_to, so the gap is not bridged.
        bool open = false;
        for (size_t i = 0; i < n; ++i) {
          if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) {
            open = false;
            continue;
          }
          double x = xa.Map(s.x[i]), y = mapY(s.y[i]);
          if (open)
            cairo_line_to(cr, x, y);
          else
            cairo_move_to(cr, x, y);
          open = true;
        }
        SetColor(cr, s.color);
        cairo_set_line_width(cr, 1.6);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        break;
      }
      case PlotStyle::Sticks:
        for (size_t i = 0; i < n; ++i) {
          // On a log axis, non-positive sticks and points are skipped altogether, unlike line
          // points.
          if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i]) || (logY && s.y[i] <= 0)) continue;
          double x = xa.Map(s.x[i]);
          cairo_move_to(cr, x, base);
          cairo_line_to(cr, x, mapY(s.y[i]));
        }
        SetColor(cr, s.color);
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
        break;
      case PlotStyle::Points:
        for (size_t i = 0; i < n; ++i) {
          if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i]) || (logY && s.y[i] <= 0)) continue;
          DrawMarker(cr, xa.Map(s.x[i]), mapY(s.y[i]), s.color);
        }
        break;
    }
  }
  cairo_restore(cr);

  // Marks: a triangle above the point, its text above that, lifted where texts would collide.
  std::vector<PlotText> placed;
  double mh = cv.TextHeight(kMarkSize);
  for (const auto& m : fig.marks) {
    if (!std::isfinite(m.x) || !std::isfinite(m.y)) continue;
    // The mark sits 3 above its point, but never closer than 10 to the frame's top.
    double x = xa.Map(m.x), y = std::max(f.top + 10, mapY(m.y) - 3);
    if (m.arrow) DrawTriangle(cr, x, y, fig.markColor);
    if (m.text.empty()) continue;
    double w = cv.TextWidth(m.text, kMarkSize);
    // The text's centre is held so the whole text stays within the frame, 2 inside either side.
    double cx = std::min(std::max(x, f.left + w / 2 + 2), f.right - w / 2 - 2);
    double bottom = y - (m.arrow ? 9 : 2);
    bool fits = false;
    PlotText box;
    // Tries up to four heights, each raised by one text height plus 1. The first that stays below
    // the frame top and clears every text already placed wins. Otherwise the text is dropped but
    // its triangle stays, so earlier marks take precedence.
    for (int level = 0; level < 4 && !fits; ++level) {
      box.x0 = cx - w / 2, box.x1 = cx + w / 2;
      box.y1 = bottom - level * (mh + 1), box.y0 = box.y1 - mh;
      fits = box.y0 >= f.top + 1;
      for (const auto& p : placed) fits = fits && !Overlap(p, box, 2);
    }
    if (!fits) continue;
    placed.push_back(box);
    // This holds only from the second level up.
    if (box.y1 < bottom - 1) {  // lifted above a neighbour: a leader line down to the mark
      cairo_move_to(cr, std::round(x) + 0.5, box.y1 + 1);
      cairo_line_to(cr, std::round(x) + 0.5, bottom + 1);
      SetColor(cr, fig.markColor, 0.6);
      cairo_set_line_width(cr, 0.8);
      cairo_stroke(cr);
    }
    // The text is anchored at its bottom centre, with ay 1, on the chosen box's lower edge.
    layout.texts.push_back(cv.Text(m.text, cx, box.y1, kMarkSize, 0.5, 1, PlotText::Mark));
  }

  // Legend: in the corner of the frame with the fewest data points under it.
  struct Entry {
    // Legend rows in draw order: labelled series first, then the marks entry.
    std::string label;
    Rgb color;
    int kind;  // 0 line, 1 sticks, 2 points, 3 marks
  };
  std::vector<Entry> entries;
  for (const auto& s : fig.series) {
    if (!s.label.empty())
      entries.push_back({s.label, s.color,
                         static_cast<int>(s.style == PlotStyle::Line     ? 0
                                          : s.style == PlotStyle::Sticks ? 1
                                                                         : 2)});
  }
  if (!fig.marksLabel.empty() && !fig.marks.empty()) {
    entries.push_back({fig.marksLabel, fig.markColor, 3});
  }
  if (!entries.empty()) {
    double rowH = cv.TextHeight(kLegendSize) + 4, textW = 0;
    for (auto& e : entries) textW = std::max(textW, cv.TextWidth(e.label, kLegendSize));
    // The box width is a 12 margin, a 26 symbol, an 8 gap, the widest label and a 10 margin. Its
    // height is the rows plus 10.
    double bw = 12 + 26 + 8 + textW + 10, bh = entries.size() * rowH + 10;
    double inset = 10;
    // Candidates are in preference order: top right, top left, bottom right, bottom left. The test
    // below is strict, so a tie keeps the earlier corner.
    double cand[4][2] = {{f.right - inset - bw, f.top + inset},
                         {f.left + inset, f.top + inset},
                         {f.right - inset - bw, f.bottom - inset - bh},
                         {f.left + inset, f.bottom - inset - bh}};
    int best = 0;
    long bestCount = -1;
    for (int c = 0; c < 4; ++c) {
      long count = 0;
      double x0 = cand[c][0], y0 = cand[c][1];
      auto inside = [&](double x, double y) {
        return x >= x0 && x <= x0 + bw && y >= y0 && y <= y0 + bh;
      };
      // A point inside the box adds one. A stick in the box's columns whose top is at or above the
      // box's bottom crosses it and adds one more.
      for (const auto& s : fig.series) {
        for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
          if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
          double x = xa.Map(s.x[i]), y = mapY(s.y[i]);
          if (inside(x, y)) ++count;
          // a stick covers its whole length
          if (s.style == PlotStyle::Sticks && x >= x0 && x <= x0 + bw && y <= y0 + bh) ++count;
        }
      }
      for (const auto& p : placed) {
        // A placed mark text under the box weighs 5 points, so the legend avoids covering labels
        // more than data.
        if (p.x0 < x0 + bw && p.x1 > x0 && p.y0 < y0 + bh && p.y1 > y0) count += 5;
      }
      if (bestCount < 0 || count < bestCount) best = c, bestCount = count;
    }
    double x0 = cand[best][0], y0 = cand[best][1];
    cairo_rectangle(cr, std::round(x0) + 0.5, std::round(y0) + 0.5, std::round(bw), std::round(bh));
    // White at 0.88 opacity lets data beneath show faintly.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.88);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (size_t i = 0; i < entries.size(); ++i) {
      // Rows are rowH tall below a top padding of 5, and cy is a row's centre.
      double cy = y0 + 5 + rowH * (i + 0.5), sx = x0 + 12;
      const Entry& e = entries[i];
      switch (e.kind) {
        case 0:
          cairo_move_to(cr, sx, cy);
          cairo_line_to(cr, sx + 26, cy);
          SetColor(cr, e.color);
          cairo_set_line_width(cr, 1.6);
          cairo_stroke(cr);
          break;
        case 1:
          cairo_move_to(cr, sx + 13, cy + rowH * 0.4);
          cairo_line_to(cr, sx + 13, cy - rowH * 0.4);
          SetColor(cr, e.color);
          cairo_set_line_width(cr, 2.2);
          cairo_stroke(cr);
          break;
        case 2:
          DrawMarker(cr, sx + 13, cy, e.color);
          break;
        case 3:
          // The tip goes 3.5 below the row centre and the base 7 above it, which centres the
          // triangle vertically.
          DrawTriangle(cr, sx + 13, cy + 3.5, e.color);
          break;
      }
      layout.texts.push_back(
          cv.Text(e.label, sx + 26 + 8, cy, kLegendSize, 0, 0.5, PlotText::Legend));
    }
  }

  // Title and axis labels.
  if (!fig.title.empty()) {
    layout.texts.push_back(
        cv.Text(fig.title, (f.left + f.right) / 2, 10, kTitleSize, 0.5, 0, PlotText::Title, true));
  }
  if (!fig.xLabel.empty()) {
    layout.texts.push_back(cv.Text(fig.xLabel, (f.left + f.right) / 2, fig.height - 8, kLabelSize,
                                   0.5, 1, PlotText::AxisLabel));
  }
  if (!fig.yLabel.empty()) {
    // The turned label's box runs from x 10 to 10 plus its height, which is the room the left
    // margin reserved for it.
    layout.texts.push_back(cv.Text(fig.yLabel, 10, (f.top + f.bottom) / 2, kLabelSize, 0.5, 0,
                                   PlotText::AxisLabel, false, true));
  }
  cv.Finish();
  return layout;
}

// Draws and discards the layout.
void WritePlot(const std::string& path, const PlotSpec& figure) { RenderPlot(path, figure); }

PlotLayout RenderImagePlot(const std::string& path, const ImagePlotSpec& fig) {
  // The pixel count must equal rows times columns, given row by row.
  if (fig.rows <= 0 || fig.columns <= 0 ||
      fig.pixels.size() != static_cast<size_t>(fig.rows) * fig.columns) {
    throw InputError(path, 0, "no pixels to draw");
  }
  // Each value becomes a block of whole pixels, so a narrow map grows to about 1000 x 400.
  int sx = std::max(1, static_cast<int>(std::lround(1000.0 / fig.columns)));
  int sy = std::max(1, static_cast<int>(std::lround(400.0 / fig.rows)));
  // The caps keep a block at most four times taller than it is wide, or wider than it is tall.
  sy = std::min(sy, std::max(1, 4 * sx));
  sx = std::min(sx, std::max(1, 4 * sy));
  double iw = static_cast<double>(sx) * fig.columns, ih = static_cast<double>(sy) * fig.rows;

  double xl = fig.xLeft, xr = fig.xRight, yt = fig.yTop, yb = fig.yBottom;
  // Equal ends mean no coordinates were given, so the axes count indices with each index at its
  // pixel's centre.
  if (xl == xr) xl = -0.5, xr = fig.columns - 0.5;  // indices at the pixel centres
  if (yt == yb) yt = -0.5, yb = fig.rows - 0.5;

  // Measure the margins with a scratch canvas of the same format.
  double titleH, tickH, labelH, yTickW, barTickW, titleW;
  {
    // The probe uses the same format so measurements match the final canvas. It is never finished,
    // so it writes no file.
    Canvas probe(path, 10, 10);
    titleH = fig.title.empty() ? 8 : probe.TextHeight(kTitleSize) + 16;
    tickH = probe.TextHeight(kTickSize);
    labelH = probe.TextHeight(kLabelSize);
    Axis ya;
    // With a0 at ih and a1 at 0, the spacing test sees the final axis length.
    ya.lo = std::min(yt, yb), ya.hi = std::max(yt, yb), ya.a0 = ih, ya.a1 = 0;
    yTickW = WidestYLabel(probe, ya, ih);
    Axis ba;
    ba.lo = fig.barLow, ba.hi = fig.barHigh, ba.a0 = ih, ba.a1 = 0;
    barTickW = WidestYLabel(probe, ba, ih);
    titleW = fig.title.empty() ? 0 : probe.TextWidth(fig.title, kTitleSize, true);
  }
  Frame f;
  f.left = 10 + (fig.yLabel.empty() ? 0 : labelH + 10) + yTickW + 10;
  f.top = titleH + 6;
  f.right = f.left + iw;
  f.bottom = f.top + ih;
  const double barGap = 24, barW = 18;
  // The width covers the map, a 24 gap, the 18-wide bar, 8 for tick and gap, the bar's labels, 10
  // of margin and, when there is one, the bar label.
  double width = std::ceil(f.right + barGap + barW + 8 + barTickW + 10 +
                           (fig.barLabel.empty() ? 0 : labelH + 10));
  double height = std::ceil(f.bottom + tickH + 12 + (fig.xLabel.empty() ? 0 : labelH + 8) + 8);
  width = std::max(width, std::ceil(titleW + 20));  // a title wider than the map widens it
  Canvas cv(path, width, height);
  cairo_t* cr = cv.cr();
  PlotLayout layout;
  layout.width = width, layout.height = height;
  layout.left = f.left, layout.top = f.top, layout.right = f.right, layout.bottom = f.bottom;

  // The map: upscaled by whole pixels here, so every viewer shows sharp blocks.
  {
    // In RGB24 each pixel is one 32-bit word with red in bits 16 to 23, green in 8 to 15 and blue
    // in 0 to 7. Rows start every stride bytes, which may exceed four times the width.
    cairo_surface_t* img =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(iw), static_cast<int>(ih));
    // Flushing before writing the data directly and marking it dirty after is the order cairo
    // requires for changing an image surface's pixels.
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    for (int r = 0; r < fig.rows; ++r) {
      for (int k = 0; k < sy; ++k) {
        // Image row r*sy+k holds the k-th copy of map row r, and each value fills sx neighbouring
        // words.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(r * sy + k) * stride);
        for (int c = 0; c < fig.columns; ++c) {
          Rgb p = fig.pixels[static_cast<size_t>(r) * fig.columns + c];
          uint32_t v = (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
          for (int j = 0; j < sx; ++j) row[c * sx + j] = v;
        }
      }
    }
    cairo_surface_mark_dirty(img);
    cairo_set_source_surface(cr, img, f.left, f.top);
    // The nearest filter keeps blocks sharp if the image is resampled on its way to the output.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, f.left, f.top, iw, ih);
    cairo_fill(cr);
    cairo_surface_destroy(img);
  }
  Axis xa, ya;
  xa.lo = std::min(xl, xr), xa.hi = std::max(xl, xr);
  // Reversed ends map lo to the far edge, so the axis runs the other way. With the default yt
  // -0.5, row 0 sits at the top.
  xa.a0 = xl <= xr ? f.left : f.right, xa.a1 = xl <= xr ? f.right : f.left;
  ya.lo = std::min(yt, yb), ya.hi = std::max(yt, yb);
  ya.a0 = yt <= yb ? f.top : f.bottom, ya.a1 = yt <= yb ? f.bottom : f.top;
  layout.xMin = xa.lo, layout.xMax = xa.hi, layout.yMin = ya.lo, layout.yMax = ya.hi;
  // No grid is drawn over the image.
  DrawAxes(cv, f, xa, ya, layout, false);

  // Colour bar with its scale.
  double bx = f.right + barGap;
  // The bar is drawn bottom-up, with entry 0 at the bottom and each band ih/n tall. Bands overlap
  // by 0.3 at each end so no seams show.
  if (!fig.bar.empty()) {
    int n = static_cast<int>(fig.bar.size());
    for (int i = 0; i < n; ++i) {
      double y0 = f.bottom - ih * (i + 1) / n, y1 = f.bottom - ih * i / n;
      cairo_rectangle(cr, bx, y0 - 0.3, barW, y1 - y0 + 0.6);
      SetColor(cr, fig.bar[i]);
      cairo_fill(cr);
    }
  }
  cairo_rectangle(cr, std::round(bx) + 0.5, std::round(f.top) + 0.5, barW, std::round(ih));
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Axis ba;
  ba.lo = fig.barLow, ba.hi = fig.barHigh, ba.a0 = f.bottom, ba.a1 = f.top;
  // A degenerate range is widened by 1 so Map stays finite.
  if (!(ba.hi > ba.lo)) ba.hi = ba.lo + 1;
  std::vector<double> bt, bm;
  std::vector<std::string> bl;
  ChooseTicks(
      ba, ih, 8, [&](const std::string&) { return tickH; }, bt, bl, bm);
  for (size_t i = 0; i < bt.size(); ++i) {
    double y = std::round(ba.Map(bt[i])) + 0.5;
    cairo_move_to(cr, bx + barW, y);
    cairo_line_to(cr, bx + barW + 5, y);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_stroke(cr);
    layout.texts.push_back(cv.Text(bl[i], bx + barW + 8, y, kTickSize, 0, 0.5, PlotText::BarTick));
  }
  if (!fig.barLabel.empty()) {
    // The turned label has ay 1, so its box ends 10 from the canvas's right edge.
    layout.texts.push_back(cv.Text(fig.barLabel, width - 10, (f.top + f.bottom) / 2, kLabelSize,
                                   0.5, 1, PlotText::AxisLabel, false, true));
  }
  if (!fig.title.empty()) {
    // The centre is held so the whole title stays at least 10 from both canvas edges.
    layout.texts.push_back(cv.Text(
        fig.title,
        std::min(std::max(titleW / 2 + 10, (f.left + f.right) / 2), width - titleW / 2 - 10), 10,
        kTitleSize, 0.5, 0, PlotText::Title, true));
  }
  if (!fig.xLabel.empty()) {
    layout.texts.push_back(cv.Text(fig.xLabel, (f.left + f.right) / 2, height - 8, kLabelSize, 0.5,
                                   1, PlotText::AxisLabel));
  }
  if (!fig.yLabel.empty()) {
    layout.texts.push_back(cv.Text(fig.yLabel, 10, (f.top + f.bottom) / 2, kLabelSize, 0.5, 0,
                                   PlotText::AxisLabel, false, true));
  }
  cv.Finish();
  return layout;
}

// Draws one canvas unit per value, with no axes or margins.
void WritePixels(const std::string& path, int rows, int columns, const std::vector<Rgb>& pixels) {
  if (rows <= 0 || columns <= 0 || pixels.size() != static_cast<size_t>(rows) * columns) {
    throw InputError(path, 0, "no pixels to draw");
  }
  // The canvas is exactly columns by rows, so for PNG each value is one pixel.
  Canvas cv(path, columns, rows);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img);
  for (int r = 0; r < rows; ++r) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(r) * stride);
    for (int c = 0; c < columns; ++c) {
      Rgb p = pixels[static_cast<size_t>(r) * columns + c];
      row[c] = (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_set_source_surface(cv.cr(), img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cv.cr()), CAIRO_FILTER_NEAREST);
  // paint covers the whole canvas with the image, replacing the white background.
  cairo_paint(cv.cr());
  cairo_surface_destroy(img);
  cv.Finish();
}

}  // namespace qxcli
