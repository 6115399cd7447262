// Numbers and text for files, settings and readouts. All conversions go through
// std::to_chars / std::from_chars, which never look at the C or C++ locale.

#include "text/numtext.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/errors.h"

namespace rf::text {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A finite double as decimal digits: value = 0.digits x 10^exp10 (digits without leading or
// trailing zeros; "" for zero). `sigDigits` 0 means the shortest text that reads back exactly.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exp10 = 0;
};

Decimal ToDecimal(double v, int sigDigits) {
  Decimal d;
  d.negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  std::to_chars_result r =
      sigDigits > 0 ? std::to_chars(buf, buf + sizeof buf, std::fabs(v),
                                    std::chars_format::scientific, sigDigits - 1)
                    : std::to_chars(buf, buf + sizeof buf, std::fabs(v),
                                    std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  size_t ePos = text.find('e');
  for (char c : text.substr(0, ePos))
    if (c != '.') d.digits += c;
  int e = 0;
  std::string_view expText = text.substr(ePos + 1);
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), e);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.exp10 = e + 1;
  return d;
}

std::string NonFiniteText(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

[[noreturn]] void ThrowFloatError(std::string_view s) {
  throw ConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

[[noreturn]] void ThrowIntError(std::string_view s) {
  throw ConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Parses a trimmed integer text with optional sign; false on anything else or overflow.
bool ParseInt64(std::string_view t, int64_t& out) {
  if (t.empty()) return false;
  if (t[0] == '+') {
    t.remove_prefix(1);
    if (t.empty() || t[0] == '-') return false;
  }
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size()) return false;
  out = v;
  return true;
}

} // namespace

// ---- Numbers in files ---------------------------------------------------------------------

std::string FloatToStr(double v) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  Decimal d = ToDecimal(v, 15);
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exp10 > 15 || d.exp10 < -3) {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.exp10 - 1);
  } else if (d.exp10 <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exp10), '0');
    out += d.digits;
  } else if (n <= d.exp10) {
    out += d.digits;
    out.append(static_cast<size_t>(d.exp10 - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.exp10));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.exp10));
  }
  return out;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

bool TryStrToFloat(std::string_view s, double& out) {
  std::string_view t = TrimView(s);
  if (t.empty()) return false;
  if (t[0] == '+') {
    t.remove_prefix(1);
    if (t.empty() || t[0] == '-') return false;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ptr != t.data() + t.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses magnitudes beyond double, both ways; a tiny value is simply zero,
    // a huge one is not a number we can hold.
    std::string_view m = t;
    if (!m.empty() && m[0] == '-') m.remove_prefix(1);
    size_t ePos = m.find_first_of("eE");
    int e = 0;
    if (ePos == std::string_view::npos) return false;
    std::string_view et = m.substr(ePos + 1);
    if (!et.empty() && et[0] == '+') et.remove_prefix(1);
    auto er = std::from_chars(et.data(), et.data() + et.size(), e);
    if (er.ec != std::errc() || e >= 0) return false;
    v = (t[0] == '-') ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v = 0;
  if (!TryStrToFloat(s, v)) ThrowFloatError(s);
  return v;
}

double StrToFloatDef(std::string_view s, double def) {
  double v = 0;
  return TryStrToFloat(s, v) ? v : def;
}

bool TryStrToInt64(std::string_view s, int64_t& out) { return ParseInt64(TrimView(s), out); }

int64_t StrToInt64(std::string_view s) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v)) ThrowIntError(s);
  return v;
}

bool TryStrToInt(std::string_view s, int32_t& out) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) ThrowIntError(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(s, v) ? v : def;
}

int64_t RoundHalfEven(double v) {
  const double r = std::nearbyint(v);
  // 2^63 is exact as a double; anything from there on (and NaN) has no int64 value.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw ArithmeticError("Invalid floating point operation");
  return static_cast<int64_t>(r);
}

// ---- Display masks --------------------------------------------------------------------------

