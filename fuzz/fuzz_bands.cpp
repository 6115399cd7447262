// Band files: any file gives a list of well-formed bands, in file order.

#include "base/errors.h"
#include "fuzzutil.h"
#include "text/numtext.h"
#include "vna/vnadata.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.bands.dat");
  fuzz::WriteBytes(in, data, size);
  const std::vector<std::string> lines = text::ReadTextLines(in);
  const std::vector<TBand> bands = ParseBandLines(lines);
  FUZZ_CHECK(bands.size() <= lines.size());
  for (const TBand& b : bands)
    FUZZ_CHECK(0 < b.Lower && b.Lower < b.Upper);
  FUZZ_CHECK(LoadBandFile(in) == bands);
  // The bands written back as a file read the same.
  std::vector<std::string> again;
  for (const TBand& b : bands)
    again.push_back(text::IntToStr(b.Lower) + ";" + text::IntToStr(b.Upper));
  FUZZ_CHECK(ParseBandLines(again) == bands);
  return 0;
}
