// SPDX-License-Identifier: MIT
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace qxcli {

// Drawing stays off when stderr is no terminal or total is zero; the zero test also keeps Update
// from dividing by zero.
Progress::Progress(size_t total, std::string label)
    : total_(total), label_(std::move(label)), active_(isatty(STDERR_FILENO) == 1 && total > 0) {}

Progress::~Progress() {
  // Ends the bar's line only if a bar was drawn.
  if (active_ && lastPercent_ >= 0) std::fprintf(stderr, "\n");
}

void Progress::Update(size_t done) {
  if (!active_) return;
  int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  const int width = 40;
  // For 37 percent, 14 of 40 cells are filled: the hash string is cut to 14 characters and padded
  // with 26 spaces.
  int filled = percent * width / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
               "########################################", width - filled, "", percent);
  std::fflush(stderr);
}

}  // namespace qxcli