namespace {

struct Mask {
  std::string prefix;          // literal text before the first placeholder
  std::string suffix;          // literal text after the last placeholder
  int minIntDigits = 0;        // "0" placeholders before the decimal point
  int minDecimals = 0;         // "0" placeholders after it
  int maxDecimals = 0;         // all placeholders after it
  bool group = false;          // "," in the integer part
  // Literal text inside the integer part, keyed by the number of digit placeholders to its
  // right: printed there when a digit stands to its left.
  std::vector<std::pair<int, std::string>> literals;
};

bool IsPlaceholder(char c) { return c == '0' || c == '#' || c == '.' || c == ','; }

Mask ParseMask(std::string_view m) {
  Mask mask;
  size_t first = 0;
  while (first < m.size() && !IsPlaceholder(m[first])) ++first;
  size_t last = m.size();
  while (last > first && !IsPlaceholder(m[last - 1])) --last;
  mask.prefix = std::string(m.substr(0, first));
  mask.suffix = std::string(m.substr(last));
  std::string_view body = m.substr(first, last - first);
  size_t dot = body.find('.');
  std::string_view intPart = body.substr(0, dot);
  if (dot != std::string_view::npos) {
    for (char c : body.substr(dot + 1)) {
      if (c == '0') {
        ++mask.maxDecimals;
        mask.minDecimals = mask.maxDecimals;
      } else if (c == '#') {
        ++mask.maxDecimals;
      }
    }
  }
  int digitsToRight = 0;
  std::string pending;
  for (size_t i = intPart.size(); i-- > 0;) {
    char c = intPart[i];
    if (c == '0' || c == '#') {
      if (!pending.empty()) {
        std::reverse(pending.begin(), pending.end());
        mask.literals.emplace_back(digitsToRight, pending);
        pending.clear();
      }
      ++digitsToRight;
      if (c == '0') mask.minIntDigits = digitsToRight;
    } else if (c == ',') {
      mask.group = true;
    } else {
      pending += c;
    }
  }
  return mask;
}

// Rounds decimal digits (value = 0.digits x 10^exp10) half away from zero to `decimals`
// places after the point; returns the integer and fraction digit strings.
void RoundDecimal(const Decimal& d, int decimals, std::string& intDigits, std::string& frac) {
  // Place every digit at its position: position p (0-based from the left of the integer part).
  const int intLen = std::max(d.exp10, 0);
  std::string all(static_cast<size_t>(intLen + decimals), '0');
  const int n = static_cast<int>(d.digits.size());
  bool roundUp = false;
  for (int k = 0; k < n; ++k) {
    // digit k has weight 10^(exp10 - 1 - k); its slot in `all` counts from 10^(intLen-1).
    const int slot = intLen - d.exp10 + k;
    if (slot < 0) continue; // cannot happen: intLen >= exp10
    if (slot < static_cast<int>(all.size()))
      all[static_cast<size_t>(slot)] = d.digits[static_cast<size_t>(k)];
    else if (slot == static_cast<int>(all.size()))
      roundUp = d.digits[static_cast<size_t>(k)] >= '5';
  }
  if (roundUp) {
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
    if (i >= 0)
      ++all[static_cast<size_t>(i)];
    else
      all.insert(all.begin(), '1');
  }
  const size_t split = all.size() - static_cast<size_t>(decimals);
  intDigits = all.substr(0, split);
  frac = all.substr(split);
  size_t nz = intDigits.find_first_not_of('0');
  intDigits = nz == std::string::npos ? "" : intDigits.substr(nz);
}

} // namespace

std::string FormatFloat(std::string_view maskText, double v, std::string_view thousandsSep) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  const Mask mask = ParseMask(maskText);
  // Beyond 15 significant digits a double holds only binary noise (0.05 is stored as
  // 0.05000000000000000277, 2.675 as 2.67499999999999982236); rounding that decimal text
  // gives what the user sees as the value.
  const Decimal d = ToDecimal(v, 15);
  std::string intDigits, frac;
  RoundDecimal(d, mask.maxDecimals, intDigits, frac);
  while (static_cast<int>(frac.size()) > mask.minDecimals && frac.back() == '0') frac.pop_back();
  if (static_cast<int>(intDigits.size()) < mask.minIntDigits)
    intDigits.insert(0, static_cast<size_t>(mask.minIntDigits) - intDigits.size(), '0');

  const bool isZero = intDigits.find_first_not_of('0') == std::string::npos &&
                      frac.find_first_not_of('0') == std::string::npos;
  std::string intText;
  const int n = static_cast<int>(intDigits.size());
  for (int i = 0; i < n; ++i) {
    const int toRight = n - i; // digits from this one to the end, inclusive
    if (i > 0) {
      if (mask.group && toRight % 3 == 0) intText += thousandsSep;
      for (const auto& [pos, lit] : mask.literals)
        if (pos == toRight) intText += lit;
    }
    intText += intDigits[static_cast<size_t>(i)];
  }
  std::string out;
  if (d.negative && !isZero) out += '-';
  out += mask.prefix;
  out += intText;
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  out += mask.suffix;
  return out;
}

std::string ZeroPadGroups(int64_t v, const std::vector<int>& widths) {
  if (widths.empty()) return IntToStr(v);
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::vector<std::string> groups(widths.size());
  for (size_t g = widths.size(); g-- > 1;) {
    groups[g] = std::to_string(mag % 1000);
    mag /= 1000;
  }
  groups[0] = std::to_string(mag);
  std::string out = v < 0 ? "-" : "";
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) out += '.';
    const size_t w = static_cast<size_t>(std::max(widths[g], 0));
    if (groups[g].size() < w) out.append(w - groups[g].size(), '0');
    out += groups[g];
  }
  return out;
}

// ---- Text helpers ---------------------------------------------------------------------------

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// ---- Key=value line lists ------------------------------------------------------------------

bool FindValue(const std::vector<std::string>& lines, std::string_view key, std::string& value) {
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (EqualsNoCase(std::string_view(line).substr(0, eq), key)) {
      value = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

std::string ValueOf(const std::vector<std::string>& lines, std::string_view key) {
  std::string value;
  FindValue(lines, key, value);
  return value;
}

} // namespace rf::text
