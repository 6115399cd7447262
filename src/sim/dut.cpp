/*
 * Turns the text form of a device under test into an object that the simulated instruments query
 * for impedance, transmission and a description. ParseDut splits the text at its first colon and
 * reads comma-separated values through Args and ParseSiNumber. It then checks their ranges and
 * builds one of the concrete parts in the anonymous namespace. Two-terminal parts supply only an
 * impedance and inherit the series-fixture transmission, while the attenuator, band-pass and
 * signal source give their own. The band-pass derives both values from a cascade of 2x2 chain
 * matrices built once from low-pass prototype values, and a crystal batch holds a list of
 * parameter sets with a cursor that Next advances.
 */
#include "sim/dut.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "base/errors.h"
#include "sim/simrandom.h"
#include "sim/simtext.h"

namespace rf::sim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
const Complex kJ{0, 1};

// Clamps the frequency to at least 1 Hz, so the angular frequency is never zero and the capacitor
// terms 1/(jωC) stay finite; f = 0 gives ω = 2π.
double Omega(double freqHz) {
  return kTwoPi * std::max(freqHz, 1.0);
}

// ---- Two-terminal parts in the series fixture ----------------------------------------------

class Through final : public Dut {
public:
  Complex Impedance(double) const override { return kZ0; } // the cable into the detector
  Complex Transmission(double) const override { return 1.0; }
  std::string Description() const override { return "through"; }
};

class Attenuator final : public Dut {
public:
  explicit Attenuator(double db) : db_(db) {}
  Complex Impedance(double) const override { return kZ0; } // a terminated pad
  // Decibels to a voltage ratio: 20 dB gives 10^-1 = 0.1, and 40 dB gives 0.01.
  Complex Transmission(double) const override { return std::pow(10.0, -db_ / 20); }
  std::string Description() const override { return "attenuator " + Num(db_) + " dB"; }

private:
  double db_;
};

// Only a fringe capacitance of 10 fF: at 10 MHz its reactance is about -1.6 Mohm, which is large
// but finite.
class Open final : public Dut {
public:
  // Fringe capacitance of an open connector.
  Complex Impedance(double f) const override { return 1.0 / (kJ * Omega(f) * 10e-15); }
  std::string Description() const override { return "open"; }
};

// 1 mohm plus jω·0.1 nH: at 100 MHz the reactance is about 0.063 ohm, so a short never reads
// exactly zero.
class Short final : public Dut {
public:
  // Lead inductance and contact resistance of a shorting plug.
  Complex Impedance(double f) const override { return Complex(1e-3, Omega(f) * 0.1e-9); }
  std::string Description() const override { return "short"; }
};

class SeriesRlc final : public Dut {
public:
  SeriesRlc(double r, double l, double c) : r_(r), l_(l), c_(c) {}
  Complex Impedance(double f) const override {
    const double w = Omega(f);
    Complex z(r_, w * l_);
    // A capacitance of 0 means no capacitor, so its term is skipped rather than divided by zero;
    // an inductance of 0 simply adds no reactance.
    if (c_ > 0)
      z += 1.0 / (kJ * w * c_);
    return z;
  }
  std::string Description() const override {
    // Only parts with both L and C zero, such as the 50 ohm "load", get the short resistor text.
    if (l_ == 0 && c_ == 0)
      return "resistor " + Num(r_) + " ohm";
    return "series RLC R=" + Num(r_) + " ohm, L=" + Num(l_ * 1e6) +
           " uH, C=" + (c_ > 0 ? Num(c_ * 1e12) + " pF" : std::string("none"));
  }

private:
  double r_, l_, c_;
};

class Crystal final : public Dut {
public:
  explicit Crystal(const CrystalParams& p) : p_(p) {}
  Complex Impedance(double f) const override { return CrystalImpedance(p_, f); }
  std::string Description() const override { return CrystalText(p_); }
  static std::string CrystalText(const CrystalParams& p) {
    return "crystal Fs=" + Num(p.fsHz, 10) + " Hz, R=" + Num(p.rOhm) +
           " ohm, Cm=" + Num(p.cmF * 1e15) + " fF, C0=" + Num(p.c0F * 1e12) +
           " pF, Fp=" + Num(p.FpHz(), 10) + " Hz";
  }

private:
  CrystalParams p_;
};

