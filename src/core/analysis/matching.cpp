/*
 * Computes, builds and stores L/C matching networks. CalcMatchedZ walks a network from the antenna
 * end: series reactances are added directly, and shunt ones are folded in through ParallelWith.
 * CalcLMatch solves the two-element L match in closed form; BuildMatchTemplate uses it for the L
 * templates and lays out alternating default elements for the ladders. The .mvna text holds an
 * element count, one TAB-separated line per element, a point count, then one line per point. The
 * reader parses everything before returning.
 */
#include "analysis/matching.h"

#include <cmath>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

constexpr double kTwoPi = 6.283185307179586477;

// Value and unit with the nF/uH step at 1000, then "#0" from 10 up, else "#0.0".
std::string ValueWithUnit(double v, const char* small, const char* large) {
  // For example, 1500 pF becomes "1.5nF", 795 nH stays "795nH", and 1000 nH reads "1.0uH".
  const char* unit = small;
  if (v >= 1000) {
    v /= 1000;
    unit = large;
  }
  return text::FormatFloat(v >= 10 ? "#0" : "#0.0", v) + unit;
}

// Z in parallel with the reactance X: 1 / (1/(jX) + 1/Z), written out so that the optimiser's
// millions of evaluations need neither calls nor exceptions. Returns false where a division by
// zero would occur (X = 0, Z = 0, or the admittances cancel).
bool ParallelWith(TRectComplex& z, double x) {
  if (x == 0)
    return false;
  const double d = z.Re * z.Re + z.Im * z.Im;
  if (d == 0)
    return false;
  // The admittance of z is (Re - j Im) / |z|² and that of jX is -j / X; gRe and gIm are their sum,
  // whose reciprocal becomes the new z.
  const double gRe = z.Re / d;
  const double gIm = -z.Im / d - 1 / x;
  const double ds = gRe * gRe + gIm * gIm;
  if (ds == 0)
    return false;
  z = {gRe / ds, -gIm / ds};
  return true;
}

// Element realising the reactance x at angular frequency w.
TLCItem Reactance(TConnectionType conn, double x, double w) {
  // A negative reactance is a capacitor, C = -1/(wX): -100 ohm at 1 MHz gives about 1.59 nF. Zero
  // or positive is an inductor, L = X/w.
  if (x < 0)
    return {conn, xtCapacitor, -1 / (w * x)};
  return {conn, xtInductor, x / w};
}

} // namespace

TLCItem DefaultLCItem(TConnectionType conn, TXType xtype) {
  return {conn, xtype, xtype == xtCapacitor ? kDefaultCapacitance : kDefaultInductance};
}

bool WheelTune(TLCItem& item, int wheelDelta) {
  // Fixed steps of 1 pF and 100 nH; only the sign of the delta is used.
  double step = item.xtype == xtCapacitor ? 1e-12 : 1e-7;
  if (wheelDelta < 0)
    step = -step;
  const double v = item.value + step;
  // The negated test refuses NaN as well as zero and negative values.
  if (!(v > 0))
    return false;
  item.value = v;
  return true;
}

std::string TLCItem::AsStringValue() const {
  if (value == 0)
    return {};
  if (xtype == xtCapacitor)
    return ValueWithUnit(value * 1e12, "pF", "nF");
  return ValueWithUnit(value * 1e9, "nH", "uH");
}

TRectComplex CalcMatchedZ(double freq, TRectComplex Zload, std::span<const TLCItem> network) {
  const double w = kTwoPi * freq;
  TRectComplex z = Zload;
  for (const TLCItem& e : network) {
    double x;
    if (e.xtype == xtCapacitor) {
      // A wC of 0 (0 F or 0 Hz) would divide by zero; minus infinity instead sends the element to
      // the open-circuit case below.
      const double wc = w * e.value;
      x = wc == 0 ? -HUGE_VAL : -1 / wc;
    } else {
      x = w * e.value;
    }
    if (std::isinf(x)) {
      // An open element: in parallel it is not there, in series nothing can pass.
      if (e.conn == ctSeries)
        z = {0, 0};
      continue;
    }
    // A failed parallel step zeroes z and the loop goes on, so later series elements add their
    // reactance to 0 + 0j.
    if (e.conn == ctSeries)
      z.Im += x;
    else if (!ParallelWith(z, x))
      z = {0, 0};
  }
  return z;
}

