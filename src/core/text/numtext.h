#pragma once
// Numbers and text for files, settings and readouts. Nothing here depends on the C or C++
// locale: files always use "." as decimal separator and the same exponent form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rf::text {

// ---- Numbers in files ---------------------------------------------------------------------

// General format with up to 15 significant digits, shortest form, "." as separator.
// Fixed notation unless the decimal exponent is too large or too small; exponents are written
// as "E" + optional "-" + digits without padding: 1E-6, 1.5E20, -2.5E-7, 0.0001, 123.456, 0.
// Scientific form is used when the value is below 1E-4 in magnitude (exponent < -4 in the
// 0.d form is scientific: 0.00001 -> "1E-5") or needs more than 15 integer digits (1E15).
// NaN -> "NAN", infinities -> "INF" / "-INF".
std::string FloatToStr(double v);
std::string IntToStr(int64_t v);

// Parsing accepts any standard form (leading/trailing blanks trimmed, "+"/"-", ".5", "1e-6",
// "1E+06", "INF", "NAN"), always with "." as separator. Failures throw ConvertError with
//   "'<text>' is not a valid floating point value" / "'<text>' is not a valid integer value".
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& out);
double StrToFloatDef(std::string_view s, double def);
// Integers: optional sign, decimal digits, 32-bit range; blanks around are trimmed.
int32_t StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& out);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, int64_t& out);

// "To the nearest integer": halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// NaN and values beyond the int64 range throw rf::ArithmeticError.
int64_t RoundHalfEven(double v);

// ---- Display masks --------------------------------------------------------------------------

// Formats with a picture mask. Supported: "0" digit, "#" optional digit, "." decimal point,
// "," in the integer part = group by three with `thousandsSep` (from the user's locale, passed
// in), literal spaces inside the integer part ("# ### ##0" = groups of three separated by a
// space; no literal is printed to the left of the first digit), and literal text after the
// last placeholder ("#0.0 MHz"). The value's decimal text at 15 significant digits (what
// FloatToStr shows, so 0.05 and 2.675 are the decimals they look like) is rounded half away
// from zero to the mask's decimals; a result that rounds to zero prints without a minus sign.
// Masks in use: "#,##0", "#,##0.0", "#0.0", "#0", "# ### ##0", "#0.0 MHz".
std::string FormatFloat(std::string_view mask, double v, std::string_view thousandsSep = ",");

// printf-like zero-padded groups: ZeroPadGroups(5000000, {3,3,3}) -> "005.000.000",
// ZeroPadGroups(7100, {3,3}) -> "007.100", ZeroPadGroups(1000000, {1,3,3}) -> "1.000.000".
// The value is split into groups of three decimal digits from the right; the first group
// takes what is left (it may have more digits than its width). Negative values get a "-".
std::string ZeroPadGroups(int64_t v, const std::vector<int>& widths);

// ---- Text helpers ---------------------------------------------------------------------------

std::string Trim(std::string_view s);              // blanks and control characters (<= ' ')
std::vector<std::string> Split(std::string_view s, char sep); // "" -> {""}; "a;" -> {"a",""}
bool EqualsNoCase(std::string_view a, std::string_view b);   // ASCII case-insensitive
std::string ToLowerAscii(std::string_view s);

// ---- Key=value line lists ------------------------------------------------------------------

// The value of the first line whose text before the first "=" equals key (case-insensitive);
// "" when no line has the key. Lines without "=" never match.
std::string ValueOf(const std::vector<std::string>& lines, std::string_view key);
// Same, but tells whether the key was present.
bool FindValue(const std::vector<std::string>& lines, std::string_view key, std::string& value);

// ---- Text files ----------------------------------------------------------------------------

// Reads a text file as lines; accepts CR LF, LF and lone CR line ends (a final line end does
// not make an empty last line). Valid UTF-8 is kept (a UTF-8 BOM is dropped); anything else is
// read as Latin-1 and converted to UTF-8. Throws rf::Error
//   "Cannot open file \"<path>\". <reason>" when the file cannot be read.
std::vector<std::string> ReadTextLines(const std::string& path);
std::string ReadTextFile(const std::string& path); // whole file, same decoding, no line split

// Writes lines, each followed by the line end (CR LF by default), atomically: the text goes to
// a temporary file in the same folder, is flushed to disk, then renamed over `path`. On any
// failure the old file is untouched, the temporary file removed, and rf::Error thrown
//   "Cannot create file \"<path>\". <reason>".
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view lineEnd = "\r\n");
void WriteTextFileAtomic(const std::string& path, std::string_view content);

// ---- Ini files -----------------------------------------------------------------------------

// An ini file kept as text: sections and keys stay in the order they were read or first
// written, writing a key changes only that line (or appends it to its section, creating the
// section at the end when needed), other sections and unknown keys survive untouched.
// Section and key names are matched case-insensitively. Saved with CR LF, atomically.
class IniFile {
public:
  IniFile() = default;
  explicit IniFile(std::string path); // loads when the file exists; a missing file is empty

  const std::string& Path() const { return path_; }
  void Load(const std::string& path);  // replaces the content; missing file -> empty
  void LoadFromLines(const std::vector<std::string>& lines);
  std::vector<std::string> ToLines() const;
  void Save() const;                   // to Path(); throws rf::Error on failure
  void SaveAs(const std::string& path) const;

  bool HasKey(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  // "1"/"0" as written; also "true"/"false" and any other integer (non-zero = true).
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  std::vector<std::string> ReadSectionKeys(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteFloat(std::string_view section, std::string_view key, double value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

private:
  struct Entry {
    std::string key;   // trimmed key; empty for comment, blank and other lines kept verbatim
    std::string value; // text after the first "="
    std::string raw;   // the line as read; rewritten when the value is written
  };
  struct Section {
    std::string name;  // sections_[0] holds the lines before the first header (no header)
    std::string header; // header line as read
    std::vector<Entry> entries;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  const Entry* FindEntry(std::string_view section, std::string_view key) const;

  std::string path_;
  std::vector<Section> sections_{Section{}};
};

} // namespace rf::text
