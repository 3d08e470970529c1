#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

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
