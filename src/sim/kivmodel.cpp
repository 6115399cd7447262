#include "sim/kivmodel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "sim/simtext.h"

namespace rf::sim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Identification lines name the simulator and carry exactly the tokens that make the sweeper
// program recognise the intended edition: no "2." or "3." where the firmware is 1.x, no
// stray edition names.
constexpr std::array<KivEdition, 7> kEditions{{
    // key, identification, highest fundamental, limit query, HiZ and wide detectors,
    // attenuator and |Z| path, AF generator, VNA head, decimal readings
    {"morv", "Kiv simulator, Morv edition 1.07", 148999999, 0, true, false, false, false, false},
    {"quen", "Kiv simulator, Quen edition 2.01", 150000000, 'a', false, false, false, false, false},
    {"xalt", "Kiv simulator, Xalt edition 2.04", 160000000, 't', true, true, false, false, false},
    {"v2", "Kiv simulator 2.06", 148999999, 'a', true, false, false, false, false},
    {"v3", "Kiv simulator 3.10", 200000000, 'a', true, false, true, false, false},
    {"v3-vna", "Kiv simulator 3.10 VNA", 200000000, 'a', true, false, true, true, false},
    {"twib", "Kiv simulator, Twib edition 1.0", 148999999, 0, false, false, false, false, true},
}};

// Generator output level at a fundamental frequency: the DDS sinc roll-off and a little
// ripple from the output filter.
double GeneratorDbm(double f) {
  return -4.0 - 1.5 * std::pow(f / 150e6, 2) + 0.25 * std::sin(f / 23e6);
}

constexpr double kThirdHarmonicDb = -9.54; // a square wave's third harmonic: 1/3 in voltage
constexpr double kAfMaxHz = 5e6;
constexpr double kAfLevelDbm = -6.0;
constexpr double kNarrowBandwidthHz = 3000;

// Level of the AF waveforms relative to the sine, as the wide detector measures them.
constexpr std::array<double, 4> kWaveformDb{0.0, -1.76, 3.01, -3.01};

struct DetectorModel {
  double interceptDbm; // input level of count 0
  double floorDbm;     // noise floor
  double lowCornerHz;  // coupling roll-off
  // Frequency response: a slow tilt and two ripples of different periods.
  double tiltDb, ripple1Db, period1Hz, phase1, ripple2Db, period2Hz;
  double GainDb(double f) const {
    return tiltDb * f / 300e6 + ripple1Db * std::sin(kTwoPi * f / period1Hz + phase1) +
           ripple2Db * std::cos(kTwoPi * f / period2Hz) -
           10 * std::log10(1 + std::pow(lowCornerHz / f, 2));
  }
};

constexpr std::array<DetectorModel, 3> kDetectors{{
    {-92, -85, 150e3, -1.2, 0.8, 170e6, 0.3, 0.3, 37e6}, // narrow 50 ohm
    {-86, -80, 200e3, -0.6, 1.1, 130e6, 1.1, 0.2, 53e6}, // narrow HiZ
    {-80, -70, 40.0, -2.0, 0.5, 210e6, 2.0, 0.3, 61e6},  // wide band, down to audio
}};

// Extra loss of the |Z| path besides the bridge itself; zero at 1 MHz, where the calibration
// takes the bridge constant.
double ZPathDb(double f) {
  const double x = f - 1e6;
  return -0.6 * x / 100e6 + 0.2 * std::sin(kTwoPi * x / 90e6);
}

double DbToMw(double dbm) {
  return std::pow(10.0, dbm / 10);
}

} // namespace

std::span<const KivEdition> KivEditions() {
  return kEditions;
}

const KivEdition* FindKivEdition(std::string_view key) {
  for (const KivEdition& e : kEditions)
    if (e.key == key)
      return &e;
  return nullptr;
}

KivInstrument::KivInstrument(const KivEdition& edition, uint32_t seed, std::unique_ptr<Dut> dut,
                             std::string ident, int32_t xtalHz)
    : Instrument(seed, std::move(dut)), edition_(edition),
      ident_(ident.empty() ? std::string(edition.ident) : std::move(ident)), bridge_(seed),
      xtalTrueHz_(xtalHz), xtalSetHz_(xtalHz) {}