TMatchNetwork CalcLMatch(double freq, TRectComplex Zload, bool lowpass, double R0) {
  const double R = Zload.Re, X = Zload.Im;
  if (!(R > 0))
    throw Error("Cannot match a load with zero or negative resistance (" + text::FloatToStr(R) +
                " ohm)");
  if (!(R0 > 0))
    throw Error("The goal resistance must be greater than zero");
  if (!(freq > 0))
    throw Error("The match frequency must be greater than zero");
  const double w = kTwoPi * freq;
  const double z2 = R * R + X * X;
  TMatchNetwork net(2);
  double x0;
  // The load magnitude is above R0: a shunt element at the antenna comes first, then a series one.
  // Example: 200 + 0j to 50 ohm low-pass gives q = √3, a shunt reactance of -115.5 ohm (a
  // capacitor) and a series inductor of 86.6 ohm.
  if (std::sqrt(z2) > R0) {
    // Since |Z| > R0 and |Z| ≥ R, z2 exceeds R·R0 and the root is real.
    const double q = std::sqrt(z2 / (R * R0) - 1);
    if (lowpass) {
      x0 = -z2 / (q * R + X);
      net[1] = {ctSeries, xtInductor, q * R0 / w};
    } else {
      x0 = z2 / (q * R - X);
      net[1] = {ctSeries, xtCapacitor, 1 / (w * q * R0)};
    }
    net[0] = Reactance(ctParallel, x0, w);
  } else {
    // Here R ≤ |Z| ≤ R0, so R0/R - 1 ≥ 0. Example: 25 + 0j to 50 ohm low-pass gives q = 1, a
    // series +25 ohm inductor at the antenna and a shunt capacitor of 50 ohm reactance.
    const double q = std::sqrt(R0 * R0 / (R * R0) - 1);
    if (lowpass) {
      x0 = q * R - X;
      net[1] = {ctParallel, xtCapacitor, q / (w * R0)};
    } else {
      x0 = -(q * R + X);
      net[1] = {ctParallel, xtInductor, R0 / (w * q)};
    }
    net[0] = Reactance(ctSeries, x0, w);
  }
  return net;
}

double MatchGoalFromText(std::string_view goalText) {
  return text::StrToIntDef(goalText, 50);
}

std::optional<TMatchNetwork> BuildMatchTemplate(TMatchTemplate tmpl,
                                                std::span<const TMatchPoint> points,
                                                std::span<const bool> checked, double R0) {
  if (points.empty())
    return std::nullopt;
  switch (tmpl) {
  case mtLPF:
  case mtHPF: {
    // use stays 0 when no point is checked, so the first point is taken.
    size_t use = 0;
    for (size_t i = 0; i < points.size(); ++i)
      if (i >= checked.size() || checked[i]) {
        use = i;
        break;
      }
    const TMatchPoint& p = points[use];
    return CalcLMatch(p.freq, p.z, tmpl == mtLPF, R0);
  }
  case mtClassicPi:
  case mtTwoStagePi:
  case mtTwoStageHPF: {
    // Listed from the antenna side; a pi is shunt C / series L, the high-pass its dual.
    const bool pi = tmpl != mtTwoStageHPF;
    const TLCItem odd = DefaultLCItem(pi ? ctParallel : ctSeries, xtCapacitor);
    const TLCItem even = DefaultLCItem(pi ? ctSeries : ctParallel, xtInductor);
    // Positions 0, 2 and 4 take the capacitor and 1 and 3 the inductor: three elements for the
    // classic pi, five for the two-stage ladders.
    const size_t n = tmpl == mtClassicPi ? 3 : 5;
    TMatchNetwork net;
    for (size_t i = 0; i < n; ++i)
      net.push_back(i % 2 == 0 ? odd : even);
    return net;
  }
  }
  return std::nullopt;
}

