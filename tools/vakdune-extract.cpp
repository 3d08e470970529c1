// vakdune-extract: the archive component on the command line.
//   vakdune-extract --list ARCHIVE
// prints one line per entry (index, name, method, packed size, unpacked size, CRC-32,
// external attributes, local header offset, separated by tabs) and a summary line.
// Exit status: 0 done, 1 bad arguments, 2 the archive could not be opened.
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "zip/ZipArchiver.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vakdune::zip::TDirItem;
using vakdune::zip::TZipArchiver;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitOpenFailed = 2;

constexpr std::string_view kUsage = "usage: vakdune-extract --list ARCHIVE\n";

enum class Command { None, List };

// Everything the command line can set. Options that take a value receive it as text.
struct CommandLine {
  Command command = Command::None;
  std::string archive;
};

struct OptionSpec {
  std::string_view name;
  bool takesValue;
  std::function<void(CommandLine&, const std::string&)> apply;
};

// One row per option; a new option is a new row.
const std::vector<OptionSpec>& optionTable() {
  static const std::vector<OptionSpec> table = {
      {"--list", false, [](CommandLine& c, const std::string&) { c.command = Command::List; }},
  };
  return table;
}

// Options anywhere, the archive as the one positional argument; nothing on any error.
std::optional<CommandLine> parseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool haveArchive = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& candidate : optionTable()) {
      if (candidate.name == argument) {
        spec = &candidate;
      }
    }
    if (spec == nullptr) {
      if (haveArchive || (argument.size() > 1 && argument[0] == '-')) {
        return std::nullopt;
      }
      line.archive = argument;
      haveArchive = true;
      continue;
    }
    std::string value;
    if (spec->takesValue) {
      if (i + 1 >= argc) {
        return std::nullopt;
      }
      value = argv[++i];
    }
    spec->apply(line, value);
  }
  if (line.command == Command::None || !haveArchive) {
    return std::nullopt;
  }
  return line;
}

// The name as the component's events show it: folders separated by backslashes.
std::string displayName(const TDirItem& item) {
  std::string name = vakdune::codepage::utf16ToUtf8(item.EntryName);
  for (char& c : name) {
    if (c == '/') {
      c = '\\';
    }
  }
  return name;
}

void appendEntryLine(std::string& out, size_t index, const TDirItem& item) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                "\t%u\t%" PRIu64 "\t%" PRIu64 "\t%08x\t%08x\t%" PRIu64 "\n",
                static_cast<unsigned>(item.method()), item.packedSize(), item.unpackedSize(),
                static_cast<unsigned>(item.crc32()),
                static_cast<unsigned>(item.externalAttributes()), item.localHeaderOffset());
  out += std::to_string(index);
  out += '\t';
  out += displayName(item);
  out += numbers;
}

int listArchive(TZipArchiver& archiver) {
  std::string out;
  const size_t count = archiver.EntryCount();
  for (size_t i = 0; i < count; ++i) {
    appendEntryLine(out, i, archiver.Entry(static_cast<int64_t>(i)));
    if (out.size() > (1U << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  char summary[160];
  std::snprintf(summary, sizeof summary,
                "entries=%zu prefix=%" PRIu64 " directory-start=%" PRIu64 " rebuilt=%s\n", count,
                archiver.PrefixSize(), archiver.DirectoryStart(),
                archiver.WasRebuilt() ? "yes" : "no");
  out += summary;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitOpenFailed;
}

bool openArchive(TZipArchiver& archiver, const CommandLine& line) {
  archiver.Name = "Archiver";
  archiver.FileName = vakdune::codepage::utf8ToUtf16(line.archive);
  try {
    archiver.OpenForReading(TZipArchiver::kReadSharedMode);
    return true;
  } catch (const vakdune::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
}

} // namespace

int main(int argc, char** argv) {
  const auto line = parseCommandLine(argc, argv);
  if (!line) {
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
  }
  TZipArchiver archiver;
  if (!openArchive(archiver, *line)) {
    return kExitOpenFailed;
  }
  switch (line->command) {
  case Command::List: return listArchive(archiver);
  case Command::None: break;
  }
  return kExitUsage;
}
