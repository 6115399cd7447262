// Track files (.trk: a Start/Stop/Points header, then the track text): a text that fails to
// load leaves markers and tracks as they were; one that loads saves and loads back to the
// same markers and tracks.

#include "base/errors.h"
#include "fuzzutil.h"
#include "graph/tracktext.h"
#include "text/numtext.h"

using namespace rf;

namespace {

bool SameCurves(const TCurves& a, const TCurves& b) {
  if (a.Count() != b.Count())
    return false;
  for (int i = 0; i < a.Count(); ++i) {
    const TCurve& x = *a[i];
    const TCurve& y = *b[i];
    if (x.Color() != y.Color() || x.Axis() != y.Axis() || x.Caption() != y.Caption() ||
        x.Count() != y.Count())
      return false;
    for (int k = 0; k < x.Count(); ++k) // NaN points compare by their text
      if (text::FloatToStr(x.GetPoint(k).X) != text::FloatToStr(y.GetPoint(k).X) ||
          text::FloatToStr(x.GetPoint(k).Y) != text::FloatToStr(y.GetPoint(k).Y))
        return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.trk");
  static const std::string out = fuzz::ScratchPath("out.trk");
  fuzz::WriteBytes(in, data, size);
  const std::vector<std::string> lines = text::ReadTextLines(in);

  // What the user has on the graph before the load.
  std::vector<TGraphPoint> markers{{1, 2}};
  TCurves curves;
  TCurve* own = curves.Add();
  own->AddPoint(3, 4);
  own->SetCaption("own");
  own->SetColor(255);
  try {
    LoadTracksFromStrings(lines, markers, curves);
  } catch (const ConvertError&) {
    FUZZ_CHECK(markers.size() == 1 && markers[0] == TGraphPoint{1, 2});
    FUZZ_CHECK(curves.Count() == 1 && curves[0]->Count() == 1 && curves[0]->Caption() == "own");
    return 0;
  }
  FUZZ_CHECK(curves.Count() >= 1 && curves[0]->Caption() == "own");

  // Save with the header the programs write, load into an empty graph, compare.
  std::vector<std::string> saved{"Start=" + text::ValueOf(lines, "Start"), "Stop=1", "Points=2"};
  SaveTracksToStrings(markers, curves, saved);
  text::WriteTextLines(out, saved);
  std::vector<TGraphPoint> markers2;
  TCurves curves2;
  LoadTracksFromStrings(text::ReadTextLines(out), markers2, curves2);
  FUZZ_CHECK(markers2.size() == markers.size());
  for (size_t i = 0; i < markers.size(); ++i)
    FUZZ_CHECK(text::FloatToStr(markers[i].X) == text::FloatToStr(markers2[i].X) &&
               text::FloatToStr(markers[i].Y) == text::FloatToStr(markers2[i].Y));
  // Captions lose their line breaks (written as spaces): compare after one more round.
  std::vector<std::string> resaved{saved[0], saved[1], saved[2]};
  SaveTracksToStrings(markers2, curves2, resaved);
  TCurves curves3;
  std::vector<TGraphPoint> markers3;
  LoadTracksFromStrings(resaved, markers3, curves3);
  FUZZ_CHECK(SameCurves(curves2, curves3));
  FUZZ_CHECK(curves2.Count() == curves.Count());
  return 0;
}