// Power at the input of one detector, weighted by its frequency response, in mW.
double KivInstrument::InputPowerMw(int detector, int64_t rfHz, int64_t afHz) const {
  const DetectorModel& det = kDetectors[detector];
  const bool narrow = detector != 2;
  const double ratio = Ratio();

  std::array<Tone, 3> tones{};
  std::size_t n = 0;
  if (refOut_) {
    tones[n++] = {double(xtalTrueHz_), GeneratorDbm(double(xtalTrueHz_)), true};
  } else if (rfHz > 0 && rfHz <= edition_.maxFundHz) {
    const double f = double(rfHz) * ratio;
    tones[n++] = {f, GeneratorDbm(f), true};
  } else if (rfHz > edition_.maxFundHz && rfHz <= 3 * int64_t(edition_.maxFundHz)) {
    // Above the fundamental range the synthesiser runs at a third and the sweep uses its
    // third harmonic; the wide detector sees the much stronger fundamental as well.
    const double f = double(rfHz) * ratio;
    tones[n++] = {f / 3, GeneratorDbm(f / 3), true};
    tones[n++] = {f, GeneratorDbm(f / 3) + kThirdHarmonicDb, true};
  }
  if (edition_.afGenerator && afHz > 0 && afHz <= kAfMaxHz)
    tones[n++] = {double(afHz) * ratio, kAfLevelDbm + kWaveformDb[waveform_], false};

  // The narrow detectors are receivers tuned to the output (or to "n"); with the output off
  // and no "n" frequency they hear nothing but their own noise.
  const double listenHz = double(detFreqHz_ > 0 ? detFreqHz_ : std::max<int64_t>(rfHz, 0)) * ratio;
  auto selectivity = [&](double f) {
    if (!narrow)
      return 1.0;
    return listenHz > 0 ? 1 / (1 + std::pow((f - listenHz) / kNarrowBandwidthHz, 4)) : 0.0;
  };

  double mw = DbToMw(det.floorDbm);
  for (std::size_t k = 0; k < n; ++k) {
    const Tone& t = tones[k];
    double level = t.levelDbm + 20 * std::log10(std::abs(dut_->Transmission(t.freqHz)) + 1e-12);
    if (t.rf && attenuator_)
      level -= kAttenuatorDb + 0.15 * t.freqHz / 100e6;
    if (t.rf && zPath_) {
      const double z = std::abs(dut_->Impedance(t.freqHz));
      level -= 20 * std::log10((z + kBridgeRzOhm + 300) / (z + kBridgeRzOhm));
      level += ZPathDb(t.freqHz);
    }
    mw += DbToMw(level + det.GainDb(t.freqHz)) * selectivity(t.freqHz);
  }
  if (const auto ext = dut_->External())
    mw += DbToMw(ext->levelDbm + det.GainDb(ext->freqHz)) * selectivity(ext->freqHz);
  return mw;
}

int KivInstrument::Count(double powerMw) {
  // A power that cannot be computed (an external signal of absurd level, say): the converter
  // shows nothing rather than an undefined number.
  if (std::isnan(powerMw))
    return 0;
  if (edition_.decimalReadings) {
    // Linear detector: the count follows the voltage, about 2000 at the generator level.
    const double volts = std::sqrt(powerMw / DbToMw(-4.0));
    const double c = std::nearbyint(2000 * volts + 0.8 * noise_.Gauss());
    return std::isnan(c) ? 0 : int(std::clamp(c, 0.0, double(kLinearAdcMax)));
  }
  const double db = 10 * std::log10(powerMw) - kDetectors[detector_].interceptDbm;
  const double c = std::nearbyint(db * kCountsPerDb + 0.45 * noise_.Gauss());
  return std::isnan(c) ? 0 : int(std::clamp(c, 0.0, double(kLogAdcMax)));
}

std::string KivInstrument::ReadingLine(int64_t rfHz, int64_t afHz) {
  std::lock_guard lock(mu_);
  const int count = Count(InputPowerMw(detector_, rfHz, afHz));
  if (!edition_.decimalReadings)
    return Int(count);
  // (count / 1000)^2 written exactly: at most six decimals.
  const int64_t sq = int64_t(count) * count;
  std::string frac = Int(1000000 + sq % 1000000).substr(1);
  while (frac.size() > 1 && frac.back() == '0')
    frac.pop_back();
  return Int(sq / 1000000) + "." + frac;
}

std::string KivInstrument::VnaLineLocked(int64_t freqHz) {
  const double f = std::max(1.0, double(freqHz) * Ratio());
  return VnaBridge::Format(bridge_.Reading(f, dut_->Impedance(f), noise_));
}

