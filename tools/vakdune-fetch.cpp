// vakdune-fetch [--resume] [--passive | --active] [--ca-file FILE]
//               [--ftp-tls off|required|opportunistic] [--work-folder DIR] ADDRESS [LOCALNAME]
//
// Fetches one file the way the window's Download button does, without a window: status
// texts go to stderr, and on a terminal a progress line shows the label, rate and time
// left. --passive and --active choose the FTP data connection mode for this run (by
// default active mode gives way to passive mode when the server cannot reach us).
// Exit status 0 when the transfer completed, 1 otherwise (the error text on stderr),
// 2 for bad arguments.

#include "CommandLine.h"
#include "TerminalDialogs.h"
#include "TerminalDownloadView.h"
#include "app/download/AddressParsing.h"
#include "app/download/Downloader.h"
#include "platform/ScopeExit.h"
#include "platform/Settings.h"
#include "platform/WorkFolder.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vakdune;

constexpr const char* kUsage =
    "usage: vakdune-fetch [--resume] [--passive | --active] [--ca-file FILE]\n"
    "                     [--ftp-tls off|required|opportunistic] [--work-folder DIR]\n"
    "                     ADDRESS [LOCALNAME]\n"
    "       vakdune-fetch --help | --version\n"
    "--ca-file FILE: trust the root certificates of this PEM file besides the system's.\n"
    "--ftp-tls: FTP over TLS for this run (default off).\n"
    "--work-folder DIR: download into DIR (created when missing), which also holds the log.\n";
constexpr const char* kNotCompleted = "vakdune-fetch: the transfer did not complete\n";

struct Arguments {
  bool resume = false;
  FtpDataMode dataMode = Settings{}.ftpDataMode;
  int modesGiven = 0; // --passive and --active, of which one may be given
  std::optional<std::string> workFolder;
  std::string caFile;
  std::string ftpTls = Settings{}.ftpTls;
  std::string address;
  std::string localName;
};

// Nothing when the tool should run; otherwise the exit status to end with at once.
std::optional<int> parseArguments(int argc, char** argv, Arguments& arguments) {
  tools::CommandLine commandLine("vakdune-fetch", kUsage);
  commandLine.flag("--resume", [&arguments] { arguments.resume = true; });
  for (const auto& [option, mode] :
       {std::pair{"--passive", FtpDataMode::Passive}, std::pair{"--active", FtpDataMode::Active}}) {
    commandLine.flag(option, [&arguments, mode = mode] {
      ++arguments.modesGiven;
      arguments.dataMode = mode;
    });
  }
  commandLine.option("--ca-file", [&arguments](const std::string& file) {
    arguments.caFile = file;
    return true;
  });
  commandLine.option("--ftp-tls", [&arguments](const std::string& value) {
    arguments.ftpTls = value;
    return value == "off" || value == "required" || value == "opportunistic";
  });
  commandLine.workFolderOption(arguments.workFolder);
  if (const auto exitNow = commandLine.parse(argc, argv, 1, 2)) {
    return exitNow;
  }
  if (arguments.modesGiven > 1) {
    return commandLine.refuse("--passive and --active exclude each other");
  }
  const std::vector<std::string>& names = commandLine.positionals();
  arguments.address = names[0];
  arguments.localName = names.size() == 2 ? names[1] : app::FileNameFromAddress(names[0]);
  return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (const auto exitNow = parseArguments(argc, argv, arguments)) {
    return *exitNow;
  }
  tools::TerminalDownloadView view({true, tools::standardErrorIsTerminal()});
  // Questions take their default answer: the tool never waits for a user.
  tools::TerminalDialogs dialogs("vakdune-fetch", tools::TerminalDialogs::Questions::Defaulted);
  bool completed = false;
  try {
    // The last progress line ends before anything else is written, on every path.
    const ScopeExit endProgressLine([&view] { view.clearProgressLine(); });
    enterWorkFolder(arguments.workFolder.value_or(std::string()));
    Settings settings;
    settings.ftpDataMode = arguments.dataMode;
    settings.tlsCaFile = arguments.caFile;
    settings.ftpTls = arguments.ftpTls;
    app::Downloader downloader(view, dialogs, settings);
    completed = downloader.download(arguments.address, arguments.localName, arguments.resume);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  if (!completed) {
    std::cerr << kNotCompleted;
    return 1;
  }
  return 0;
}