// A box of nominally equal crystals with the spread of one production lot.
class CrystalBatch final : public Dut {
public:
  // Each part draws its own series frequency from the generator seeded from `seed`, with 150 Hz
  // times a Gaussian draw, rounded to whole hertz, and its own motional R, Cm and holder C0 around
  // the lot's nominal values.
  CrystalBatch(int count, double fsHz, uint32_t seed) {
    Random rnd(uint64_t(seed) * 0x9E3779B97F4A7C15ull + 0x5151);
    for (int i = 0; i < count; ++i) {
      CrystalParams p;
      p.fsHz = std::round(fsHz + 150.0 * rnd.Gauss());
      p.rOhm = 8 + 17 * rnd.Uniform();
      p.cmF = (21 + 1.2 * rnd.Gauss()) * 1e-15;
      p.c0F = (4.0 + rnd.Uniform()) * 1e-12;
      parts_.push_back(p);
    }
  }
  // ParseDut allows only 1 to 10000 parts, so parts_ is not empty for batches it builds and index_
  // names a valid part.
  Complex Impedance(double f) const override { return CrystalImpedance(parts_[index_], f); }
  std::string Description() const override {
    return "crystal " + std::to_string(index_ + 1) + " of " + std::to_string(parts_.size()) + ": " +
           Crystal::CrystalText(parts_[index_]).substr(8);
  }
  bool Next() override {
    // Wraps round to the first part after the last; with a single part it stays put but still
    // reports a move.
    index_ = (index_ + 1) % parts_.size();
    return true;
  }

private:
  std::vector<CrystalParams> parts_;
  std::size_t index_ = 0;
};

// ---- LC band-pass ladder ------------------------------------------------------------------

struct Abcd {
  // Chain matrix of a two-port. The defaults form the identity, and multiplying cascades two-ports
  // in order from the measuring port.
  Complex a = 1, b = 0, c = 0, d = 1;
  Abcd operator*(const Abcd& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
  }
};

// Low-pass prototype values g1..gN (Butterworth when rippleDb is 0, else Chebyshev).
std::vector<double> PrototypeValues(int n, double rippleDb) {
  std::vector<double> g(n);
  if (rippleDb <= 0) {
    // For n = 3 this gives g = 1, 2, 1.
    for (int k = 1; k <= n; ++k)
      g[k - 1] = 2 * std::sin((2 * k - 1) * std::numbers::pi / (2 * n));
    return g;
  }
  const double beta = std::log(1 / std::tanh(rippleDb / 17.37));
  const double gamma = std::sinh(beta / (2 * n));
  auto a = [&](int k) { return std::sin((2 * k - 1) * std::numbers::pi / (2 * n)); };
  auto b = [&](int k) { return gamma * gamma + std::pow(std::sin(k * std::numbers::pi / n), 2); };
  // Chebyshev values by recursion from g1 = 2·a(1)/gamma, each further value depending on the one
  // before it.
  g[0] = 2 * a(1) / gamma;
  for (int k = 2; k <= n; ++k)
    g[k - 1] = 4 * a(k - 1) * a(k) / (b(k - 1) * g[k - 2]);
  return g;
}

