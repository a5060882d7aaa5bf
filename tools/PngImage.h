// An 8-bit RGB raster and its PNG file (written with libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxcli {

struct Rgb {
  uint8_t r, g, b;
};

class RgbImage {
 public:
  RgbImage(int width, int height, Rgb background = {255, 255, 255});
  int Width() const { return width_; }
  int Height() const { return height_; }
  void Set(int x, int y, Rgb c);  // ignores points outside the image
  Rgb Get(int x, int y) const;
  uint8_t* Row(int y) { return &pixels_[static_cast<size_t>(y) * width_ * 3]; }
  const uint8_t* Row(int y) const { return &pixels_[static_cast<size_t>(y) * width_ * 3]; }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

// Writes the image as an 8-bit RGB PNG; throws InputError naming the file if it cannot.
void WritePng(const std::string& path, const RgbImage& image);

}  // namespace qxcli
