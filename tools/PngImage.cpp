/*
 * Fills and addresses a packed 8-bit RGB raster and encodes it as a PNG file through libpng.
 * Pixels are stored row after row, three bytes each, so Row(y) hands libpng one finished scanline
 * with no copying. WritePng opens the file, sets up the libpng structures, writes the header, then
 * each row from top to bottom, then the end. Every failure path closes the file and throws
 * InputError naming the path.
 */
#include "PngImage.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CliSupport.h"

namespace qxcli {

RgbImage::RgbImage(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {
  for (size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = background.r;
    pixels_[i + 1] = background.g;
    pixels_[i + 2] = background.b;
  }
}

void RgbImage::Set(int x, int y, Rgb c) {
  // Coordinates off the image are dropped, so shapes that cross the edge can be drawn without
  // clipping first.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

Rgb RgbImage::Get(int x, int y) const {
  // Unlike Set this does no range check, so x and y must lie inside the image.
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  return {p[0], p[1], p[2]};
}

void WritePng(const std::string& path, const RgbImage& image) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) throw InputError(path, 0, std::string("cannot write: ") + std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(fp);
    throw InputError(path, 0, "cannot write: out of memory");
  }
  // libpng reports its errors by longjmp; nothing with a destructor lives in this frame.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    throw InputError(path, 0, "cannot write: PNG encoding failed");
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()),
               static_cast<png_uint_32>(image.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.Height(); ++y) {
    png_write_row(png, const_cast<png_bytep>(image.Row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes reach the disk at fclose, so a full disk may only show up here.
  if (std::fclose(fp) != 0) {
    throw InputError(path, 0, std::string("cannot write: ") + std::strerror(errno));
  }
}

}  // namespace qxcli
