// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qxtools.h"

namespace {

// 2,000 int16 spectra of 20,000 samples (80 MB), chunked 16 spectra at a time, as qx timeseries
// reads them: blocks of 64 MB of float by hyperslab, integrated over 20 mass windows.
constexpr size_t kSpectra = 2000, kSamples = 20000, kChunk = 16;
// 64 << 20 is 67,108,864 bytes of float per block.
constexpr size_t kBlockBytes = size_t{64} << 20;
constexpr double kLaw[2] = {1000, 0};

// The path is kept outside StackFile's lambda so that the captureless atexit handler can reach it.
std::string& StackPath() {
  static std::string path;
  return path;
}

// Written once per run and removed at exit.
const std::string& StackFile() {
  // A function-local static is initialised once, on the first call, so the file is written only
  // once however many benchmark runs use it.
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    // The random suffix keeps concurrent runs from writing to the same file name.
    std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/qx_bench_timeseries_" +
                    std::to_string(std::random_device{}()) + ".h5";
    StackPath() = p;
    // The handler is registered before the write, so a file left half written is still removed.
    std::atexit([] { std::remove(StackPath().c_str()); });
    std::mt19937 rng(1);
    // Poisson counts with mean 3 stay far inside the int16 range.
    std::poisson_distribution<int> counts(3.0);
    std::vector<int16_t> data(kSpectra * kSamples);
    for (auto& v : data) v = static_cast<int16_t>(counts(rng));
    hid_t file = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    // Each chunk holds 16 whole spectra: 16 × 20000 × 2 = 640,000 bytes on disk.
    hsize_t dims[2] = {kSpectra, kSamples}, chunk[2] = {kChunk, kSamples};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t props = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(props, 2, chunk);
    hid_t set = H5Dcreate2(file, "tof", H5T_STD_I16LE, space, H5P_DEFAULT, props, H5P_DEFAULT);
    // The whole 80,000,000-byte int16 buffer is written in one call. The library converts native
    // int16 to the stored little-endian type where they differ.
    H5Dwrite(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data());
    H5Dclose(set);
    H5Pclose(props);
    H5Sclose(space);
    H5Fclose(file);
    return p;
  }();
  return path;
}

// Reads spectra first .. first + count - 1 converted to float, as the tool's stack reader does.
void ReadBlock(hid_t set, size_t first, size_t count, float* out) {
  hid_t space = H5Dget_space(set);
  // Selects rows first .. first + count - 1 across all samples. The memory space has the same
  // shape, so the block lands contiguously in out.
  hsize_t start[2] = {first, 0}, size[2] = {count, kSamples};
  H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, size, nullptr);
  hid_t memory = H5Screate_simple(2, size, nullptr);
  // Asking for H5T_NATIVE_FLOAT makes the library convert int16 to float during the read. out must
  // hold count × kSamples floats.
  H5Dread(set, H5T_NATIVE_FLOAT, memory, space, H5P_DEFAULT, out);
  H5Sclose(memory);
  H5Sclose(space);
}

// mode 0: the file's bytes read plainly; 1: the HDF5 reads alone; 2: reads and integration.
void BM_Timeseries(benchmark::State& state) {
  const std::string& path = StackFile();
  const int mode = static_cast<int>(state.range(0));
  // 67,108,864 / 80,000 gives 838 spectra per block by integer division. The max keeps the block
  // at one spectrum or more if a spectrum outgrows the byte budget.
  const size_t block = std::max<size_t>(1, kBlockBytes / (kSamples * sizeof(float)));
  std::vector<float> data(block * kSamples);
  // Windows start at 20, 35, …, 305 and are 0.5 wide. memset zeroes every other field first.
  std::vector<IntegrationWindow> windows(20);
  for (size_t k = 0; k < windows.size(); ++k) {
    std::memset(&windows[k], 0, sizeof(IntegrationWindow));
    windows[k].loMass = static_cast<float>(20 + 15 * k);
    windows[k].hiMass = windows[k].loMass + 0.5f;
  }
  std::vector<float> results(block * windows.size());
  // rows and out are per-spectrum pointer tables into data and results, rebuilt for each block.
  std::vector<float*> rows(block), out(block);
  std::vector<char> bytes(kBlockBytes);
  for (auto _ : state) {
    if (mode == 0) {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      // Mode 0 reads 64 MiB at a time and stops at the first short read, which is the end of the
      // file.
      while (std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
      }
      std::fclose(f);
      benchmark::DoNotOptimize(bytes.data());
      continue;
    }
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    hid_t set = H5Dopen2(file, "tof", H5P_DEFAULT);
    for (size_t first = 0; first < kSpectra; first += block) {
      // The last block is shorter: 2000 - 2 × 838 = 324 spectra.
      const size_t count = std::min(block, kSpectra - first);
      ReadBlock(set, first, count, data.data());
      if (mode == 2) {
        for (size_t s = 0; s < count; ++s) {
          rows[s] = data.data() + s * kSamples;
          out[s] = results.data() + s * windows.size();
        }
        QxIntegrateTofSpectra(rows.data(), static_cast<int>(kSamples), static_cast<int>(count), 0,
                              kLaw, static_cast<int>(windows.size()), 1.0f, windows.data(),
                              out.data(), 1, nullptr);
      }
      // Keeps mode 1's reads from being dropped, since their data is never used otherwise.
      benchmark::DoNotOptimize(data.data());
    }
    H5Dclose(set);
    H5Fclose(file);
  }
  // Throughput in bytes of the dataset as stored (int16).
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSpectra * kSamples * 2));
}
// Wall-clock time is reported, because time spent waiting on the disk would not show in CPU time.
BENCHMARK(BM_Timeseries)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
