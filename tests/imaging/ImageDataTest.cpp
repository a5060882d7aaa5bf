// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "qxtools.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Renders one row of values in a palette mode and returns the red byte of every pixel.
std::vector<int> Reds(std::vector<float> data, int mode, const float* range,
                      const unsigned char* offset = nullptr, const unsigned char* invert = nullptr,
                      const float* gamma = nullptr, const unsigned char* special = nullptr) {
  // Prefilled with 0xAB so unwritten pixels show; each pixel takes three bytes.
  std::vector<unsigned char> px(3 * data.size(), 0xAB);
  EXPECT_EQ(QxGenerateImageData(static_cast<int>(data.size()), 1, data.data(), mode, offset, invert,
                                range, gamma, special, px.data()),
            QxRvSuccess);
  std::vector<int> reds;
  // The bytes run blue, green, red, so the red byte of pixel i sits at 3i + 2.
  for (size_t i = 0; i < data.size(); ++i) reds.push_back(px[3 * i + 2]);
  return reds;
}

// A value maps to 255·(v − min)/(max − min), rounded. With the automatic range 2..6, the value 4
// gives 127.5, which becomes 128. With the range 2e30..4e30, the value 3.1e30 gives 140.25, which
// becomes 140. Values outside the range go to 0 or 255. NaN gets 127. A zero-width range gives 127
// to values on it, while values off it still go to 0 or 255. A range of infinite width, or data
// that is all NaN, gives 127 everywhere.
TEST(ImageData, GreyPaletteIndicesAndSpecialColours) {
  const float full[2] = {0, 255};
  const float r10[2] = {10, 20};
  const float big[2] = {2e30f, 4e30f};
  const float flat[2] = {5, 5};
  struct Case {
    const char* name;
    std::vector<float> data;
    const float* range;
    std::vector<int> reds;
  } cases[] = {
      {"value 128 in 0..255", {128}, full, {128}},
      {"minimum, maximum, just outside",
       {10, 20, std::nextafter(20.f, 99.f), std::nextafter(10.f, 0.f)},
       r10,
       {0, 255, 255, 0}},
      {"NaN is invalid grey", {kNaN, 15}, r10, {127, 128}},
      {"automatic range skips NaN", {kNaN, 2, 4, 6}, nullptr, {127, 0, 128, 255}},
      {"automatic range above 1e30", {2e30f, 4e30f}, nullptr, {0, 255}},
      {"given range above 1e30", {3.1e30f}, big, {140}},
      {"all equal: zero width", {5, 5, 5}, nullptr, {127, 127, 127}},
      {"given zero width", {4, 5, 6}, flat, {0, 127, 255}},
      {"infinite width is invalid", {1, kInf}, nullptr, {127, 127}},
      {"all NaN", {kNaN, kNaN}, nullptr, {127, 127}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reds(c.data, 0, c.range), c.reds) << c.name;
}

TEST(ImageData, OffsetInvertAndGammaOnTheIndex) {
  const float full[2] = {0, 255};
  const unsigned char ten = 10, on = 1;
  // The offset is added modulo 256, so 250 + 10 = 260 gives 4.
  EXPECT_EQ(Reds({250}, 0, full, &ten), std::vector<int>{4});
  // Inversion then takes 255 − 4 = 251.
  EXPECT_EQ(Reds({250}, 0, full, &ten, &on), std::vector<int>{251});
  // Specials ignore offset and inversion.
  EXPECT_EQ(Reds({-1, 300, kNaN}, 0, full, &ten, &on), (std::vector<int>{0, 255, 127}));
  const float two = 2;
  // Gamma raises the fraction to its power: (127.5/255)²·255 = 63.75, rounded to 64.
  EXPECT_EQ(Reds({127.5f}, 0, full, nullptr, nullptr, &two), std::vector<int>{64});
}

TEST(ImageData, PaletteModesWriteBlueGreenRed) {
  const float range[2] = {0, 1};
  std::vector<float> data = {0, 1};
  std::vector<unsigned char> px(6);
  ASSERT_EQ(QxGenerateImageData(1, 2, data.data(), 5, nullptr, nullptr, range, nullptr, nullptr,
                                px.data()),
            QxRvSuccess);
  // In mode 5 the lowest value is written as blue 127 and the highest as red 127.
  EXPECT_EQ(px, (std::vector<unsigned char>{127, 0, 0, 0, 0, 127}));
  // Given special colours are red, green, blue and stored reversed.
  const unsigned char special[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // With the range 0..1, −1 lies below it and 2 above it, so they take the first and the second
  // special colour.
  data = {-1, 2};
  ASSERT_EQ(QxGenerateImageData(2, 1, data.data(), 3, nullptr, nullptr, range, nullptr, special,
                                px.data()),
            QxRvSuccess);
  EXPECT_EQ(px, (std::vector<unsigned char>{3, 2, 1, 6, 5, 4}));
  data = {kNaN, kNaN};
  ASSERT_EQ(QxGenerateImageData(2, 1, data.data(), 3, nullptr, nullptr, range, nullptr, special,
                                px.data()),
            QxRvSuccess);
  // NaN takes the third special colour, bytes 7, 8, 9 stored in reverse.
  EXPECT_EQ(px, (std::vector<unsigned char>{9, 8, 7, 9, 8, 7}));
}

TEST(ImageData, PlaneModesPlaceBytesInReverse) {
  struct Case {
    const char* name;
    int mode;
    const unsigned char* special;
    std::vector<unsigned char> expected;  // pixel 0: planes in range; 1: below; 2: above;
                                          // 3: NaN
  };
  const unsigned char special12[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Without specials, a pixel below the range gets 0 in every byte, one above it gets 255, and NaN
  // gets 0. Given specials hold one byte per plane for below, above and NaN, in that order, and
  // they are stored reversed like the values.
  const Case cases[] = {
      {"mode -1 defaults", -1, nullptr, {30, 20, 10, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"mode -1 given", -1, special12, {30, 20, 10, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"mode -2 defaults",
       -2,
       nullptr,
       {40, 30, 20, 10, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}},
      {"mode -2 given", -2, special12, {40, 30, 20, 10, 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}},
  };
  for (const Case& c : cases) {
    // Mode -1 reads three planes and mode -2 reads four, one after another in the data, each with
    // its own range.
    const int planes = c.mode == -1 ? 3 : 4;
    std::vector<float> data;
    std::vector<float> range;
    for (int p = 0; p < planes; ++p) {
      const float v = 10.f * (p + 1);
      // Each plane holds one value in range, then -1 below, 300 above and NaN, so each of the four
      // pixels shows one case.
      data.insert(data.end(), {v, -1, 300, kNaN});
      range.insert(range.end(), {0, 255});
    }
    std::vector<unsigned char> px(c.expected.size(), 0xAB);
    ASSERT_EQ(QxGenerateImageData(2, 2, data.data(), c.mode, nullptr, nullptr, range.data(),
                                  nullptr, c.special, px.data()),
              QxRvSuccess)
        << c.name;
    EXPECT_EQ(px, c.expected) << c.name;
  }
}

TEST(ImageData, PlaneModesTakeEachChannelsSettings) {
  // Plane 0 with offset and inversion, plane 1 with gamma 2, plane 2 with a zero-width range.
  const std::vector<float> data = {0, 250, 255, 0, 127.5f, 255, 7, 7, 7};
  const float range[6] = {0, 255, 0, 255, 7, 7};
  const unsigned char offset[3] = {10, 0, 0}, invert[3] = {1, 0, 0};
  const float gamma[3] = {1, 2, 1};
  std::vector<unsigned char> px(9);
  ASSERT_EQ(
      QxGenerateImageData(3, 1, data.data(), -1, offset, invert, range, gamma, nullptr, px.data()),
      QxRvSuccess);
  // Each pixel's bytes are plane 2, plane 1, plane 0. In plane 0, 0 + 10 inverts to 245, 250 + 10
  // = 260 wraps to 4 and inverts to 251, and 255 + 10 = 265 wraps to 9 and inverts to 246. In
  // plane 1, 127.5 with gamma 2 gives 64. In plane 2, the value 7 in the range 7..7 gives 0.
  EXPECT_EQ(px, (std::vector<unsigned char>{0, 0, 245, 0, 64, 251, 0, 255, 246}));
}

TEST(ImageData, RefusalsWriteNothing) {
  std::vector<float> data(12, 1.f);
  std::vector<unsigned char> px(16, 0xAB);
  const float badGammas[3][4] = {{1, 1, 0, 1}, {1, 1, -1, 1}, {1, 1, kNaN, 1}};
  // A gamma that is zero, negative or NaN, whether in any plane or as the single gamma of a
  // palette mode, is out of bounds.
  for (const auto& g : badGammas) {
    EXPECT_EQ(QxGenerateImageData(1, 3, data.data(), -2, nullptr, nullptr, nullptr, g, nullptr,
                                  px.data()),
              QxRvOutOfBounds);
    EXPECT_EQ(QxGenerateImageData(1, 1, data.data(), 0, nullptr, nullptr, nullptr, &g[2], nullptr,
                                  px.data()),
              QxRvOutOfBounds);
  }
  struct Case {
    const char* name;
    int dim1, dim2, mode;
    bool nullData, nullPixels;
    QxRetVal expected;
  } cases[] = {
      {"null data", 1, 1, 0, true, false, QxRvError},
      {"null pixels", 1, 1, 0, false, true, QxRvError},
      {"negative dimension 1", -1, 1, 0, false, false, QxRvError},
      {"negative dimension 2", 1, -4, 0, false, false, QxRvError},
      {"mode 7", 1, 1, 7, false, false, QxRvOutOfBounds},
      {"mode -3", 1, 1, -3, false, false, QxRvOutOfBounds},
      {"zero dimension", 0, 5, -2, false, false, QxRvSuccess},
      {"zero dimension 2", 5, 0, 2, false, false, QxRvSuccess},
  };
  // Modes 7 and -3 are out of bounds. A zero dimension succeeds with nothing to draw.
  for (const Case& c : cases) {
    EXPECT_EQ(
        QxGenerateImageData(c.dim1, c.dim2, c.nullData ? nullptr : data.data(), c.mode, nullptr,
                            nullptr, nullptr, nullptr, nullptr, c.nullPixels ? nullptr : px.data()),
        c.expected)
        << c.name;
  }
  // No case, refused or empty, may have written a single byte.
  EXPECT_EQ(px, std::vector<unsigned char>(16, 0xAB));
}

TEST(ImageValue, OffsetOfOneValue) {
  struct Case {
    const char* name;
    double value, minimum, maximum, gamma;
    int expected;
  } cases[] = {
      {"middle", 5, 0, 10, 1, 128},
      {"gamma 2", 5, 0, 10, 2, 64},
      {"at maximum", 10, 0, 10, 1, 255},
      {"above maximum", 11, 0, 10, 1, 255},
      {"at minimum", 0, 0, 10, 1, 0},
      {"below minimum", -3, 0, 10, 1, 0},
      {"minimum above maximum", 5, 10, 0, 1, 255},
      {"empty range, NaN value", NAN, 3, 3, 1, 127},
      {"NaN value", NAN, 0, 10, 1, 0},
  };
  // Here 5 in 0..10 gives 127.5, which becomes 128, and with gamma 2 it gives 63.75, which becomes
  // 64. A minimum above the maximum gives 255 for this value, NaN gives 0, and NaN in an empty
  // range gives 127.
  for (const Case& c : cases) {
    EXPECT_EQ(QxImageValue2PaletteOffset(c.value, c.minimum, c.maximum, c.gamma), c.expected)
        << c.name;
  }
}

TEST(ImageValue, NoCheckKeepsTheWholeIndexAndStaysDefined) {
  EXPECT_EQ(QxImageValue2PaletteOffsetNoCheck(5, 0, 10, 1), 128);
  // Without the limit, 20 in 0..10 gives 2·255 = 510.
  EXPECT_EQ(QxImageValue2PaletteOffsetNoCheck(20, 0, 10, 1), 510);
  EXPECT_EQ(QxImageValue2PaletteOffsetNoCheck(kNaN, 0, 10, 1), 0);
  // Results beyond the int range stop at INT_MAX or INT_MIN.
  EXPECT_EQ(QxImageValue2PaletteOffsetNoCheck(1e30f, 0, 1e-30f, 1), INT_MAX);
  EXPECT_EQ(QxImageValue2PaletteOffsetNoCheck(-1e30f, 0, 1e-30f, 1), INT_MIN);
  EXPECT_EQ(QxImageValue2PaletteOffsetNoCheck(5, 5, 0, 1), 0);  // 0/0
}

TEST(ImageValue, OffsetAndValueRoundTrip) {
  for (double gamma : {1.0, 0.5, 2.0, 3.3}) {
    for (int i = 0; i <= 200; ++i) {
      // 201 steps of 0.04 cover −2 to 6.
      const double v = -2.0 + 0.04 * i;  // -2 .. 6 in the range -2 .. 6
      const int index = QxImageValue2PaletteOffset(v, -2, 6, gamma);
      const double back =
          QxImagePaletteOffset2Value(static_cast<unsigned char>(index), -2, 6, gamma);
      const int again = QxImageValue2PaletteOffset(back, -2, 6, gamma);
      // Converting an index to a value and back may move the index by at most one.
      EXPECT_LE(std::abs(again - index), 1) << "v " << v << " gamma " << gamma;
      const double lo = QxImagePaletteOffset2Value(index > 0 ? index - 1 : 0, -2, 6, gamma);
      const double hi = QxImagePaletteOffset2Value(index < 255 ? index + 1 : 255, -2, 6, gamma);
      EXPECT_LE(lo, v + 1e-12);
      // The values of the neighbouring indices enclose v, allowing for rounding noise of 1e-12.
      EXPECT_GE(hi, v - 1e-12);
    }
  }
  // With gamma 2, index 0 maps exactly to the minimum and index 255 to the maximum.
  EXPECT_EQ(QxImagePaletteOffset2Value(0, -2, 6, 2), -2);
  EXPECT_DOUBLE_EQ(QxImagePaletteOffset2Value(255, -2, 6, 2), 6);
}

// The image functions keep no shared state; the palettes are built on first use, which here
// happens in several threads at once.
TEST(ImageData, ConcurrentCallsAgree) {
  std::vector<float> data(size_t{64} * 64);
  // The values cycle through 0..299, and no range is given, so it comes from the data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i % 300);
  std::vector<std::vector<unsigned char>> px(4, std::vector<unsigned char>(3 * data.size()));
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    // Each thread renders with its own palette, modes 1 to 4, into its own buffer.
    threads.emplace_back([&, t] {
      QxGenerateImageData(64, 64, data.data(), 1 + t, nullptr, nullptr, nullptr, nullptr, nullptr,
                          px[t].data());
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    std::vector<unsigned char> again(px[t].size());
    QxGenerateImageData(64, 64, data.data(), 1 + t, nullptr, nullptr, nullptr, nullptr, nullptr,
                        again.data());
    // A later call from a single thread must reproduce the concurrent result byte for byte.
    EXPECT_EQ(px[t], again) << "palette " << 1 + t;
  }
}

}  // namespace
