// Reply lines of both instruments: a detector reading of any line is a number (0 for text
// that is not one), a VNA reply of any line is four numbers, and the replies a device really
// sends decode to the numbers it sent.

#include <cstring>

#include "base/errors.h"
#include "fuzzutil.h"
#include "kiv/kivproto.h"
#include "text/numtext.h"
#include "vna/vnaproto.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);

  TKivDevice dev;
  for (uint8_t model = 0; model <= 4; ++model) {
    dev.KivModel = model;
    const int32_t v = KivParseReading(dev, line);
    int32_t expect = 0;
    if (model != 4 && text::TryStrToInt(line, expect))
      FUZZ_CHECK(v == expect);
    if (model == 4)
      FUZZ_CHECK(v >= 0);
  }

  const TVNAData r = DecodeVNAReply(line);
  const std::vector<std::string> f = text::Split(line, ' ');
  int32_t n[4];
  if (f.size() == 4 && text::TryStrToInt(f[0], n[0]) && text::TryStrToInt(f[1], n[1]) &&
      text::TryStrToInt(f[2], n[2]) && text::TryStrToInt(f[3], n[3]))
    FUZZ_CHECK(r.V.Re == n[0] && r.V.Im == n[1] && r.I.Re == n[2] && r.I.Im == n[3]);
  else if (f.size() != 4)
    FUZZ_CHECK(r == TVNAData{});

  // Four integers as the device writes them come back exactly.
  if (size >= 16) {
    int32_t w[4];
    std::memcpy(w, data, sizeof w);
    const TVNAData d = DecodeVNAReply(text::IntToStr(w[0]) + " " + text::IntToStr(w[1]) + " " +
                                      text::IntToStr(w[2]) + " " + text::IntToStr(w[3]));
    FUZZ_CHECK(d.V.Re == w[0] && d.V.Im == w[1] && d.I.Re == w[2] && d.I.Im == w[3]);
    dev.KivModel = 0;
    FUZZ_CHECK(KivParseReading(dev, text::IntToStr(w[0])) == w[0]);
  }
  return 0;
}
