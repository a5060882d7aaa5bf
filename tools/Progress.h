// SPDX-License-Identifier: MIT
// A progress bar on standard error, drawn only when standard error is a terminal.
#pragma once

#include <cstddef>
#include <string>

namespace qxcli {

class Progress {
 public:
  Progress(size_t total, std::string label);
  ~Progress();
  void Update(size_t done);  // redraws at most once per percent
  bool Active() const { return active_; }

 private:
  size_t total_;
  std::string label_;
  bool active_;
  int lastPercent_ = -1;
};

}  // namespace qxcli
