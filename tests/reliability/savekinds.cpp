/*
 * Each file kind gets a record that is fully determined by one version number, and the record is
 * written with the program's own saver for that kind. On load, the version is read back from one
 * field, the record of that version is built again, and the whole file is compared with it; Expect
 * throws rf::Error on any difference. SaveVersion and LoadVersion dispatch on the same FileKind.
 * CalibrationOf, SweepOf and CrystalsOf feed both sides, so a change to a record's shape reaches
 * saver and checker together. kItems sets the size of every record.
 */
#include "savekinds.h"

#include <cmath>

#include "analysis/crystal.h"
#include "analysis/matching.h"
#include "base/errors.h"
#include "graph/tracktext.h"
#include "kiv/kivcal.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"

namespace rf::reliability {

namespace {

// Records of a few kilobytes each, so that a kill often lands inside a write.
constexpr int kItems = 300;

// The message names the kind by its enum number, e.g. "file kind 4: sweep differs".
void Expect(bool ok, FileKind kind, const std::string& what) {
  if (!ok)
    throw Error("file kind " + std::to_string(int(kind)) + ": " + what);
}

// CalibB[0].Re equals v, which LoadVersion uses to recover the version; every entry mixes v and i,
// so a file mixing two versions fails the comparison.
TVNACalibrationData CalibrationOf(int32_t v) {
  TVNACalibrationData c;
  c.SetGrid(1000, 1000 * kItems, 1000);
  for (int i = 0; i <= c.MaxFreqIndex; ++i) {
    c.CalibB.push_back({double(v), double(i)});
    c.CalibC.push_back({double(i), -double(v)});
    c.CalibD.push_back({double(v) + i, 0.5});
  }
  return c;
}

// The version is encoded in range_start. For v=5: start 1000005, stop 1000005+1000*299=1299005,
// and each Im is 5%1000-500=-495.
TMeasuredData SweepOf(int32_t v) {
  TMeasuredData m;
  m.range_start = 1000000 + v;
  m.step = 1000;
  m.range_points = kItems;
  m.range_stop = m.range_start + m.step * (kItems - 1);
  for (int i = 0; i < kItems; ++i)
    m.data.push_back({50.0 + i, double(v % 1000) - 500});
  return m;
}

// Count 49 gives 50 responses per item over 20 items; only odd items carry a group, which also
// holds the version.
TCrystalSet CrystalsOf(int32_t v) {
  TCrystalSet s;
  s.FMin = v;
  s.FMax = v + 4900;
  s.Count = 49;
  for (int k = 0; k < 20; ++k) {
    TQParam q;
    for (int i = 0; i <= s.Count; ++i)
      q.Resp.push_back(-0.25 * ((k + i + v) % 200));
    q.Group = k % 2 ? "G" + std::to_string(v) : "";
    s.AddItem(std::move(q));
  }
  return s;
}

// The Start line carries the version for LoadTracks; the marker (v,1) and every point (i,v) repeat
// it.
void SaveTracks(const std::string& path, int32_t v) {
  TCurves curves;
  TCurve* c = curves.Add();
  c->SetCaption("Version " + std::to_string(v));
  for (int i = 0; i < kItems; ++i)
    c->AddPoint(i, v);
  std::vector<std::string> lines{"Start=" + text::IntToStr(v), "Stop=2", "Points=3"};
  SaveTracksToStrings({{double(v), 1}}, curves, lines);
  text::WriteTextLines(path, lines);
}

// The version comes from the Start line first, then markers, caption and all kItems points are
// checked against it.
int32_t LoadTracks(const std::string& path) {
  const std::vector<std::string> lines = text::ReadTextLines(path);
  const int32_t v = text::StrToInt(text::ValueOf(lines, "Start"));
  std::vector<TGraphPoint> markers;
  TCurves curves;
  LoadTracksFromStrings(lines, markers, curves);
  bool ok = markers.size() == 1 && markers[0] == TGraphPoint{double(v), 1} && curves.Count() == 1 &&
            curves[0]->Count() == kItems && curves[0]->Caption() == "Version " + std::to_string(v);
  for (int i = 0; ok && i < kItems; ++i)
    ok = curves[0]->GetPoint(i) == TGraphPoint{double(i), double(v)};
  Expect(ok, FileKind::Trk, "tracks differ");
  return v;
}

// XTalFreq gives the version; checking VMeter, which the saver writes last, rejects a file cut
// short before its end.
int32_t LoadCalibration(const std::string& path) {
  TCalibrationData c;
  c.LoadFromFile(path, TKivDevice{});
  const int32_t v = c.XTalFreq;
  bool ok = c.VMeter == v && c.Slope == 0.5;
  for (int i = 1; ok && i <= TKivDevice{}.CalPoints; ++i)
    ok = c.MagNarrow[i] == v + i && c.MagWide[i] == v - i;
  Expect(ok, FileKind::Cfg, "calibration differs");
  return v;
}

} // namespace

const std::vector<FileKindInfo>& AllFileKinds() {
  static const std::vector<FileKindInfo> kinds{
      {FileKind::Ini, "settings.ini"},   {FileKind::Cfg, "detector.cfg"},
      {FileKind::Cvna, "bridge.cvna"},   {FileKind::Trk, "tracks.trk"},
      {FileKind::Csv, "sweep.vna.csv"},  {FileKind::S1p, "sweep.s1p"},
      {FileKind::Cdat, "crystals.cdat"}, {FileKind::Mvna, "network.mvna"}};
  return kinds;
}

void SaveVersion(FileKind kind, const std::string& path, int32_t v) {
  switch (kind) {
  case FileKind::Ini: {
    text::IniFile ini(path);
    ini.WriteInteger("Main", "Version", v);
    for (int i = 0; i < kItems; ++i)
      ini.WriteInteger("Data", "K" + std::to_string(i), int64_t{v} * 7 + i);
    ini.Save();
    return;
  }
  case FileKind::Cfg: {
    TCalibrationData c;
    c.XTalFreq = v;
    c.VMeter = v; // the last line of the file
    c.Slope = 0.5;
    for (int i = 1; i <= kCalEntries; ++i) {
      c.MagNarrow[i] = v + i;
      c.MagWide[i] = v - i;
    }
    c.SaveToFile(path, TKivDevice{});
    return;
  }
  case FileKind::Cvna:
    CalibrationOf(v).SaveToFile(path);
    return;
  case FileKind::Trk:
    SaveTracks(path, v);
    return;
  case FileKind::Csv:
    SweepOf(v).SaveToFile(path);
    return;
  case FileKind::S1p:
    SweepOf(v).SaveTouchstone(path, 50);
    return;
  case FileKind::Cdat:
    // The caption passed to the saver is the version text, which the loader compares.
    CrystalsOf(v).SaveToFile(path, std::to_string(v));
    return;
  case FileKind::Mvna: {
    std::vector<TMatchPoint> points;
    for (int i = 0; i < kItems; ++i)
      points.push_back({v + i, {double(i), -1.5}});
    // The capacitor value v*1e-12 carries the version into the network part of the file.
    const TMatchNetwork net{{ctSeries, xtInductor, 1e-6}, {ctParallel, xtCapacitor, v * 1e-12}};
    SaveMatchFile(path, net, points);
    return;
  }
  }
}

int32_t LoadVersion(FileKind kind, const std::string& path) {
  switch (kind) {
  case FileKind::Ini: {
    const text::IniFile ini(path);
    const int32_t v = ini.ReadInteger("Main", "Version", -1);
    // A missing Version gives -1 and fails here; counting the Data keys also rejects extra keys
    // from another record.
    bool ok = v >= 0 && ini.ReadSectionKeys("Data").size() == size_t(kItems);
    for (int i = 0; ok && i < kItems; ++i)
      ok =
          ini.ReadString("Data", "K" + std::to_string(i), "") == std::to_string(int64_t{v} * 7 + i);
    Expect(ok, kind, "settings differ");
    return v;
  }
  case FileKind::Cfg:
    return LoadCalibration(path);
  case FileKind::Cvna: {
    TVNACalibrationData c;
    c.LoadFromFile(path);
    // An empty file yields -1 rather than an out-of-range index, and the comparison with
    // CalibrationOf(-1) then rejects it.
    const int32_t v = c.CalibB.empty() ? -1 : int32_t(c.CalibB[0].Re);
    Expect(c == CalibrationOf(v), kind, "calibration differs");
    return v;
  }
  case FileKind::Trk:
    return LoadTracks(path);
  case FileKind::Csv:
  case FileKind::S1p: {
    TMeasuredData m;
    kind == FileKind::Csv ? m.LoadFromFile(path) : m.LoadTouchstone(path);
    // For a range_start of 1000005 this gives v=5.
    const int32_t v = m.range_start - 1000000;
    const TMeasuredData want = SweepOf(v);
    bool ok = m.range_points == want.range_points && m.step == want.step &&
              m.range_stop == want.range_stop && m.data.size() == want.data.size();
    // The 1e-9 tolerance covers values that pass through text, as both formats do.
    for (size_t i = 0; ok && i < m.data.size(); ++i)
      ok = std::abs(m.data[i].Re - want.data[i].Re) < 1e-9 &&
           std::abs(m.data[i].Im - want.data[i].Im) < 1e-9;
    Expect(ok, kind, "sweep differs");
    return v;
  }
  case FileKind::Cdat: {
    TCrystalSet s;
    std::string cp;
    Expect(s.LoadFromFile(path, cp), kind, "not a crystal list");
    const int32_t v = s.FMin;
    const TCrystalSet want = CrystalsOf(v);
    bool ok = cp == std::to_string(v) && s.FMax == want.FMax && s.Count == want.Count &&
              s.Size() == want.Size();
    for (size_t i = 0; ok && i < s.Size(); ++i)
      ok = s.Items()[i].Resp == want.Items()[i].Resp && s.Items()[i].Group == want.Items()[i].Group;
    Expect(ok, kind, "crystals differ");
    return v;
  }
  case FileKind::Mvna: {
    const TMatchFile f = LoadMatchFile(path);
    const int32_t v = f.points.empty() ? -1 : f.points[0].freq;
    // The tolerance scales with v, and at v=0 it allows no difference.
    bool ok = f.network.size() == 2 && std::abs(f.network[1].value - v * 1e-12) <= 1e-24 * v &&
              f.points.size() == size_t(kItems);
    for (int i = 0; ok && i < kItems; ++i)
      ok = f.points[i] == TMatchPoint{v + i, {double(i), -1.5}};
    Expect(ok, kind, "network differs");
    return v;
  }
  }
  // Reached only for a value outside the enumerators, since every case returns.
  throw Error("unknown file kind");
}

} // namespace rf::reliability
