// Settings ini files: any file loads; the text survives a save and a load unchanged; writing
// one key changes only that key, also after a save and a load.

#include "base/errors.h"
#include "fuzzutil.h"
#include "text/numtext.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.ini");
  static const std::string out = fuzz::ScratchPath("out.ini");
  fuzz::WriteBytes(in, data, size);

  text::IniFile ini;
  ini.Load(in);
  const std::vector<std::string> lines = ini.ToLines();

  // The same lines give the same file, whether they come from a file or from memory. (Text
  // that starts with a second byte order mark loses it: a reader takes it for the mark.)
  text::IniFile again;
  again.LoadFromLines(lines);
  FUZZ_CHECK(again.ToLines() == lines);
  ini.SaveAs(out);
  again.Load(out);
  const bool secondMark = !lines.empty() && lines[0].starts_with("\xEF\xBB\xBF");
  FUZZ_CHECK(again.ToLines() == lines || secondMark);

  // A written value reads back, before and after a save, and the other lines stay.
  const std::string before = ini.ReadString("Main", "Width", "?");
  ini.WriteString("FuzzSection", "FuzzKey", "a=b;c");
  ini.WriteInteger("FuzzSection", "Count", -17);
  FUZZ_CHECK(ini.ReadString("FuzzSection", "FuzzKey", "") == "a=b;c");
  FUZZ_CHECK(ini.ReadInteger("FuzzSection", "count", 0) == -17);
  FUZZ_CHECK(ini.ReadString("Main", "Width", "?") == before);
  FUZZ_CHECK(ini.ToLines().size() <= lines.size() + 3);
  ini.SaveAs(out);
  text::IniFile reread(out);
  FUZZ_CHECK(reread.ReadString("fuzzsection", "FUZZKEY", "") == "a=b;c");
  FUZZ_CHECK(reread.ReadInteger("FuzzSection", "Count", 0) == -17);
  FUZZ_CHECK(reread.ReadString("Main", "Width", "?") == before || secondMark);

  // Typed reads of every key never fail on bad text: they give the default.
  for (const std::string& key : ini.ReadSectionKeys("Main")) {
    (void)ini.ReadFloat("Main", key, 1.5);
    (void)ini.ReadBool("Main", key, true);
  }
  return 0;
}
