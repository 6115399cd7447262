// Text helpers, key=value lists, text files and ini files.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf::text {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A fresh folder per test, removed afterwards.
class TempDir : public testing::Test {
protected:
  // mkdtemp replaces the XXXXXX in the buffer in place, so it gets the string's writable data. The
  // folder's mode is then set explicitly so that group and others can read it whatever the umask.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "rf_text_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  // Every entry first gets owner permissions back, so remove_all can delete folders a test made
  // read-only. The error_code overloads keep the cleanup from throwing.
  void TearDown() override {
    std::error_code ec;
    for (auto& p : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Writes the bytes exactly as given, so tests control every line ending.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Counts only the top-level entries; tests use it to show that no temporary file is left next to
  // the target.
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

// ---- Text helpers and key=value lists --------------------------------------------------------

TEST(Split, KeepsEmptyItems) {
  // The empty string gives one empty item, and a trailing separator gives a trailing empty item.
  EXPECT_EQ(Split("", ','), Lines{""});
  EXPECT_EQ(Split("a;", ';'), (Lines{"a", ""}));
  EXPECT_EQ(Split("1,,3", ','), (Lines{"1", "", "3"}));
}

TEST(Trim, RemovesControlCharactersButNotUtf8) {
  EXPECT_EQ(Trim("\t 12 \r\n"), "12");
  // Only the surrounding blank is removed; the non-ASCII bytes before it are kept.
  EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");
}

// Names match case-insensitively ("SLOPE" finds "Slope") and the first matching line wins ("1",
// not "2"). The name is everything before the first "=" and is not trimmed, and the value is
// everything after that "=". FindValue tells an empty value (true, v set to "") apart from a
// missing key (false).
TEST(ValueOf, FirstLineWithTheKeyBeforeTheFirstEqualsSignWins) {
  const Lines lines{"no equals sign", "Slope=1", "slope=2", "Key=a=b", " Pad=3", "Empty="};
  EXPECT_EQ(ValueOf(lines, "SLOPE"), "1");
  EXPECT_EQ(ValueOf(lines, "Key"), "a=b");
  EXPECT_EQ(ValueOf(lines, "Key=a"), "");    // the name ends at the first "="
  EXPECT_EQ(ValueOf(lines, "Pad"), "");      // the name is taken verbatim
  EXPECT_EQ(ValueOf(lines, " Pad"), "3");
  EXPECT_EQ(ValueOf(lines, "no equals sign"), "");
  std::string v = "old";
  EXPECT_TRUE(FindValue(lines, "empty", v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(FindValue(lines, "Missing", v));
}

// ---- Reading text files ------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

// Combines the temporary-folder fixture with a table parameter.
class ReadTextLinesCase : public TempDir, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTextLinesCase, SplitsLinesAndDecodes) {
  WriteBytes(Path("in.txt"), GetParam().bytes);
  EXPECT_EQ(ReadTextLines(Path("in.txt")), GetParam().lines);
}

// CRLF, lone LF and lone CR each end a line. In "Mixed", "\r\n" counts as one break, while the
// next LF and the doubled CR each end an empty line. A final line break adds no empty line, but a
// final line without one is kept. Bytes that are not valid UTF-8, including a sequence cut off at
// the end, are converted as the case names say.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadTextLinesCase,
    testing::Values(
        ReadCase{"Empty", "", {}}, ReadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        ReadCase{"Lf", "a\nb", {"a", "b"}}, ReadCase{"LoneCr", "a\rb\r", {"a", "b"}},
        ReadCase{"Mixed", "a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
        ReadCase{"BlankLast", "a\r\n\r\n", {"a", ""}},
        ReadCase{"Utf8Kept", "Gr\xC3\xBC\xC3\x9F" "e\r\n", {"Gr\xC3\xBC\xC3\x9F" "e"}},
        ReadCase{"BomDropped", "\xEF\xBB\xBFx=1\r\n", {"x=1"}},
        ReadCase{"Latin1", "Gr\xFC\xDF" "e \xB0" "C\r\n", {"Gr\xC3\xBC\xC3\x9F" "e \xC2\xB0" "C"}},
        ReadCase{"TruncatedUtf8IsLatin1", "a\xC3", {"a\xC3\x83"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempDir, ReadingAMissingFileNamesTheFile) {
  const std::string p = Path("missing.cfg");
  try {
    ReadTextLines(p);
    FAIL() << "no error";
  } catch (const Error& e) {
    // rfind at position 0 tests that the message starts with the quoted path; the text after the
    // prefix is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + p + "\". ", 0), 0u) << e.what();
  }
  // A path that exists but is a folder must also raise Error.
  EXPECT_THROW(ReadTextFile(dir_.string()), Error); // a folder is not a text file
}

// ---- Atomic writes -----------------------------------------------------------------------------

TEST_F(TempDir, WriteTextLinesEndsEveryLineWithCrLfAndReplacesTheFile) {
  const std::string p = Path("out.txt");
  WriteBytes(p, "old content that is longer than the new one\n");
  // Every line gets the terminator, including the last one, and the default terminator is "\r\n".
  // The old, longer content must be gone completely, with no tail left.
  WriteTextLines(p, {"a=1", "", "b"});
  EXPECT_EQ(ReadBytes(p), "a=1\r\n\r\nb\r\n");
  WriteTextLines(p, {"x"}, "\n");
  EXPECT_EQ(ReadBytes(p), "x\n");
  EXPECT_EQ(EntryCount(), 1u); // no temporary file left behind
}

TEST_F(TempDir, WritingOverAFolderFailsAndKeepsIt) {
  const std::string p = Path("sub");
  fs::create_directory(p);
  WriteBytes(Path("sub/keep.txt"), "keep");
  try {
    WriteTextLines(p, {"x"});
    FAIL() << "no error";
  } catch (const Error& e) {
    // The message starts with "Cannot create file" and the quoted target path.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + p + "\". ", 0), 0u) << e.what();
  }
  EXPECT_EQ(ReadBytes(Path("sub/keep.txt")), "keep");
  // The folder and its file stay untouched, and no temporary file is left beside them.
  EXPECT_EQ(EntryCount(), 1u);
}

// Runs a block as an unprivileged user when the tests run as root, who could write anywhere.
class AsUnprivileged {
public:
  // Only when the effective user is 0 does it switch to user 65534; ok_ turns false if that switch
  // fails.
  AsUnprivileged() : wasRoot_(::geteuid() == 0) {
    if (wasRoot_) ok_ = ::seteuid(65534) == 0;
  }
  // Restores effective user 0 when the scope ends, so later checks and TearDown run with the
  // original rights.
  ~AsUnprivileged() {
    if (wasRoot_) (void)::seteuid(0);
  }
  bool ok() const { return ok_; }

private:
  bool wasRoot_;
  // Stays true when no switch is needed.
  bool ok_ = true;
};

TEST_F(TempDir, WritingIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
  const std::string p = Path("ro/settings.ini");
  fs::create_directory(Path("ro"));
  WriteBytes(p, "[Settings]\r\nPort=COM3\r\n");
  // With every write bit removed, no file can be created inside "ro". As root the bits would be
  // ignored, hence the scoped AsUnprivileged.
  fs::permissions(Path("ro"), fs::perms::owner_write | fs::perms::group_write |
                                  fs::perms::others_write, fs::perm_options::remove);
  {
    AsUnprivileged user;
    ASSERT_TRUE(user.ok());
    EXPECT_THROW(WriteTextLines(p, {"[Settings]", "Port=COM4"}), Error);
  }
  EXPECT_EQ(ReadBytes(p), "[Settings]\r\nPort=COM3\r\n");
  // The folder still holds only the original file.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("ro")), {}), 1);
}

TEST_F(TempDir, AWriteThatRunsOutOfSpaceKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string p = Path("cal.cfg");
  WriteBytes(p, "XTalFreq=25003600\r\n");
  // A file size limit makes write() fail part way, as a full disk would.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The signal has to be ignored, or exceeding the limit would kill the process instead of making
  // write fail.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered; the hard limit is unchanged, so it can be raised back
  // afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(WriteTextFileAtomic(p, std::string(10000, 'x')), Error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadBytes(p), "XTalFreq=25003600\r\n");
  EXPECT_EQ(EntryCount(), 1u);
}

// ---- Ini files ---------------------------------------------------------------------------------

const Lines kIni{"; written by hand", "[Settings]", "Port=COM3", " Baud = 38400", "Flag=true",
                 "odd line", "", "[Other]", "Keep=me", "", "[Measure]", "Count=2"};

// Section and key names match case-insensitively. " Baud = 38400" is found as "Baud", while its
// value keeps the leading space, and ReadInteger still reads 38400. "COM3" is not a number and
// gives the default, and a line without "=" is no key. ReadSectionKeys lists the trimmed keys in
// file order.
TEST(IniFile, ReadsCaseInsensitivelyWithTrimmedKeysAndVerbatimValues) {
  IniFile ini;
  ini.LoadFromLines(kIni);
  EXPECT_EQ(ini.ReadString("settings", "PORT", "x"), "COM3");
  EXPECT_EQ(ini.ReadString("Settings", "Baud", "x"), " 38400");
  EXPECT_EQ(ini.ReadInteger("Settings", "Baud", 0), 38400);
  EXPECT_EQ(ini.ReadInteger("Settings", "Port", -1), -1);
  EXPECT_EQ(ini.ReadString("Settings", "odd line", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nowhere", "Port", "def"), "def");
  EXPECT_TRUE(ini.ReadBool("Settings", "Flag", false));
  EXPECT_FALSE(ini.HasKey("Other", "Port"));
  EXPECT_EQ(ini.ReadSectionKeys("Settings"), (Lines{"Port", "Baud", "Flag"}));
}

struct BoolCase {
  const char* text;
  bool def;
  bool value;
};

class IniReadBool : public testing::TestWithParam<BoolCase> {};

TEST_P(IniReadBool, AcceptsDigitsAndWords) {
  IniFile ini;
  ini.LoadFromLines({"[S]", std::string("B=") + GetParam().text});
  EXPECT_EQ(ini.ReadBool("S", "B", GetParam().def), GetParam().value);
}

// Any nonzero digit reads as true ("2"), and the words match case-insensitively. The "yes" and ""
// rows only show a result equal to the default.
INSTANTIATE_TEST_SUITE_P(Table, IniReadBool,
                         testing::Values(BoolCase{"1", false, true}, BoolCase{"0", true, false},
                                         BoolCase{"True", false, true},
                                         BoolCase{"false", true, false},
                                         BoolCase{"2", false, true}, BoolCase{"yes", true, true},
                                         BoolCase{"", false, false}));

// "Port=COM4" keeps the file's spelling of the key. Level goes after "odd line", the last
// non-blank line of its section. WriteBool writes "0", and WriteFloat uses the FloatToStr form.
// The new section is appended with no blank line before it.
TEST(IniFile, WritingChangesOnlyItsLineAndKeepsEverythingElseInOrder) {
  IniFile ini;
  ini.LoadFromLines(kIni);
  ini.WriteString("SETTINGS", "port", "COM4");  // overwrite in place, original key spelling
  ini.WriteFloat("Settings", "Level", -2.5e-7); // new key: end of its section, before the blank
  ini.WriteBool("Settings", "Flag", false);
  ini.WriteInteger("New", "N", 7);               // new section at the end
  EXPECT_EQ(ini.ToLines(),
            (Lines{"; written by hand", "[Settings]", "Port=COM4", " Baud = 38400", "Flag=0",
                   "odd line", "Level=-2.5E-7", "", "[Other]", "Keep=me", "", "[Measure]",
                   "Count=2", "[New]", "N=7"}));
}

TEST(IniFile, EraseSectionAndDeleteKeyLeaveTheRest) {
  IniFile ini;
  ini.LoadFromLines(kIni);
  // The section goes together with its header and the blank line after it, so only one blank line
  // is left before "[Measure]".
  ini.EraseSection("other");
  ini.DeleteKey("Settings", "baud");
  EXPECT_EQ(ini.ToLines(), (Lines{"; written by hand", "[Settings]", "Port=COM3", "Flag=true",
                                  "odd line", "", "[Measure]", "Count=2"}));
  EXPECT_FALSE(ini.HasSection("Other"));
}

TEST_F(TempDir, IniFileSavesWithCrLfAndReadsItBack) {
  const std::string p = Path("prog.ini");
  WriteBytes(p, "[Settings]\nA=1\n[Other]\nB=x\n");
  IniFile ini(p);
  ini.WriteFloat("Settings", "F", 0.1 + 0.2);
  ini.Save();
  // The LF-only input is saved with CRLF. The sum is written as "0.3", i.e. rounded to 15
  // significant digits.
  EXPECT_EQ(ReadBytes(p), "[Settings]\r\nA=1\r\nF=0.3\r\n[Other]\r\nB=x\r\n");
  // Reading the file back gives exactly the double 0.3, not the unrounded sum.
  EXPECT_EQ(IniFile(p).ReadFloat("settings", "f", 0), 0.3);
}

TEST_F(TempDir, IniFileOfAMissingFileIsEmptyAndCreatesItOnSave) {
  const std::string p = Path("new.ini");
  // A missing file is no error; the object starts empty and Save creates the file.
  IniFile ini(p);
  EXPECT_TRUE(ini.ToLines().empty());
  ini.WriteString("Settings", "Port", "COM1");
  ini.Save();
  EXPECT_EQ(ReadBytes(p), "[Settings]\r\nPort=COM1\r\n");
}

} // namespace
} // namespace rf::text
