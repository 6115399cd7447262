#pragma once
// A small JSON writer for the tools' --json records: objects keep the order their fields were
// added, numbers use the file number format ("." always, up to 15 significant digits).

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "text/numtext.h"

namespace rf::cli {

inline std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += c;
      }
    }
  }
  return out + "\"";
}

// A number as JSON: non-finite values become null.
inline std::string JsonNumber(double v) {
  return std::isfinite(v) ? text::FloatToStr(v) : "null";
}

class TJsonObject {
public:
  TJsonObject& Str(std::string_view key, std::string_view v) { return Raw(key, JsonQuote(v)); }
  TJsonObject& Num(std::string_view key, double v) { return Raw(key, JsonNumber(v)); }
  TJsonObject& Bool(std::string_view key, bool v) { return Raw(key, v ? "true" : "false"); }
  TJsonObject& Raw(std::string_view key, std::string_view json) {
    text_ += (text_.empty() ? "" : ", ") + JsonQuote(key) + ": " + std::string(json);
    return *this;
  }
  std::string Text() const { return "{" + text_ + "}"; }

private:
  std::string text_;
};

class TJsonArray {
public:
  TJsonArray& Add(const TJsonObject& o) { return AddRaw(o.Text()); }
  TJsonArray& AddRaw(std::string_view json) {
    text_ += (text_.empty() ? "" : ",\n  ") + std::string(json);
    return *this;
  }
  std::string Text() const { return text_.empty() ? "[]" : "[\n  " + text_ + "\n]"; }

private:
  std::string text_;
};

} // namespace rf::cli
