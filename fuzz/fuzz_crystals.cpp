// Crystal lists (.cdat): a file that fails to load leaves the list as it was; one that loads
// saves and loads back to the same range, Cp text and crystals, and its cells and groups can
// be computed.

#include "analysis/crystal.h"
#include "base/errors.h"
#include "fuzzutil.h"
#include "text/numtext.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.cdat");
  static const std::string out = fuzz::ScratchPath("out.cdat");
  fuzz::WriteBytes(in, data, size);

  TCrystalSet set;
  set.FMin = 9990000;
  set.FMax = 10010000;
  set.Count = 4;
  TQParam q;
  q.Resp = {-40, -10, -3, -30, -45};
  q.Group = "A";
  set.AddItem(q);
  std::string cp = "4.5";
  bool loaded = false;
  try {
    loaded = set.LoadFromFile(in, cp);
  } catch (const ConvertError&) {
  }
  if (!loaded) {
    FUZZ_CHECK(set.FMin == 9990000 && set.FMax == 10010000 && set.Count == 4 && cp == "4.5");
    FUZZ_CHECK(set.Size() == 1 && set.Items()[0].Resp == q.Resp && set.Items()[0].Group == "A");
    return 0;
  }
  // Every cell of the list has a text (or is empty), whatever the file said.
  const double cpPf = TCrystalSet::CpFromText(cp);
  for (size_t row = 0; row < std::min<size_t>(set.Size(), 8); ++row)
    for (int col = 0; col <= 7; ++col)
      (void)set.CellText(row, col, cpPf);
  (void)set.MeasureInfoText();
  if (set.Count != 0)
    for (size_t row = 0; row < std::min<size_t>(set.Size(), 8); ++row)
      (void)set.SweepPoints(set.Items()[row]);
  // Groups are saved with their crystals; a crystal without sweep points (a line of one
  // field) has no place for its group name in the file, so such lists are grouped on a copy.
  if (set.Size() <= 12) {
    bool allSwept = true;
    for (const TQParam& item : set.Items())
      allSwept = allSwept && !item.Resp.empty();
    TCrystalSet copy = set;
    TCrystalSet& grouped = allSwept ? set : copy;
    try {
      grouped.CreateGroup(2, "G");
      (void)grouped.IncreaseGroup("G");
      (void)grouped.DecreaseGroup("G");
    } catch (const ArithmeticError&) {
      FUZZ_CHECK(set.Count == 0); // frequencies of a range without steps: a clear error
    }
  }

  set.SaveToFile(out, cp);
  const std::string first = fuzz::ReadBytes(out);
  TCrystalSet back;
  std::string cpBack;
  const bool again = back.LoadFromFile(out, cpBack);
  FUZZ_CHECK(again && back.FMin == set.FMin && back.FMax == set.FMax && back.Count == set.Count);
  FUZZ_CHECK(back.Size() == set.Size());
  back.SaveToFile(out, cpBack);
  FUZZ_CHECK(fuzz::ReadBytes(out) == first);
  return 0;
}
