#include "kiv/kivproto.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

using text::IntToStr;

std::string Cmd(std::string_view head, int64_t n) {
  std::string c(head);
  c += IntToStr(n);
  return c;
}

std::string SweepCommand(char letter, int32_t stepHz, int32_t count) {
  if (count <= 0)
    throw Error("Invalid count value");
  std::string c(1, letter);
  c += ' ';
  c += IntToStr(stepHz);
  c += ' ';
  c += IntToStr(count);
  return c;
}

std::vector<std::string> ReadLines(ILineLink& link, const std::string& command, int32_t count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  link.ClearBuffers();
  link.SendCommand(command);
  for (int32_t i = 0; i < count; ++i)
    lines.push_back(link.GetLine());
  return lines;
}

void SweepLines(ILineLink& link, const std::string& command, int32_t count,
                const KivLineCallback& onLine) {
  link.ClearBuffers();
  link.SendCommand(command);
  for (int32_t i = 0; i < count; ++i) {
    // Each line has its own trap: a lost or garbled reading costs one point, not the sweep.
    try {
      std::string line = link.GetLine();
      if (onLine)
        onLine(i, line);
    } catch (const std::exception& e) {
      if (IsFatalLinkError(e))
        throw;
    }
  }
}

int32_t QueryInt(ILineLink& link, std::string_view command) {
  link.ClearBuffers();
  link.SendCommand(command);
  int32_t v = 0;
  return text::TryStrToInt(text::Trim(link.GetLine()), v) ? v : 0;
}

// The device's highest fundamental F fixes the sweep ceiling (third harmonic), the number of
// 1 MHz calibration entries and, where the caller says so, the VNA head's ceiling.
// A negative reply is no frequency and counts as 0; 3 x F is held at the 32-bit limit instead
// of wrapping round to a negative ceiling.
void SetLimits(TKivDevice& dev, int32_t fundHz, bool setVNACeiling) {
  const int32_t f = fundHz < 0 ? 0 : fundHz;
  const int64_t sweep = std::min<int64_t>(3 * int64_t{f}, std::numeric_limits<int32_t>::max());
  dev.MaxFundFreq = f;
  dev.MaxSweepFreq = static_cast<int32_t>(sweep);
  dev.CalPoints = static_cast<int32_t>(sweep / 1000000);
  if (setVNACeiling)
    dev.VNAMaxFreqHz = f;
}

bool Contains(std::string_view s, std::string_view token) {
  return s.find(token) != std::string_view::npos;
}

} // namespace

void KivXTalOutput(ILineLink& link) {
  link.SendCommand("c");
}
void KivSetXTal(ILineLink& link, int32_t freqHz) {
  link.SendCommand(Cmd("x ", freqHz));
}
void KivOff(ILineLink& link) {
  link.SendCommand("o");
}
void KivSetDetector(ILineLink& link, int detector) {
  link.SendCommand(Cmd("m", detector));
}
void KivSetAttenuator(ILineLink& link, bool on) {
  link.SendCommand(on ? "a1" : "a0");
}
void KivSetZMeasure(ILineLink& link, bool on) {
  link.SendCommand(on ? "z1" : "z0");
}
void KivSetDetFreq(ILineLink& link, int32_t freqHz) {
  link.SendCommand(Cmd("n ", freqHz));
}
void KivSetFreq(ILineLink& link, int32_t freqHz) {
  link.SendCommand(Cmd("f ", freqHz));
}
void KivSetAFFreq(ILineLink& link, int32_t freqHz) {
  link.SendCommand(Cmd("s ", freqHz));
}

void KivSetWaveform(ILineLink& link, TWaveForm waveform) {
  link.SendCommand(Cmd("t ", static_cast<int>(waveform)));
}

void KivSetVFO(ILineLink& link, TVFOMode mode, int32_t freqHz) {
  switch (mode) {
  case vmOff:
    link.SendCommand("v 0");
    break;
  case vmOffsetDec:
    // The device knows only an offset above; below is the same mode with a negative offset.
    link.SendCommand(Cmd("v 2 -", freqHz));
    break;
  default:
    link.SendCommand("v " + IntToStr(static_cast<int>(mode)) + " " + IntToStr(freqHz));
    break;
  }
}

std::vector<std::string> KivReadRF(ILineLink& link, int32_t stepHz, int32_t count) {
  return ReadLines(link, SweepCommand('r', stepHz, count), count);
}

std::vector<std::string> KivReadAF(ILineLink& link, int32_t stepHz, int32_t count) {
  return ReadLines(link, SweepCommand('l', stepHz, count), count);
}

void KivSweepRF(ILineLink& link, int32_t stepHz, int32_t count, const KivLineCallback& onLine) {
  SweepLines(link, SweepCommand('r', stepHz, count), count, onLine);
}

void KivSweepAF(ILineLink& link, int32_t stepHz, int32_t count, const KivLineCallback& onLine) {
  SweepLines(link, SweepCommand('l', stepHz, count), count, onLine);
}

std::string KivGetVersion(ILineLink& link) {
  link.ClearBuffers();
  link.SendCommand("w");
  return link.GetLine();
}

int32_t KivGetMaxFreq(ILineLink& link) {
  return QueryInt(link, "a");
}
int32_t KivGetMaxFreqAlt(ILineLink& link) {
  return QueryInt(link, "t");
}

void IdentifyKiv(ILineLink& link, TKivDevice& dev, std::string_view version) {
  // Editions are recognised by tokens in the identification text, first match wins; the 1.x
  // firmware of the named editions cannot report its limits, which then stay as they were.
  dev.HasVNA = false;
  const bool v2 = Contains(version, "2.");
  if (Contains(version, "Quen")) {
    dev.KivModel = 1;
    if (v2)
      SetLimits(dev, KivGetMaxFreq(link), true);
  } else if (Contains(version, "Morv")) {
    dev.KivModel = 0;
    if (v2)
      SetLimits(dev, KivGetMaxFreq(link), true);
  } else if (Contains(version, "Xalt")) {
    dev.KivModel = 2;
    if (v2)
      SetLimits(dev, KivGetMaxFreqAlt(link), true);
  } else if (Contains(version, "Twib")) {
    dev.KivModel = 4;
    dev.CalPoints = 200;
    dev.MaxSweepFreq = 200 * 1000000;
  } else if (v2) {
    // Bare 2.x firmware: only a build number after "2." that is a positive integer says the
    // firmware answers "a". No VNA head on these, so its ceiling stays.
    dev.KivModel = 3;
    int32_t build = 0;
    if (version.size() > 2 && text::TryStrToInt(version.substr(2), build) && build > 0)
      SetLimits(dev, KivGetMaxFreq(link), false);
  } else if (Contains(version, "3.")) {
    dev.KivModel = 3;
    SetLimits(dev, KivGetMaxFreq(link), true);
    dev.HasVNA = Contains(version, "VNA");
  } else {
    dev.KivModel = 0;
  }
}

int32_t KivParseReading(const TKivDevice& dev, std::string_view line) {
  if (dev.KivModel != 4) {
    int32_t v = 0;
    return text::TryStrToInt(line, v) ? v : 0;
  }
  // The Twib edition reports a power-like value; its square root scales like the counts of
  // the other editions.
  double v = 0;
  if (!text::TryStrToFloat(line, v) || !std::isfinite(v) || v < 0)
    return 0;
  const double raw = std::sqrt(v) * 1000.0;
  if (raw >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(text::RoundHalfEven(raw));
}

} // namespace rf
