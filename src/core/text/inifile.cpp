// Ini files kept as text, so that a program rewriting its own settings never loses what other
// programs or newer versions put into the same file.

#include <sys/stat.h>

#include <cerrno>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf::text {

namespace {

// A header needs both brackets after trimming, so " [a] " counts and "[]" gives a section with an
// empty name.
bool IsSectionHeader(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// Blank means every character is at most ' ', the same rule Trim uses.
bool IsEntryBlank(const std::string& raw) { return Trim(raw).empty(); }

} // namespace

// Goes through Load, so a missing file still leaves the path set and Save creates the file there.
IniFile::IniFile(std::string path) { Load(path); }

void IniFile::Load(const std::string& path) {
  path_ = path;
  struct stat st {};
  // Only ENOENT counts as a missing file; any other stat failure falls through to ReadTextLines,
  // which throws when the file cannot be read.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    LoadFromLines({});
    return;
  }
  LoadFromLines(ReadTextLines(path));
}

void IniFile::LoadFromLines(const std::vector<std::string>& lines) {
  // Element 0 is the headerless part that collects lines before any header, so sections_ always
  // has at least one section.
  std::vector<Section> sections(1);
  for (const std::string& line : lines) {
    const std::string trimmed = Trim(line);
    if (IsSectionHeader(trimmed)) {
      Section s;
      // "[ Main ]" gives the name "Main", while header keeps the line verbatim so ToLines writes
      // it back unchanged.
      s.name = Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
      s.header = line;
      sections.push_back(std::move(s));
      continue;
    }
    Entry e;
    e.raw = line;
    // The value is cut from the untrimmed line and keeps its spaces: "a = 1" gives key "a" and
    // value " 1".
    const size_t eq = line.find('=');
    // Lines starting with ';' or '#' keep an empty key even when they contain '=', as does "=x";
    // they are written back but never matched.
    const bool comment = !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
    if (eq != std::string::npos && !comment) {
      e.key = Trim(std::string_view(line).substr(0, eq));
      if (!e.key.empty()) e.value = line.substr(eq + 1);
    }
    // Every line, blank or comment included, becomes an entry of the latest section, which is what
    // lets ToLines reproduce the file.
    sections.back().entries.push_back(std::move(e));
  }
  sections_ = std::move(sections);
}

std::vector<std::string> IniFile::ToLines() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < sections_.size(); ++i) {
    // Section 0 has no header line, so only later sections emit one.
    if (i > 0) lines.push_back(sections_[i].header);
    for (const Entry& e : sections_[i].entries) lines.push_back(e.raw);
  }
  return lines;
}

void IniFile::Save() const { SaveAs(path_); }

// Always CR LF, whatever line ends the file was read with.
void IniFile::SaveAs(const std::string& path) const { WriteTextLines(path, ToLines(), "\r\n"); }

IniFile::Section* IniFile::FindSection(std::string_view name) {
  // Starts at 1 so section 0 is never found, not even by the name ""; with duplicate headers the
  // first one wins.
  for (size_t i = 1; i < sections_.size(); ++i)
    if (EqualsNoCase(sections_[i].name, name)) return &sections_[i];
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (size_t i = 1; i < sections_.size(); ++i)
    if (EqualsNoCase(sections_[i].name, name)) return &sections_[i];
  return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  for (const Entry& e : s->entries)
    if (!e.key.empty() && EqualsNoCase(e.key, key)) return &e;
  return nullptr;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

bool IniFile::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  const Entry* e = FindEntry(section, key);
  // Returned untrimmed, spaces after '=' included.
  return e != nullptr ? e->value : std::string(def);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const Entry* e = FindEntry(section, key);
  // StrToIntDef trims, then falls back to def for non-integers and values outside 32 bits, so
  // "99999999999" gives def.
  return e != nullptr ? StrToIntDef(e->value, def) : def;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const Entry* e = FindEntry(section, key);
  return e != nullptr ? StrToFloatDef(e->value, def) : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const Entry* e = FindEntry(section, key);
  if (e == nullptr) return def;
  // " TRUE " gives true, "2" gives true, and "yes" gives def.
  const std::string v = Trim(e->value);
  if (EqualsNoCase(v, "true")) return true;
  if (EqualsNoCase(v, "false")) return false;
  int64_t n = 0;
  return TryStrToInt64(v, n) ? n != 0 : def;
}

std::vector<std::string> IniFile::ReadSectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (!e.key.empty()) keys.push_back(e.key);
  return keys;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = FindSection(section);
  if (s == nullptr) {
    Section ns;
    ns.name = std::string(section);
    ns.header = "[" + ns.name + "]";
    sections_.push_back(std::move(ns));
    // Pointer into sections_, used only before anything else is pushed.
    s = &sections_.back();
  }
  for (Entry& e : s->entries) {
    // Only the first match changes; raw is rebuilt from the stored key, so "a = 1" becomes "a=2"
    // and loses its spacing.
    if (!e.key.empty() && EqualsNoCase(e.key, key)) {
      e.value = std::string(value);
      e.raw = e.key + "=" + e.value;
      return;
    }
  }
  // A new key goes after the section's last non-blank line, so that the blank line that
  // separates it from the next section stays where it is.
  Entry e;
  e.key = Trim(key);
  e.value = std::string(value);
  e.raw = e.key + "=" + e.value;
  auto pos = s->entries.end();
  while (pos != s->entries.begin() && IsEntryBlank((pos - 1)->raw)) --pos;
  s->entries.insert(pos, std::move(e));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, IntToStr(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FloatToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  // ReadBool reads 1/0 back through its integer branch.
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
  // Index 0 is never erased; only the first matching section goes, with its header and all of its
  // lines.
  for (size_t i = 1; i < sections_.size(); ++i)
    if (EqualsNoCase(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
    if (!it->key.empty() && EqualsNoCase(it->key, key)) {
      // Return right after erase, because erase invalidates it; later duplicate keys stay.
      s->entries.erase(it);
      return;
    }
}

} // namespace rf::text