// Shunt parallel resonators alternating with series resonators, all tuned to f0, lossy
// inductors of quality q, between 50 ohm terminations.
class Bandpass final : public Dut {
public:
  Bandpass(double f0, double bw, int poles, double rippleDb, double q)
      : f0_(f0), bw_(bw), poles_(poles), ripple_(rippleDb), q_(q) {
    // fbw is the fractional bandwidth; with the defaults, 300 kHz / 10.7 MHz is about 0.028.
    const double w0 = kTwoPi * f0, fbw = bw / f0;
    for (double g : PrototypeValues(poles, rippleDb)) {
      // Even positions become shunt parallel resonators and odd ones series resonators, so the
      // ladder starts with a shunt element. In both forms L·C = 1/ω0², which puts each resonance
      // at f0.
      const bool shunt = parts_.size() % 2 == 0;
      if (shunt)
        parts_.push_back({true, kZ0 * fbw / (w0 * g), g / (kZ0 * w0 * fbw)});
      else
        parts_.push_back({false, g * kZ0 / (w0 * fbw), fbw / (kZ0 * w0 * g)});
    }
  }
  Complex Impedance(double f) const override {
    const Abcd m = Chain(f);
    // Input impedance of the ladder terminated in Z0: (A·Z0 + B)/(C·Z0 + D).
    return (m.a * kZ0 + m.b) / (m.c * kZ0 + m.d);
  }
  Complex Transmission(double f) const override {
    const Abcd m = Chain(f);
    // Transfer between a Z0 source and a Z0 load; the identity chain gives 2/2 = 1, the value of a
    // straight cable.
    return 2.0 / (m.a + m.b / kZ0 + m.c * kZ0 + m.d);
  }
  std::string Description() const override {
    return "band-pass " + std::to_string(poles_) + "-pole " +
           (ripple_ > 0 ? "Chebyshev " + Num(ripple_) + " dB" : std::string("Butterworth")) +
           ", F0=" + Num(f0_, 10) + " Hz, BW=" + Num(bw_) + " Hz, Q=" + Num(q_);
  }

private:
  struct Part {
    bool shunt;
    double l, c;
  };
  Abcd Chain(double f) const {
    const double w = Omega(f);
    Abcd m;
    for (const Part& p : parts_) {
      // Inductor loss is a series resistance ωL/q, so each inductor has quality q at every
      // frequency; the capacitors are lossless.
      const Complex zl(w * p.l / q_, w * p.l);
      const Complex zc = 1.0 / (kJ * w * p.c);
      // A shunt resonator adds its admittance 1/zl + 1/zc in the C position, and a series
      // resonator adds its impedance zl + zc in the B position.
      if (p.shunt)
        m = m * Abcd{1, 0, 1.0 / zl + 1.0 / zc, 1};
      else
        m = m * Abcd{1, zl + zc, 0, 1};
    }
    return m;
  }
  double f0_, bw_;
  int poles_;
  double ripple_, q_;
  std::vector<Part> parts_;
};

class Signal final : public Dut {
public:
  Signal(double dbm, double hz) : sig_{dbm, hz} {}
  Complex Impedance(double) const override { return kZ0; } // the source's own impedance
  // The generator does not reach the detector; the only signal there is the one External reports.
  Complex Transmission(double) const override { return 0.0; }
  std::optional<ExternalSignal> External() const override { return sig_; }
  std::string Description() const override {
    return "signal " + Num(sig_.levelDbm) + " dBm at " + Num(sig_.freqHz, 10) + " Hz";
  }

private:
  ExternalSignal sig_;
};

// ---- Parsing ---------------------------------------------------------------------------------

std::vector<double> Args(std::string_view list, std::string_view what, std::size_t minCount,
                         std::size_t maxCount) {
  // Splits at commas and parses each piece; when no comma follows, substr takes the rest. An empty
  // list yields no values and fails the count check, and an empty piece, as in "rlc:1,,2", fails
  // in ParseSiNumber.
  std::vector<double> out;
  if (!list.empty()) {
    std::size_t pos = 0;
    while (true) {
      const std::size_t comma = list.find(',', pos);
      out.push_back(ParseSiNumber(list.substr(pos, comma - pos), what));
      if (comma == std::string_view::npos)
        break;
      pos = comma + 1;
    }
  }
  if (out.size() < minCount || out.size() > maxCount)
    throw Error("Wrong number of values for " + std::string(what));
  return out;
}

void RequirePositive(double v, std::string_view what) {
  // Written as !(v > 0) so that NaN fails as well as zero and negative values.
  if (!(v > 0))
    throw Error("The " + std::string(what) + " must be greater than 0");
}

} // namespace

// ---- Public --------------------------------------------------------------------------------

Complex Dut::Transmission(double freqHz) const {
  // A series element between a Z0 source and a Z0 detector: Z = 0 gives 1, Z = 100 ohm gives
  // 100/200 = 0.5 (about -6 dB), and a large Z tends to 0.
  return 2 * kZ0 / (2 * kZ0 + Impedance(freqHz));
}

