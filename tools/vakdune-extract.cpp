// vakdune-extract: the archive component on the command line.
//   vakdune-extract --list ARCHIVE
// prints one line per entry (index, name, method, packed size, unpacked size, CRC-32,
// external attributes, local header offset, separated by tabs) and a summary line.
//   vakdune-extract [-d BASEDIR] [-m MASK]... [-x MASK]... [-o always|never|if-newer|if-older]
//                   [--keep-corrupted] [-p PASSWORD] [--progress] ARCHIVE
// extracts the entries the masks select ("*.*" without -m) into BASEDIR (the working folder
// without -d). On a terminal the component's dialogs ask there; without one nothing is
// asked: a failed entry is reported and ignored, an entry whose password does not fit is
// reported and skipped.
// --work-folder DIR works in DIR as if started there. --help prints the usage, --version
// the program's version.
// Exit status: 0 done (every selected entry written), 1 some entry failed or was skipped,
// 2 bad arguments or the archive could not be opened.
#include "CommandLine.h"
#include "TerminalDialogs.h"
#include "TerminalProgressLine.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/WorkFolder.h"
#include "zip/ZipArchiver.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using vakdune::zip::TDirItem;
using vakdune::zip::TZipArchiver;

using vakdune::zip::TZFBaseArchiver;
using vakdune::zip::TZFOverwriteMode;

constexpr int kExitOk = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitUsage = vakdune::tools::CommandLine::kExitUsage;
constexpr int kExitOpenFailed = 2;

constexpr std::string_view kUsage =
    "usage: vakdune-extract [--work-folder DIR] --list ARCHIVE\n"
    "       vakdune-extract [--work-folder DIR] [-d BASEDIR] [-m MASK]... [-x MASK]... "
    "[-o always|never|if-newer|if-older] [--keep-corrupted] [-p PASSWORD] [--progress] "
    "ARCHIVE\n"
    "       vakdune-extract --help | --version\n"
    "--work-folder DIR: work in DIR (created when missing); relative names are taken there.\n";
constexpr std::string_view kPasswordSkipped = "%s: the password does not fit; skipped\n";

enum class Command { Extract, List };

// Everything the command line can set. Options that take a value receive it as text.
struct ExtractRequest {
  Command command = Command::Extract;
  std::string archive;
  std::string baseDir;
  std::vector<std::u16string> masks;
  std::vector<std::u16string> exclusions;
  TZFOverwriteMode overwrite = vakdune::zip::omAlways;
  bool keepCorrupted = false;
  std::optional<std::string> password;
  bool progress = false;
  std::optional<std::string> workFolder;
};

std::optional<TZFOverwriteMode> overwriteModeNamed(std::string_view name) {
  using namespace vakdune::zip;
  const std::pair<std::string_view, TZFOverwriteMode> modes[] = {
      {"always", omAlways}, {"never", omNever}, {"if-newer", omIfNewer}, {"if-older", omIfOlder}};
  for (const auto& [text, mode] : modes) {
    if (text == name) {
      return mode;
    }
  }
  return std::nullopt;
}

// The options as rows of the shared command line; a new option is a new row.
void describeOptions(vakdune::tools::CommandLine& commandLine, ExtractRequest& line) {
  commandLine.flag("--list", [&line] { line.command = Command::List; });
  commandLine.option("-d", [&line](const std::string& v) {
    line.baseDir = v;
    return true;
  });
  commandLine.option("-m", [&line](const std::string& v) {
    line.masks.push_back(vakdune::codepage::utf8ToUtf16(v));
    return true;
  });
  commandLine.option("-x", [&line](const std::string& v) {
    line.exclusions.push_back(vakdune::codepage::utf8ToUtf16(v));
    return true;
  });
  commandLine.option("-o", [&line](const std::string& v) {
    const auto mode = overwriteModeNamed(v);
    line.overwrite = mode.value_or(line.overwrite);
    return mode.has_value();
  });
  commandLine.flag("--keep-corrupted", [&line] { line.keepCorrupted = true; });
  commandLine.option("-p", [&line](const std::string& v) {
    line.password = v;
    return true;
  });
  commandLine.flag("--progress", [&line] { line.progress = true; });
  commandLine.workFolderOption(line.workFolder);
}

