#include "sim/vnamodel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/simtext.h"

namespace rf::sim {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
const Complex kJ{0, 1};
constexpr double kSourceOhm = 50;        // bridge source resistance
constexpr double kCountsPerVolt = 30000; // full scale about 30000 counts
constexpr double kCountsPerAmp = 1.5e6;
} // namespace

VnaBridge::VnaBridge(uint32_t seed) {
  Random r(uint64_t(seed) * 0x2545F4914F6CDD1Dull + 77);
  auto spread = [&](double v) { return v * (1 + 0.1 * (2 * r.Uniform() - 1)); };
  seriesOhm_ = spread(3.0);     // lead and contact resistance
  seriesH_ = spread(25e-9);     // lead inductance
  shuntS_ = spread(1 / 2000.0); // sense network across the port
  shuntF_ = spread(15e-12);     // connector and board capacitance
  delayV_ = spread(1.5e-9);     // voltage channel delay
  delayI_ = spread(0.8e-9);     // current channel delay
  gainV_ = spread(0.9);
  gainI_ = spread(1.05);
  cableDelay_ = spread(2.5e-9);  // half a metre of coaxial cable
  cableLossNp_ = spread(0.0029); // loss at 10 MHz, growing with the root of frequency
}

VnaBridge::Matrix VnaBridge::Cable(double f) const {
  const Complex gl(cableLossNp_ * std::sqrt(f / 10e6), kTwoPi * f * cableDelay_);
  const Complex ch = std::cosh(gl), sh = std::sinh(gl);
  return {ch, 50.0 * sh, sh / 50.0, ch};
}

Complex VnaBridge::Source(double f) const {
  // The generator level falls slowly with frequency; it cancels in every ratio.
  return 1.0 / (1.0 + kJ * f / 500e6) * (1 - 0.1 * f / 100e6);
}

VnaBridge::Matrix VnaBridge::Errors(double f) const {
  const double w = kTwoPi * f;
  const Complex a11 = gainV_ * std::exp(-kJ * w * delayV_);
  const Complex a12(seriesOhm_, w * seriesH_);
  const Complex a21(shuntS_, w * shuntF_);
  const Complex a22 = gainI_ * std::exp(-kJ * w * delayI_);
  return {a11, a12, a21, a22};
}

VnaBridge::Raw VnaBridge::Ideal(double f, Complex z) const {
  // The impedance at the cable's input, driven by the bridge's source.
  const Matrix c = Cable(f);
  const Complex zin = (c.a11 * z + c.a12) / (c.a21 * z + c.a22);
  const Complex i = Source(f) / (zin + kSourceOhm);
  const Complex v = i * zin;
  const Matrix m = Errors(f);
  return {kCountsPerVolt * (m.a11 * v + m.a12 * i), kCountsPerAmp * (m.a21 * v + m.a22 * i)};
}

VnaBridge::Raw VnaBridge::Reading(double f, Complex z, Random& noise) const {
  const Raw r = Ideal(f, z);
  auto q = [&](double x) { return std::nearbyint(x + kNoiseCounts * noise.Gauss()); };
  return {Complex(q(r.v.real()), q(r.v.imag())), Complex(q(r.i.real()), q(r.i.imag()))};
}

VnaBridge::Terms VnaBridge::ErrorTerms(double f) const {
  // The cable and the bridge are bilinear maps, z -> rho = (p11 z + p12) / (p21 z + p22) for
  // the product P of their matrices (the voltage row scaled to counts over the current row);
  // solving for z gives the three terms.
  Matrix m = Errors(f);
  const double k = kCountsPerVolt / kCountsPerAmp;
  m.a11 *= k;
  m.a12 *= k;
  const Matrix p = m * Cable(f);
  return {-p.a12 / p.a22, -p.a21 / p.a22, p.a11 / p.a22};
}

namespace {

// The converters saturate: a reading beyond their range (a frequency far outside the bridge's,
// say) is pinned at the 32-bit limits, and one that cannot be computed reads 0.
int64_t Counts(double x) {
  if (std::isnan(x))
    return 0;
  return int64_t(std::clamp(x, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

} // namespace

std::string VnaBridge::Format(const Raw& r) {
  return Int(Counts(r.v.real())) + " " + Int(Counts(r.v.imag())) + " " + Int(Counts(r.i.real())) +
         " " + Int(Counts(r.i.imag()));
}

VnaInstrument::VnaInstrument(bool ohmfs, uint32_t seed, std::unique_ptr<Dut> dut, std::string ident,
                             int32_t xtalHz)
    : Instrument(seed, std::move(dut)), ohmfs_(ohmfs),
      ident_(ident.empty() ? (ohmfs ? kOhmfsIdent : kPlainIdent) : std::move(ident)), bridge_(seed),
      xtalTrueHz_(xtalHz), xtalSetHz_(xtalHz) {}

std::string VnaInstrument::ReadingLine(int64_t freqHz) {
  std::lock_guard lock(mu_);
  // The synthesiser runs from the reference crystal, scaled by what it was told it is.
  const double f = std::max(1.0, double(freqHz) * double(xtalTrueHz_) / double(xtalSetHz_));
  return VnaBridge::Format(bridge_.Reading(f, dut_->Impedance(f), noise_));
}

std::string VnaInstrument::Status() const {
  std::lock_guard lock(mu_);
  return "start " + Int(startHz_) + " Hz, sweeps with " + (ohmfs_ ? "\"r\" or \"q\"" : "\"q\"") +
         ", reference " + Int(xtalTrueHz_) + " Hz, assumed " + Int(xtalSetHz_) + " Hz";
}

void VnaInstrument::Execute(std::string_view command, const Emit& emit) {
  const auto t = Tokens(command);
  if (t.empty())
    return;
  int64_t a = 0, b = 0;
  const std::string_view c = t[0];
  if (c == "w" && t.size() == 1) {
    emit(ident_);
  } else if (c == "f" && t.size() == 2 && ParseInt(t[1], a) && a >= 0) {
    std::lock_guard lock(mu_);
    startHz_ = a;
  } else if ((c == "q" || (c == "r" && ohmfs_)) && t.size() == 3 && ParseInt(t[1], a) &&
             ParseInt(t[2], b)) {
    int64_t start;
    {
      std::lock_guard lock(mu_);
      start = startHz_;
    }
    for (int64_t k = 0; k < b; ++k)
      if (!emit(ReadingLine(SweepPointHz(start, k, a))))
        return;
  } else if (c == "g" && t.size() == 2 && ParseInt(t[1], a) && a >= 0) {
    emit(ReadingLine(a));
  } else if (c == "x" && t.size() == 2 && ParseInt(t[1], a) && a > 0) {
    std::lock_guard lock(mu_);
    xtalSetHz_ = a;
  }
  // "c" (reference out for a frequency counter) and "o" (stop) change nothing the bridge
  // reports: every sweep and reading sets the synthesiser anew.
}

} // namespace rf::sim
