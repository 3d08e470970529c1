/*
 * Turns a SwitchJournal into line-based text and back. serialize writes a header line, one "key
 * value" line per field with the value escaped, and a closing "end" line. parse accepts only text
 * that starts with the exact header, names a known state and ends with "end" followed by nothing,
 * so a journal cut short while being written reads as nothing. Every folder and file name read
 * back must stay inside the engine folder.
 */
#include "app/install/SwitchJournal.h"

#include "platform/WholeNumber.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vakdune::app {

namespace {

// parse compares the whole first line with this, so a journal carrying any other header is
// refused.
constexpr std::string_view kHeader = "vakdune-install-journal 2";
constexpr std::string_view kEnd = "end";

// serialize and parse both look states up here: a state missing from the table would be written
// without a state line, and parse would then refuse that journal.
constexpr std::array<std::pair<SwitchJournal::State, std::string_view>, 3> kStates{{
    {SwitchJournal::State::Switching, "switching"},
    {SwitchJournal::State::Done, "done"},
    {SwitchJournal::State::RolledBack, "rolled-back"},
}};

// One value per line: the line breaks and backslashes a name may hold are escaped.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash as the last character, or followed by anything but "\\", "n" or "r", makes the
    // whole value unreadable rather than being kept as it is.
    if (++i == text.size()) {
      return std::nullopt;
    }
    switch (text[i]) {
    case '\\': out += '\\'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    default: return std::nullopt;
    }
  }
  return out;
}

// Names inside the engine folder only: a journal is read back after a crash, and a name
// that climbed out of the folder would move files elsewhere.
bool isInsideName(std::string_view name) {
  if (name.empty() || name.front() == '/') {
    return false;
  }
  // The bound is inclusive so that a trailing slash gives an empty last part: "a/" and "a//b" are
  // refused, as is "a/../b".
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// "<inode> <name>"
std::optional<SwitchJournal::File> parseFile(std::string_view value) {
  const size_t space = value.find(' ');
  // A leading space means an empty inode. The name is all that follows the first space, so it may
  // hold spaces: "42 my file.dat" gives inode 42 and name "my file.dat".
  if (space == 0 || space == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<uint64_t> inode = wholeNumber<uint64_t>(value.substr(0, space));
  if (!inode) {
    return std::nullopt;
  }
  SwitchJournal::File file{*inode, std::string(value.substr(space + 1))};
  if (!isInsideName(file.name)) {
    return std::nullopt;
  }
  return file;
}

void addLine(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ' ';
  out += escaped(value);
  out += '\n';
}

} // namespace

std::string SwitchJournal::serialize() const {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [value, name] : kStates) {
    if (value == state) {
      addLine(out, "state", name);
    }
  }
  addLine(out, "dat", datVersion);
  addLine(out, "engine", engineVersion);
  // When the descriptor line is left out, parse leaves descriptorSha256 empty, which gives back
  // the same journal.
  if (!descriptorSha256.empty()) {
    addLine(out, "descriptor", descriptorSha256);
  }
  for (const std::string& folder : newFolders) {
    addLine(out, "folder", folder);
  }
  for (const File& file : files) {
    // Inode and name are joined first and escaped as one value; parse unescapes before splitting
    // at the first space.
    addLine(out, "file", std::to_string(file.inode) + " " + file.name);
  }
  out += kEnd;
  out += '\n';
  return out;
}

std::optional<SwitchJournal> SwitchJournal::parse(std::string_view bytes) {
  SwitchJournal journal;
  bool headerSeen = false;
  bool stateSeen = false;
  while (!bytes.empty()) {
    const size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string_view::npos) {
      return std::nullopt; // a cut-off last line
    }
    const std::string_view line = bytes.substr(0, lineEnd);
    bytes.remove_prefix(lineEnd + 1);
    if (!headerSeen) {
      if (line != kHeader) {
        return std::nullopt;
      }
      headerSeen = true;
      continue;
    }
    if (line == kEnd) {
      // Only the state line is required; missing dat, engine or descriptor lines are read as
      // empty.
      return bytes.empty() && stateSeen ? std::optional(std::move(journal)) : std::nullopt;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view key = line.substr(0, space);
    std::optional<std::string> value = unescaped(line.substr(space + 1));
    if (!value) {
      return std::nullopt;
    }
    if (key == "state") {
      // With several state lines the last one wins; the reset makes an unknown word fail even
      // after a valid state line.
      stateSeen = false;
      for (const auto& [state, name] : kStates) {
        if (name == *value) {
          journal.state = state;
          stateSeen = true;
        }
      }
      if (!stateSeen) {
        return std::nullopt;
      }
    } else if (key == "dat") {
      journal.datVersion = std::move(*value);
    } else if (key == "engine") {
      journal.engineVersion = std::move(*value);
    } else if (key == "descriptor") {
      journal.descriptorSha256 = std::move(*value);
    } else if (key == "folder" && isInsideName(*value)) {
      journal.newFolders.push_back(std::move(*value));
    } else if (key == "file") {
      std::optional<File> file = parseFile(*value);
      if (!file) {
        return std::nullopt;
      }
      journal.files.push_back(std::move(*file));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt; // no end line
}

} // namespace vakdune::app
