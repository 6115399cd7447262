// Numbers and text: every text parses or fails consistently across the parse functions;
// every number written reads back (integers exactly, floats to 15 significant digits, and the
// written text is a fixed point); masks, rounding and the text helpers never fail on odd input.

#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "fuzzutil.h"
#include "text/numtext.h"

using namespace rf;
using namespace rf::text;

namespace {

// Written text must parse back and rewrite to the same text; finite values must return within a
// relative 1e-14 (exactly for 0), infinities equal, NaN as NaN.
void CheckFloatText(double d) {
  const std::string s = FloatToStr(d);
  double back = 0;
  FUZZ_CHECK(TryStrToFloat(s, back));
  FUZZ_CHECK(FloatToStr(back) == s);
  if (std::isfinite(d))
    FUZZ_CHECK(std::abs(back - d) <= 1e-14 * std::abs(d));
  else
    FUZZ_CHECK(std::isnan(d) ? std::isnan(back) : back == d);
}

// Each fixed mask must give some text; the fuzzed mask may only throw an Error.
void CheckMasks(double d, std::string_view userMask) {
  for (const char* mask : {"#,##0", "#,##0.0", "#0.0", "#0", "# ### ##0", "#0.0 MHz"}) {
    const std::string t = FormatFloat(mask, d, ".");
    FUZZ_CHECK(!t.empty());
  }
  try {
    (void)FormatFloat(userMask, d, " ");
  } catch (const Error&) {
  }
  try {
    const int64_t r = RoundHalfEven(d);
    FUZZ_CHECK(std::abs(static_cast<double>(r) - d) <= 0.5 || std::abs(d) > 9e15);
  } catch (const ArithmeticError&) {
    // Rounding may throw only when |d| is not below 9.2e18; the negated form also admits NaN,
    // since NaN fails every comparison.
    FUZZ_CHECK(!(std::abs(d) < 9.2e18));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);

  double d = 0;
  const bool isFloat = TryStrToFloat(s, d);
  // NaN is exempt because it never equals itself.
  FUZZ_CHECK(StrToFloatDef(s, -7.25) == (isFloat ? d : -7.25) || std::isnan(d));
  try {
    const double e = StrToFloat(s);
    // StrToFloat must throw ConvertError exactly when TryStrToFloat fails.
    FUZZ_CHECK(isFloat && (e == d || std::isnan(d)));
  } catch (const ConvertError&) {
    FUZZ_CHECK(!isFloat);
  }
  if (isFloat) {
    CheckFloatText(d);
    CheckMasks(d, s);
  }

  int32_t i = 0;
  const bool isInt = TryStrToInt(s, i);
  FUZZ_CHECK(StrToIntDef(s, -3) == (isInt ? i : -3));
  int64_t i64 = 0;
  const bool isInt64 = TryStrToInt64(s, i64);
  // A 32-bit integer text must read the same as 64-bit and as a float, e.g. "-12" gives -12 all
  // three ways.
  if (isInt) {
    FUZZ_CHECK(isInt64 && i64 == i);
    FUZZ_CHECK(StrToInt(IntToStr(i)) == i);
    double asFloat = 0;
    FUZZ_CHECK(TryStrToFloat(s, asFloat) && asFloat == i);
  }
  if (isInt64)
    FUZZ_CHECK(StrToInt64(IntToStr(i64)) == i64);

  // The raw bytes as numbers, so that every double and integer is reached.
  if (size >= 8) {
    // The first eight bytes are read both as a double and as an int64, reaching NaN payloads and
    // extremes; bytes 8 to 11 give up to four group widths from 0 to 4.
    double raw;
    int64_t rawInt;
    std::memcpy(&raw, data, 8);
    std::memcpy(&rawInt, data, 8);
    CheckFloatText(raw);
    CheckMasks(raw, s.substr(8));
    FUZZ_CHECK(StrToInt64(IntToStr(rawInt)) == rawInt);
    std::vector<int> widths;
    for (size_t k = 8; k < std::min<size_t>(size, 12); ++k)
      widths.push_back(data[k] % 5);
    if (!widths.empty())
      (void)ZeroPadGroups(rawInt, widths);
  }

  // Text helpers.
  const std::string t = Trim(s);
  // Trim may only cut from the ends, leaving a substring whose end bytes are above ' '.
  FUZZ_CHECK(s.find(t) != std::string::npos);
  FUZZ_CHECK(t.empty() || (static_cast<unsigned char>(t.front()) > ' ' &&
                           static_cast<unsigned char>(t.back()) > ' '));
  // Splitting and rejoining on ';' must rebuild the input, so empty fields are kept.
  const std::vector<std::string> parts = Split(s, ';');
  std::string joined;
  for (size_t k = 0; k < parts.size(); ++k)
    joined += (k ? ";" : "") + parts[k];
  FUZZ_CHECK(joined == s);
  FUZZ_CHECK(ToLowerAscii(s).size() == s.size() && EqualsNoCase(ToLowerAscii(s), s));
  const std::vector<std::string> lines = Split(s, '\n');
  std::string value;
  // ValueOf must agree with FindValue, giving "" for an absent key.
  const bool found = FindValue(lines, "Key", value);
  FUZZ_CHECK(ValueOf(lines, "Key") == (found ? value : ""));
  return 0;
}
