/*
 * Reads INI text line by line into a Windows-style view of it. forEachIniLine splits and trims
 * each line, and lineOf sorts it into a section, an entry or neither. parse stores section and key
 * names as lower-cased UTF-16 and keeps values as raw code page 936 bytes. Repeated sections and
 * keys are all kept in file order, so readString's first-match rule decides which one answers.
 */
#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Trimmed.h"

namespace vakdune {

namespace {

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

// `text` is a line with its blanks trimmed, neither empty nor a comment.
IniLine lineOf(std::string_view text, size_t number, std::string_view blanks) {
  IniLine line;
  line.number = number;
  line.text = text;
  if (line.text.front() == '[') {
    const size_t close = line.text.find(']');
    line.kind = IniLine::Kind::Section;
    // With "[Main]" the "]" is at 5, so the name is the four bytes "Main". Without any "]" the
    // name runs to the end of the line, and anything after the "]" is ignored.
    line.name = line.text.substr(1, close == std::string_view::npos ? close : close - 1);
    return line;
  }
  const size_t equals = line.text.find('=');
  if (equals != std::string_view::npos) {
    line.kind = IniLine::Kind::Entry;
    line.name = trimmed(line.text.substr(0, equals), blanks);
    line.value = trimmed(line.text.substr(equals + 1), blanks);
  }
  return line;
}

std::u16string foldedName(std::string_view bytes) {
  // Section names come from lineOf untrimmed, so "[ Main ]" is trimmed here and folds to "main".
  return codepage::toLower(codepage::cp936ToUtf16(trimmed(bytes, kIniBlanks)));
}

// One pair of matching quotes around a value is not part of it, as Windows reads it.
std::string_view unquote(std::string_view value) {
  // Quotes come off after trimming, so blanks inside them stay. A lone quote, or quotes that
  // differ, are kept as part of the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts to the byte limit without leaving half of a double-byte character behind.
std::string_view cutValue(std::string_view value) {
  if (value.size() <= IniFile::kMaxValueBytes) {
    return value;
  }
  size_t end = 0;
  while (end < IniFile::kMaxValueBytes) {
    const auto lead = static_cast<unsigned char>(value[end]);
    // A lead byte from 0x81 to 0xFE starts a two-byte character. If one starts at byte 2046 it
    // would end past 2047, so the cut falls at 2046.
    const size_t width = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
    if (end + width > IniFile::kMaxValueBytes) {
      break;
    }
    end += width;
  }
  return value.substr(0, end);
}

} // namespace

void forEachIniLine(std::string_view text, std::string_view blanks,
                    const std::function<void(const IniLine&)>& visit) {
  size_t number = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = trimmed(withoutLineEnd(text.substr(0, eol)), blanks);
    // A last line without "\n" takes all that is left. A text ending in "\n" leaves nothing, so no
    // extra empty line is counted.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    if (!line.empty() && line.front() != ';' && line.front() != '#') {
      visit(lineOf(line, number, blanks));
    }
  }
}

IniFile IniFile::load(const std::string& path) {
  const std::optional<std::string> bytes = fs::readWholeFile(path);
  return bytes ? parse(*bytes) : IniFile{};
}

IniFile IniFile::parse(std::string_view bytes) {
  IniFile ini;
  forEachIniLine(bytes, kIniBlanks, [&ini](const IniLine& line) {
    if (line.kind == IniLine::Kind::Section) {
      ini.sections_.push_back({foldedName(line.name), {}});
    } else if (line.kind == IniLine::Kind::Entry && !ini.sections_.empty()) {
      ini.sections_.back().entries.push_back(
          {foldedName(line.name), std::string(cutValue(unquote(line.value)))});
    }
  });
  return ini;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const std::u16string wantedSection = codepage::toLower(codepage::utf8ToUtf16(section));
  const std::u16string wantedKey = codepage::toLower(codepage::utf8ToUtf16(key));
  // Only the first section of a name counts, and in it the first key of a name.
  for (const Section& section : sections_) {
    if (section.name != wantedSection) {
      continue;
    }
    for (const Entry& entry : section.entries) {
      if (entry.key == wantedKey) {
        return codepage::cp936ToUtf8(entry.rawValue);
      }
    }
    // A later section of the same name is never consulted, even when this one lacks the key.
    break;
  }
  return std::string(defaultValue);
}

} // namespace vakdune