// The name as the component's events show it: folders separated by backslashes. Control
// characters (a tab or line break inside a stored name) are shown as "?" so that every
// entry stays one line of tab-separated fields.
std::string displayName(const TDirItem& item) {
  std::string name = vakdune::codepage::utf16ToUtf8(item.EntryName);
  for (char& c : name) {
    if (c == '/') {
      c = '\\';
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
    }
  }
  return name;
}

void appendEntryLine(std::string& out, size_t index, const TDirItem& item) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                "\t%u\t%" PRIu64 "\t%" PRIu64 "\t%08x\t%08x\t%" PRIu64 "\n",
                static_cast<unsigned>(item.Header.Method), item.packedSize(), item.unpackedSize(),
                static_cast<unsigned>(item.Header.Crc32),
                static_cast<unsigned>(item.Header.ExternalAttributes), item.localHeaderOffset());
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

bool openArchive(TZipArchiver& archiver, const ExtractRequest& line) {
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

// Without a terminal there is nobody to ask: failures are reported and ignored, an entry
// whose password does not fit is reported and skipped.
void answerWithoutAsking(TZipArchiver& archiver) {
  archiver.OnProcessFileFailure =
      [](TZFBaseArchiver&, const std::u16string&, vakdune::zip::TZFProcessOperation, int32_t,
         int32_t, const std::u16string& message, vakdune::zip::TZFAction& action) {
        std::fprintf(stderr, "%s\n", vakdune::codepage::utf16ToUtf8(message).c_str());
        action = vakdune::zip::fxaIgnore;
      };
  archiver.OnPassword = [](TZFBaseArchiver&, const std::u16string& name, std::string&,
                           bool& skipFile) {
    std::fprintf(stderr, kPasswordSkipped.data(), vakdune::codepage::utf16ToUtf8(name).c_str());
    skipFile = true;
  };
}

// The progress line shows the percentage after its bar; it ends with the extraction.
void showProgress(vakdune::tools::TerminalProgressLine& line, double progress,
                  vakdune::zip::TZFProgressPhase phase) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "%5.1f%%", progress);
  line.draw(progress, percent);
  if (phase == vakdune::zip::ppEnd) {
    line.end();
  }
}

int extractArchive(TZipArchiver& archiver, const ExtractRequest& line) {
  archiver.BaseDir = vakdune::codepage::utf8ToUtf16(line.baseDir);
  archiver.FileMasks = line.masks.empty() ? std::vector<std::u16string>{u"*.*"} : line.masks;
  archiver.ExclusionMasks = line.exclusions;
  archiver.Options.OverwriteMode = line.overwrite;
  archiver.ExtractCorruptedFiles = line.keepCorrupted;
  if (line.password) {
    archiver.Password = *line.password;
  }
  vakdune::tools::TerminalDialogs terminal("vakdune-extract",
                                           vakdune::tools::TerminalDialogs::Questions::Asked);
  if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0) {
    archiver.DialogsForDefaults = &terminal;
  } else {
    answerWithoutAsking(archiver);
  }
  vakdune::tools::TerminalProgressLine progressLine;
  if (line.progress) {
    archiver.OnOverallProgress = [&progressLine](TZFBaseArchiver&, double progress,
                                                 vakdune::zip::TZFProcessOperation,
                                                 vakdune::zip::TZFProgressPhase phase, bool&) {
      showProgress(progressLine, progress, phase);
    };
  }
  try {
    archiver.ExtractByMasks();
  } catch (const vakdune::Exception& e) {
    progressLine.end();
    std::fprintf(stderr, "%s\n", e.what());
    return kExitIncomplete;
  }
  return archiver.LastResult().complete() ? kExitOk : kExitIncomplete;
}

} // namespace

int main(int argc, char** argv) {
  ExtractRequest line;
  vakdune::tools::CommandLine commandLine("vakdune-extract", kUsage);
  describeOptions(commandLine, line);
  if (const auto exitNow = commandLine.parse(argc, argv, 1, 1)) {
    return *exitNow;
  }
  line.archive = commandLine.positionals().front();
  try {
    vakdune::enterWorkFolder(line.workFolder.value_or(std::string()));
  } catch (const vakdune::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitOpenFailed;
  }
  TZipArchiver archiver;
  if (!openArchive(archiver, line)) {
    return kExitOpenFailed;
  }
  switch (line.command) {
  case Command::List: return listArchive(archiver);
  case Command::Extract: return extractArchive(archiver, line);
  }
  return kExitUsage;
}
