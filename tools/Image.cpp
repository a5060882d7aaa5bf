#include "Image.h"

#include <qxtools.h>

#include <iostream>
#include <memory>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"

namespace qxcli {

RgbImage FalseColourImage(const std::vector<float>& values, int rows, int columns,
                          const ImageSettings& s) {
  std::vector<unsigned char> bgr(values.size() * 3);
  float range[2] = {s.lo, s.hi};
  float gamma = s.gamma;
  Check(QxGenerateImageData(columns, rows, const_cast<float*>(values.data()), s.palette, nullptr,
                            nullptr, s.haveRange ? range : nullptr, &gamma, nullptr, bgr.data()),
        "image with palette " + std::to_string(s.palette));
  RgbImage img(columns, rows);
  // The library stores blue, green, red; PNG wants red, green, blue.
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const unsigned char* p = &bgr[(static_cast<size_t>(y) * columns + x) * 3];
      img.Set(x, y, {p[2], p[1], p[0]});
    }
  }
  return img;
}

namespace {

struct ImageOptions {
  std::string data, output, range;
  ImageSettings s;
  bool json = false;
};

void RunImage(const ImageOptions& o) {
  ImageSettings s = o.s;
  if (!o.range.empty()) {
    double lo, hi;
    ParseRange(o.range, "--range", lo, hi);
    if (!(hi > lo)) throw InputError("--range " + o.range + ": HI must exceed LO");
    s.haveRange = true;
    s.lo = static_cast<float>(lo);
    s.hi = static_cast<float>(hi);
  }
  NumberTable t = ReadNumberTable(o.data, true);
  t.RequireRows(1);
  size_t columns = t.rows[0].size();
  t.RequireColumns(columns, columns);
  std::vector<float> values;
  for (const auto& row : t.rows) values.insert(values.end(), row.begin(), row.end());
  WritePng(o.output,
           FalseColourImage(values, static_cast<int>(t.rows.size()), static_cast<int>(columns), s));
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
      "image", "False-colour PNG of 2-D data (one image row per CSV line; 'nan' marks no value)");
  cmd->add_option("DATA", o->data, "CSV file of numbers")->required();
  cmd->add_option("FILE", o->output, "PNG file to write")->required();
  cmd->add_option("--palette", o->s.palette, "0 grey, 1 hue wheel, 2-4 smooth ramps, 5 jet, 6 hot")
      ->required()
      ->check(CLI::Range(0, 6));
  cmd->add_option("--gamma", o->s.gamma, "Gamma of the colour scale")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--range", o->range, "Value range LO:HI (default: the data's own)");
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunImage(*o); });
}

}  // namespace qxcli