std::string KivInstrument::Status() const {
  std::lock_guard lock(mu_);
  static constexpr const char* kDetectorNames[] = {"narrow 50 ohm", "narrow HiZ", "wide"};
  static constexpr const char* kWaveNames[] = {"sine", "triangle", "square", "half square"};
  std::string s = refOut_ ? "RF reference out" : rfHz_ > 0 ? "RF " + Int(rfHz_) + " Hz" : "RF off";
  if (edition_.afGenerator)
    s += std::string(", AF ") + (afHz_ > 0 ? Int(afHz_) + " Hz " + kWaveNames[waveform_] : "off");
  s += std::string(", detector ") + kDetectorNames[detector_] + " at " +
       (detFreqHz_ > 0 ? Int(detFreqHz_) + " Hz" : "output");
  if (edition_.attenuatorAndZ)
    s += std::string(", attenuator ") + (attenuator_ ? "in" : "out") + ", |Z| path " +
         (zPath_ ? "in" : "out");
  if (edition_.allDetectors) {
    const std::string hz = Int(vfoHz_) + " Hz";
    s += vfoMode_ == 0   ? ", VFO off"
         : vfoMode_ == 1 ? ", VFO fixed " + hz
         : vfoMode_ == 2 ? ", VFO " + hz + " above the output"
                         : ", VFO " + hz + " below the output";
  }
  s += ", reference " + Int(xtalTrueHz_) + " Hz, assumed " + Int(xtalSetHz_) + " Hz";
  return s;
}

void KivInstrument::Execute(std::string_view command, const Emit& emit) {
  const auto t = Tokens(command);
  if (t.empty())
    return;
  const std::string_view c = t[0];
  const KivEdition& ed = edition_;
  int64_t a = 0, b = 0;
  const bool oneArg = t.size() == 2 && ParseInt(t[1], a);
  const bool twoArgs = t.size() == 3 && ParseInt(t[1], a) && ParseInt(t[2], b);

  if (t.size() == 1) {
    std::unique_lock lock(mu_);
    if (c == "w") {
      lock.unlock();
      emit(ident_);
    } else if ((c == "a" && ed.maxFreqQuery == 'a') || (c == "t" && ed.maxFreqQuery == 't')) {
      lock.unlock();
      emit(Int(ed.maxFundHz));
    } else if (c == "c") {
      refOut_ = true;
    } else if (c == "o") {
      rfHz_ = afHz_ = 0;
      refOut_ = false;
    } else if (c == "m0" || (ed.allDetectors && (c == "m1" || c == "m2"))) {
      detector_ = c[1] - '0';
    } else if (ed.attenuatorAndZ && (c == "a0" || c == "a1")) {
      attenuator_ = c[1] == '1';
    } else if (ed.attenuatorAndZ && (c == "z0" || c == "z1")) {
      zPath_ = c[1] == '1';
    }
    return;
  }

  if (oneArg) {
    std::unique_lock lock(mu_);
    if (c == "f" && a >= 0)
      rfHz_ = a;
    else if (c == "n" && a >= 0)
      detFreqHz_ = a;
    else if (c == "x" && a > 0)
      xtalSetHz_ = a;
    else if (c == "s" && ed.afGenerator && a >= 0)
      afHz_ = a;
    else if (c == "t" && ed.afGenerator && a >= 0 && a <= 3)
      waveform_ = int(a);
    else if (c == "v" && ed.allDetectors && a == 0)
      vfoMode_ = 0;
    else if (c == "g" && ed.vnaHead && a >= 0) {
      const std::string line = VnaLineLocked(a);
      lock.unlock();
      emit(line);
    }
    return;
  }

  if (!twoArgs)
    return;
  if (c == "v" && ed.allDetectors && a >= 1 && a <= 2) {
    // "v 2 -n" is the offset below the main output.
    std::lock_guard lock(mu_);
    vfoMode_ = (a == 2 && t[2][0] == '-') ? 3 : int(a);
    vfoHz_ = b < 0 ? SweepPointHz(0, b, -1) : b; // -b without overflowing
  } else if (c == "r" || (c == "l" && ed.allDetectors)) {
    // "l" steps the AF generator where there is one; elsewhere it takes standing readings,
    // which is how the voltmeter reads the wide detector.
    int64_t rf, af;
    {
      std::lock_guard lock(mu_);
      rf = rfHz_;
      af = afHz_;
    }
    for (int64_t i = 0; i < b; ++i) {
      const std::string line = c == "r" ? ReadingLine(SweepPointHz(rf, i, a), af)
                                        : ReadingLine(rf, SweepPointHz(af, i, a));
      if (!emit(line))
        return;
    }
  } else if (c == "q" && ed.vnaHead) {
    int64_t start;
    {
      std::lock_guard lock(mu_);
      start = rfHz_;
    }
    for (int64_t i = 0; i < b; ++i) {
      std::unique_lock lock(mu_);
      const std::string line = VnaLineLocked(SweepPointHz(start, i, a));
      lock.unlock();
      if (!emit(line))
        return;
    }
  }
}

} // namespace rf::sim
