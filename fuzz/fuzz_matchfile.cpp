// Matching network files (.mvna): a file loads or fails with a conversion error; one that
// loads saves and loads back to the same network and points, and its impedances compute.

#include "analysis/matching.h"
#include "base/errors.h"
#include "fuzzutil.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.mvna");
  static const std::string out = fuzz::ScratchPath("out.mvna");
  fuzz::WriteBytes(in, data, size);
  TMatchFile file;
  try {
    file = LoadMatchFile(in);
  } catch (const ConvertError&) {
    return 0;
  }
  for (const TLCItem& e : file.network) {
    FUZZ_CHECK(e.conn == ctSeries || e.conn == ctParallel);
    FUZZ_CHECK(e.xtype == xtInductor || e.xtype == xtCapacitor);
    (void)e.AsStringValue();
  }
  for (size_t i = 0; i < std::min<size_t>(file.points.size(), 16); ++i)
    (void)CalcMatchedZ(file.points[i].freq, file.points[i].z, file.network);

  SaveMatchFile(out, file.network, file.points);
  const std::string first = fuzz::ReadBytes(out);
  const TMatchFile back = LoadMatchFile(out);
  FUZZ_CHECK(back.network.size() == file.network.size() &&
             back.points.size() == file.points.size());
  for (size_t i = 0; i < file.points.size(); ++i)
    FUZZ_CHECK(back.points[i].freq == file.points[i].freq);
  SaveMatchFile(out, back.network, back.points);
  FUZZ_CHECK(fuzz::ReadBytes(out) == first);
  return 0;
}