// ---- .mvna file --------------------------------------------------------------------------------

void SaveMatchFile(const std::string& path, std::span<const TLCItem> network,
                   std::span<const TMatchPoint> points) {
  std::vector<std::string> lines;
  lines.reserve(network.size() + points.size() + 2);
  // Each section starts with its item count, which tells the reader how many lines follow.
  lines.push_back(text::IntToStr(static_cast<int64_t>(network.size())));
  for (const TLCItem& e : network)
    lines.push_back(text::IntToStr(e.conn) + '\t' + text::IntToStr(e.xtype) + '\t' +
                    text::FloatToStr(e.value));
  lines.push_back(text::IntToStr(static_cast<int64_t>(points.size())));
  for (const TMatchPoint& p : points)
    lines.push_back(text::IntToStr(p.freq) + '\t' + text::FloatToStr(p.z.Re) + '\t' +
                    text::FloatToStr(p.z.Im));
  text::WriteTextLines(path, lines);
}

namespace {

class MatchFileReader {
public:
  explicit MatchFileReader(const std::string& path)
      : path_(path), lines_(text::ReadTextLines(path)) {}

  const std::string& Next() {
    if (pos_ >= lines_.size())
      throw ConvertError("Match network file \"" + path_ + "\" ends too early");
    return lines_[pos_++];
  }

  size_t Count(const char* what) {
    const std::string& line = Next();
    const int32_t n = text::StrToInt(line);
    if (n < 0)
      throw ConvertError("'" + line + "' is not a valid " + what + " count");
    // Each of the n items takes a line: a larger count cannot be satisfied (and must not
    // allocate for it).
    if (static_cast<size_t>(n) > lines_.size() - pos_)
      throw ConvertError("Match network file \"" + path_ + "\" ends too early");
    return static_cast<size_t>(n);
  }

  std::vector<std::string> Fields(const char* what) {
    const std::string& line = Next();
    std::vector<std::string> f = text::Split(line, '\t');
    // Fields after the third are ignored.
    if (f.size() < 3)
      throw ConvertError("'" + line + "' is not a valid " + what);
    return f;
  }

private:
  std::string path_;
  std::vector<std::string> lines_;
  size_t pos_ = 0;
};

// An ordinal 0 or 1 of the two-valued element kinds.
uint8_t Ordinal(const std::string& field, const char* what) {
  // Only 0 and 1 pass, so the enum casts below never yield an unlisted kind.
  const int32_t v = text::StrToInt(field);
  if (v != 0 && v != 1)
    throw ConvertError("'" + field + "' is not a valid " + what);
  return static_cast<uint8_t>(v);
}

} // namespace

TMatchFile LoadMatchFile(const std::string& path) {
  MatchFileReader in(path);
  TMatchFile file;
  // The count is checked against the remaining lines before resize: a count of 5 followed by three
  // element lines throws here.
  file.network.resize(in.Count("element"));
  for (TLCItem& e : file.network) {
    const std::vector<std::string> f = in.Fields("network element");
    e.conn = static_cast<TConnectionType>(Ordinal(f[0], "connection type"));
    e.xtype = static_cast<TXType>(Ordinal(f[1], "element type"));
    e.value = text::StrToFloat(f[2]);
  }
  file.points.resize(in.Count("match point"));
  for (TMatchPoint& p : file.points) {
    const std::vector<std::string> f = in.Fields("match point");
    p.freq = text::StrToInt(f[0]);
    p.z = {text::StrToFloat(f[1]), text::StrToFloat(f[2])};
  }
  return file;
}

} // namespace rf
