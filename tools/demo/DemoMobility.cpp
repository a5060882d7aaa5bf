// SPDX-License-Identifier: MIT
// Encoded ion mobility: de-multiplexing of the profiles, drift times of the known ions and the
// false-colour maps before and after.
#include <cmath>

#include "CliSupport.h"
#include "Demux.h"
#include "Image.h"
#include "Plot.h"
#include "demo/DemoRun.h"

namespace qxcli {

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;

// Standard error of the position of a Gaussian of amplitude A and deviation s fitted to samples
// of white noise sd: the inverse Fisher information gives sd * sqrt(2 s / (A^2 sqrt(pi))). The
// noise is the fit's own, its residuals; de-multiplexing correlates them over neighbouring
// samples (the gate holds each chip for several), which raises the variance by
// 1 + 2 sum of their autocorrelations.
double DriftTimeError(const std::vector<double>& y, const PeakParams& fit, int reach) {
  std::vector<double> d(y.size());
  double sum2 = 0;
  for (size_t j = 0; j < y.size(); ++j) {
    d[j] = y[j] - EvalPeak(fit, static_cast<double>(j));
    sum2 += d[j] * d[j];
  }
  double correlation = 1;
  for (int k = 1; k <= reach && sum2 > 0; ++k) {
    double c = 0;
    for (size_t j = 0; j < d.size(); ++j) c += d[j] * d[(j + k) % d.size()];
    correlation += 2 * c / sum2;
  }
  double noise = std::sqrt(sum2 / std::max<size_t>(y.size() - 4, 1) * std::max(correlation, 1.0));
  double s = 0.5 * (fit[3] + fit[4]) / kFwhmPerSigma;
  return noise * std::sqrt(2 * s / (fit[2] * fit[2] * std::sqrt(M_PI)));
}

}  // namespace

void MobilitySection(DemoRun& r) {
  Report& report = r.report;
  DemoMobility mob = MakeDemoMobility(r.inst.seed + 7);
  std::vector<float> demux = mob.encoded;
  GateSequence gate{mob.order, mob.oversampling, mob.taps, mob.seed};
  DemultiplexProfiles(demux, gate, 0, 0.0f);
  ReleaseCorrelationEngine();
  const int count = mob.Count();
  {
    auto csv = OpenCsv(r.dir + "/mobility.csv", "channel,sample,encoded,demultiplexed,truth");
    for (int ch = 0; ch < mob.channels; ++ch) {
      for (int j = 0; j < count; ++j) {
        size_t k = static_cast<size_t>(ch) * count + j;
        csv << ch << "," << j << "," << mob.encoded[k] << "," << demux[k] << "," << mob.truth[k]
            << "\n";
      }
    }
  }
  const std::string section = "Encoded ion mobility (" + std::to_string(mob.channels) +
                              " profiles of " + std::to_string(count) + " samples)";
  for (const auto& p : mob.peaks) {
    std::vector<double> y(demux.begin() + static_cast<size_t>(p.channel) * count,
                          demux.begin() + static_cast<size_t>(p.channel + 1) * count);
    double drift = NAN, error = 0;
    try {
      PeakParams fit = FitSinglePeak(y, {}, 3, "drift peak of " + p.ion);
      drift = fit[5];
      error = DriftTimeError(y, fit, 2 * mob.oversampling);
    } catch (const LibraryError&) {
    }
    report.Add(section, "drift time of " + p.ion, "samples", p.driftTime, drift, error);
    if (p.ion == "N2+") {
      std::vector<double> x(count), enc(count);
      for (int j = 0; j < count; ++j) {
        x[j] = j;
        enc[j] = mob.encoded[static_cast<size_t>(p.channel) * count + j];
      }
      PlotSpec figure;
      figure.title = "Mobility profile of N2+";
      figure.xLabel = "drift time (samples)";
      figure.yLabel = "counts";
      figure.series = {{x, enc, kThirdColor, PlotStyle::Line, "encoded"},
                       {x, y, kDataColor, PlotStyle::Line, "de-multiplexed"}};
      WritePlot(r.dir + "/mobility-N2.png", figure);
    }
  }

  // False-colour maps of the profiles, the highest channel at the top.
  ImageSettings image;
  image.palette = 5;
  image.gamma = 0.5f;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<float>& src = pass == 0 ? mob.encoded : demux;
    std::vector<float> rows;
    for (int ch = mob.channels - 1; ch >= 0; --ch) {
      rows.insert(rows.end(), src.begin() + static_cast<size_t>(ch) * count,
                  src.begin() + static_cast<size_t>(ch + 1) * count);
    }
    ImagePlotSpec figure = ImageFigure(FalseColourImage(rows, mob.channels, count, image));
    figure.title = pass == 0 ? "Encoded mobility profiles" : "De-multiplexed mobility map";
    figure.xLabel = "drift time (samples)";
    figure.yLabel = "mass channel";
    figure.barLabel = "counts per sample";
    figure.xLeft = -0.5, figure.xRight = count - 0.5;
    figure.yTop = mob.channels - 0.5, figure.yBottom = -0.5;
    RenderImagePlot(r.dir + (pass == 0 ? "/mobility-encoded.png" : "/mobility-map.png"), figure);
  }
}

}  // namespace qxcli
