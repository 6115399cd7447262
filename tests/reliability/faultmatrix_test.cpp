// Every exchange of the core against every link fault of the simulators: no crash, no hang (a
// port error within a second of the unplug, the time-outs of a silent device and no more), and
// the points measured before the fault kept exactly as a clean run measures them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "serial/cancel.h"
#include "simsession.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnasweep.h"

namespace rf::reliability {
namespace {

using namespace std::chrono;

// Short line time-outs keep the silent cases quick; the rule under test does not change.
constexpr int kLineTimeoutMs = 150;
// The reply line after which every fault strikes.
constexpr int kFaultLine = 12;

// An exchange appends one text per point (or per request) as it is delivered.
using Run = std::function<void(ILineLink& link, std::vector<std::string>& points)>;

struct Exchange {
  const char* name;
  const char* port;
  int points;        // points (or answered requests) of a clean run
  int linesPerPoint; // reply lines behind each
  Run run;
  int ReplyLines() const { return points * linesPerPoint; }
};

// Requests of one reply each, repeated; a request that fails is recorded and the next one
// goes on, as a window's repeat mode does, unless the link itself failed.
Run Repeated(int times, std::function<std::string(ILineLink&)> request) {
  return [=](ILineLink& link, std::vector<std::string>& points) {
    for (int k = 0; k < times; ++k) {
      try {
        points.push_back(request(link));
      } catch (const Error& e) {
        if (IsFatalLinkError(e))
          throw;
        points.push_back(std::string("error: ") + e.what());
      }
    }
  };
}

TVNACalibrationData PlainCalibration() {
  TVNACalibrationData cal;
  cal.SetGrid(1000, 2000, 100);
  cal.CalibB.assign(cal.MaxFreqIndex + 1, {0, 0});
  cal.CalibC.assign(cal.MaxFreqIndex + 1, {0, 0});
  cal.CalibD.assign(cal.MaxFreqIndex + 1, {1, 0});
  return cal;
}

const std::vector<Exchange>& Exchanges() {
  static const std::vector<Exchange> list{
      {"KivIdentification", "sim:kiv/v3-vna", 12, 2,
       Repeated(12,
                [](ILineLink& link) {
                  const std::string version = KivGetVersion(link);
                  TKivDevice dev;
                  IdentifyKiv(link, dev, version);
                  return version + " max " + std::to_string(dev.MaxFundFreq);
                })},
      {"VNAIdentification", "sim:vna", 24, 1,
       Repeated(24, [](ILineLink& link) { return VNAGetVersion(link); })},
      {"KivSweepRF", "sim:kiv/v3", 40, 1,
       [](ILineLink& link, std::vector<std::string>& points) {
         KivSetDetector(link, 2);
         KivSetFreq(link, 1000000);
         KivSweepRF(link, 250000, 40, [&](int i, const std::string& line) {
           points.push_back(std::to_string(i) + ":" + line);
         });
       }},
      {"KivSweepAF", "sim:kiv/v3", 40, 1,
       [](ILineLink& link, std::vector<std::string>& points) {
         KivSetAFFreq(link, 1000);
         KivSweepAF(link, 500, 40, [&](int i, const std::string& line) {
           points.push_back(std::to_string(i) + ":" + line);
         });
       }},
      {"VNAImpedanceSweep", "sim:vna/ohmfs", 40, 1,
       [](ILineLink& link, std::vector<std::string>& points) {
         static const TVNACalibrationData cal = PlainCalibration();
         TCancel cancel;
         VNAImpedanceSweep(link, cancel, TVNAState{}, cal, {1000000, 20000, 40},
                           [&](int i, int32_t f, const TRectComplex& z) {
                             points.push_back(std::to_string(i) + "@" + std::to_string(f) + ":" +
                                              text::FloatToStr(z.Re) + "," +
                                              text::FloatToStr(z.Im));
                           });
       }},
      {"VNAGetPoint", "sim:vna", 24, 1,
       Repeated(24,
                [](ILineLink& link) {
                  const TVNAData d = VNAGetPoint(link, 7000000);
                  return text::FloatToStr(d.V.Re) + " " + text::FloatToStr(d.I.Re);
                })},
  };
  return list;
}

struct Fault {
  const char* name;
  void (*apply)(sim::SimOptions&);
  // Every reply line after the fault is lost (each costs one line time-out); otherwise at most
  // one line in kFaultLine is.
  bool silentRest;
  bool portFails;
  bool allPointsKept; // the fault must not change a single point
};

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> list{
      {"none", [](sim::SimOptions&) {}, false, false, true},
      {"drop", [](sim::SimOptions& o) { o.dropEvery = kFaultLine; }, false, false, false},
      {"corrupt", [](sim::SimOptions& o) { o.corruptEvery = kFaultLine; }, false, false, false},
      {"silent", [](sim::SimOptions& o) { o.silentAfter = kFaultLine - 1; }, true, false, false},
      {"unplug", [](sim::SimOptions& o) { o.unplugAfter = kFaultLine - 1; }, false, true, false},
      // NUL bytes around every second line, and line feeds that arrive ahead of their line.
      {"strayNUL", [](sim::SimOptions& o) { o.strayEvery = 2; }, false, false, true},
      {"overlongLine", [](sim::SimOptions& o) { o.floodAfter = kFaultLine - 1; }, false, false,
       false},
  };
  return list;
}

struct Outcome {
  std::vector<std::string> points;
  std::string error; // "" when the exchange ended normally
  bool portError = false;
  double seconds = 0;
};

Outcome RunExchange(const Exchange& x, const sim::SimOptions& options) {
  simtest::SimSession s(x.port, options, kLineTimeoutMs);
  Outcome out;
  const auto t0 = steady_clock::now();
  try {
    x.run(*s.link, out.points);
  } catch (const PortError& e) {
    out.error = e.what();
    out.portError = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.seconds = duration<double>(steady_clock::now() - t0).count();
  return out;
}

struct Case {
  size_t exchange;
  size_t fault;
};

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, NoCrashNoHangPointsBeforeTheFaultKept) {
  const Exchange& x = Exchanges()[GetParam().exchange];
  const Fault& f = Faults()[GetParam().fault];
  const Outcome clean = RunExchange(x, {});
  ASSERT_EQ(clean.error, "");
  ASSERT_EQ(clean.points.size(), size_t(x.points));
  sim::SimOptions options;
  f.apply(options);
  const Outcome got = RunExchange(x, options);

  if (f.portFails) {
    EXPECT_TRUE(got.portError) << "error: '" << got.error << "'";
    EXPECT_LT(got.seconds, clean.seconds + 1.0) << "the unplug took more than a second to tell";
  } else {
    EXPECT_EQ(got.error, "") << "the exchange gave up on a fault it should ride out";
  }
  // Each reply line lost costs at most one line time-out, then the exchange goes on or ends.
  const int lostAtMost = f.silentRest ? x.ReplyLines() : x.ReplyLines() / kFaultLine + 1;
  EXPECT_LT(got.seconds, clean.seconds + lostAtMost * kLineTimeoutMs / 1000.0 + 2.0)
      << "hang: " << got.seconds << " s";

  // Replies before the faulted line are exactly those of the clean run.
  const size_t kept =
      f.allPointsKept ? clean.points.size() : size_t(kFaultLine - 1) / x.linesPerPoint;
  ASSERT_GE(got.points.size(), kept) << got.error << " after " << got.seconds << " s";
  for (size_t i = 0; i < kept; ++i)
    EXPECT_EQ(got.points[i], clean.points[i]) << "point " << i;
  if (f.allPointsKept) {
    EXPECT_EQ(got.points, clean.points);
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (size_t x = 0; x < Exchanges().size(); ++x)
    for (size_t f = 0; f < Faults().size(); ++f)
      cases.push_back({x, f});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sim, FaultMatrix, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(Exchanges()[info.param.exchange].name) + "_" + Faults()[info.param.fault].name;
});

} // namespace
} // namespace rf::reliability