double CrystalParams::LmH() const {
  const double w = kTwoPi * fsHz;
  // From fs = 1/(2π√(L·Cm)); the defaults of 10 MHz and 20 fF give about 12.7 mH.
  return 1 / (w * w * cmF);
}

double CrystalParams::FpHz() const {
  // With the defaults, 10 MHz × √(1 + 20 fF / 4.5 pF) is about 10.022 MHz.
  return fsHz * std::sqrt(1 + cmF / c0F);
}

Complex CrystalImpedance(const CrystalParams& p, double freqHz) {
  const double w = Omega(freqHz);
  const Complex zm = Complex(p.rOhm, w * p.LmH()) + 1.0 / (kJ * w * p.cmF);
  // The motional branch R + jωL + 1/(jωCm) in parallel with the holder C0: Zm / (1 + jωC0·Zm)
  // equals Zm ∥ 1/(jωC0).
  return zm / (1.0 + kJ * w * p.c0F * zm);
}

double ParseSiNumber(std::string_view text, std::string_view what) {
  double v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars reads the longest leading number, takes no leading blank or plus sign, and reports
  // values outside the double range as an error.
  auto [end, ec] = std::from_chars(first, last, v);
  bool ok = ec == std::errc() && !text.empty();
  // At most one suffix letter may follow, and it must end the text: "1u" gives 1e-6 and "10M"
  // gives 1e7, while "1uF" and "1 u" fail. The letters m and M are distinct.
  if (ok && end != last) {
    static constexpr std::string_view kSuffixes = "fpnumkMG";
    static constexpr double kScales[] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9};
    const std::size_t i = kSuffixes.find(*end);
    ok = i != std::string_view::npos && end + 1 == last;
    if (ok)
      v *= kScales[i];
  }
  // Also rejects the infinity and NaN that from_chars accepts as text, and values that the scaling
  // pushed past the double range.
  if (!ok || !std::isfinite(v))
    throw Error("'" + std::string(text) + "' is not a valid number for " + std::string(what));
  return v;
}

