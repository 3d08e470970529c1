#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// One line of an INI-style text, as every such file the program reads has them (the
// update descriptor, the resume record, the settings file, the installed state).
struct IniLine {
  enum class Kind {
    Section, // a line that starts with "["
    Entry,   // a line that holds "=": a key and its value
    NoEntry, // any other line
  };
  Kind kind = Kind::NoEntry;
  size_t number = 0;      // counted from 1, empty lines and comments included
  std::string_view text;  // the whole line, its blanks trimmed
  std::string_view name;  // Section: from "[" to the first "]" (or to the end without
                          // one), untrimmed; Entry: the key, blanks trimmed
  std::string_view value; // Entry: what follows the first "=", blanks trimmed
};

// The blanks INI files trim around lines, keys and values.
inline constexpr std::string_view kIniBlanks = " \t\r";

// Hands each line of `text` that says something to `visit`, in order. Lines end at "\n";
// a "\r" before it (or at the end of the text) belongs to the line end. `blanks` are
// trimmed around each line, key and value ("" keeps them). Empty lines and comments (a
// first character ";" or "#") are passed over. What a section or key name means, which of
// several matches counts and how a value is decoded is each format's own.
void forEachIniLine(std::string_view text, std::string_view blanks,
                    const std::function<void(const IniLine&)>& visit);

// A Windows INI file read once into memory. Sections and keys match without regard to
// letter case, the first match wins, blanks around names and values are trimmed, a
// value is cut at 2,047 bytes, and the bytes are code page 936, returned as UTF-8.
class IniFile {
public:
  static constexpr size_t kMaxValueBytes = 2047;

  // A missing or unreadable file gives an empty INI file: every value is the default.
  [[nodiscard]] static IniFile load(const std::string& path);
  [[nodiscard]] static IniFile parse(std::string_view bytes);

  [[nodiscard]] std::string readString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue = {}) const;

private:
  struct Entry {
    std::u16string key;   // lower-cased
    std::string rawValue; // code page 936 bytes, trimmed and cut
  };
  struct Section {
    std::u16string name; // lower-cased
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

} // namespace vakdune