std::unique_ptr<Dut> ParseDut(std::string_view dutText, uint32_t seed) {
  // A colon with nothing after it still counts as arguments, so "crystal:" fails the count check
  // and "open:" is unknown.
  const std::size_t colon = dutText.find(':');
  const std::string_view kind = dutText.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : dutText.substr(colon + 1);
  const bool hasArgs = colon != std::string_view::npos;

  if (!hasArgs && (kind == "through" || kind == "thru"))
    return std::make_unique<Through>();
  if (!hasArgs && kind == "open")
    return std::make_unique<Open>();
  if (!hasArgs && kind == "short")
    return std::make_unique<Short>();
  if (!hasArgs && kind == "load")
    return std::make_unique<SeriesRlc>(kZ0, 0, 0);
  if (kind == "atten" && hasArgs) {
    const double db = Args(rest, "atten", 1, 1)[0];
    if (db < 0)
      throw Error("The attenuation must not be negative");
    return std::make_unique<Attenuator>(db);
  }
  if (kind == "r" && hasArgs) {
    const double r = Args(rest, "r", 1, 1)[0];
    if (r < 0)
      throw Error("The resistance must not be negative");
    return std::make_unique<SeriesRlc>(r, 0, 0);
  }
  if (kind == "rlc" && hasArgs) {
    const auto v = Args(rest, "rlc", 3, 3);
    if (v[0] < 0 || v[1] < 0 || v[2] < 0)
      throw Error("R, L and C must not be negative");
    return std::make_unique<SeriesRlc>(v[0], v[1], v[2]);
  }
  if (kind == "crystal") {
    CrystalParams p;
    if (hasArgs) {
      const auto v = Args(rest, "crystal", 4, 4);
      for (std::size_t i = 0; i < 4; ++i)
        RequirePositive(v[i], "crystal parameters");
      // The four values go to fs, R, Cm and C0 in that order; without arguments the CrystalParams
      // defaults apply.
      p = {v[0], v[1], v[2], v[3]};
    }
    return std::make_unique<Crystal>(p);
  }
  if (kind == "crystal-batch" && hasArgs) {
    const auto v = Args(rest, "crystal-batch", 1, 2);
    // The count must be whole, so 12.5 is refused rather than truncated by the int conversion
    // below.
    if (v[0] < 1 || v[0] > 10000 || v[0] != std::floor(v[0]))
      throw Error("The batch size must be a whole number from 1 to 10000");
    const double fs = v.size() > 1 ? v[1] : CrystalParams().fsHz;
    RequirePositive(fs, "crystal frequency");
    return std::make_unique<CrystalBatch>(int(v[0]), fs, seed);
  }
  if (kind == "bandpass") {
    std::vector<double> v{10.7e6, 300e3, 3, 0.1, 150};
    if (hasArgs) {
      const auto given = Args(rest, "bandpass", 2, 5);
      // Given values replace the defaults from the front, so "bandpass:5M,100k" keeps 3 poles, 0.1
      // dB of ripple and a Q of 150.
      std::copy(given.begin(), given.end(), v.begin());
    }
    RequirePositive(v[0], "centre frequency");
    RequirePositive(v[1], "band width");
    // Keeps the fractional bandwidth used by the Bandpass constructor below 1.
    if (v[1] >= v[0])
      throw Error("The band width must be below the centre frequency");
    if (v[2] < 1 || v[2] > 12 || v[2] != std::floor(v[2]))
      throw Error("The number of poles must be a whole number from 1 to 12");
    if (v[3] < 0 || v[3] > 3)
      throw Error("The ripple must be from 0 to 3 dB");
    RequirePositive(v[4], "quality factor");
    return std::make_unique<Bandpass>(v[0], v[1], int(v[2]), v[3], v[4]);
  }
  if (kind == "signal" && hasArgs) {
    const auto v = Args(rest, "signal", 1, 2);
    // The level in dBm has no range check; only the frequency must be positive, and it is 1 MHz
    // when not given.
    const double hz = v.size() > 1 ? v[1] : 1e6;
    RequirePositive(hz, "signal frequency");
    return std::make_unique<Signal>(v[0], hz);
  }
  // Ends here for any other text, including a known kind with missing or unexpected arguments,
  // such as "atten" or "short:1".
  throw Error("Unknown device under test '" + std::string(dutText) + "'");
}

std::vector<std::string> DutExamples() {
  // Each entry must parse with ParseDut; the calibration standards come first.
  return {"through",
          "open",
          "short",
          "load",
          "atten:20",
          "atten:40",
          "r:25",
          "r:200",
          "rlc:20,1u,100p",
          "crystal",
          "crystal-batch:12",
          "bandpass",
          "bandpass:10.7M,15k,4,0.5,5000",
          "signal:-10"};
}

std::string DutSyntaxHelp() {
  // The defaults quoted here match those of ParseDut and CrystalParams, so a change to either
  // needs this text changed as well.
  return "Devices under test (--dut, or the control line \"dut X\"):\n"
         "  through                 straight cable from the output to the detector (default)\n"
         "  atten:DB                attenuator of DB dB (a terminated pad, 50 ohm)\n"
         "  open, short, load       calibration standards (load = 50 ohm)\n"
         "  r:OHM                   resistor\n"
         "  rlc:R,L,C               series R, L, C (L 0: no inductor, C 0: no capacitor)\n"
         "  crystal[:FS,R,CM,C0]    quartz crystal: series resonance, motional R and C,\n"
         "                          holder C0 (default 10M,12,20f,4.5p)\n"
         "  crystal-batch:N[,FS]    N crystals of one lot with a realistic spread;\n"
         "                          the control line \"next\" moves to the next one\n"
         "  bandpass[:F0,BW[,POLES[,RIPPLE[,Q]]]]\n"
         "                          LC band-pass ladder, Chebyshev RIPPLE dB (0: Butterworth),\n"
         "                          inductors of quality Q (default 10.7M,300k,3,0.1,150)\n"
         "  signal:DBM[,HZ]         external oscillator on the detector port (default 1 MHz)\n"
         "Two-terminal parts sit in series between the output and the detector.\n"
         "Numbers take SI suffixes f p n u m k M G, e.g. rlc:20,1u,100p.\n";
}

} // namespace rf::sim
