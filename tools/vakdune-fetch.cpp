// vakdune-fetch [--config FILE] [--resume] [--passive | --active] [--ca-file FILE]
//               [--ftp-tls off|required|opportunistic] [--work-folder DIR] ADDRESS [LOCALNAME]
//
// Fetches one file the way the window's Download button does, without a window: status
// texts go to stderr, and on a terminal a progress line shows the label, rate and time
// left. The settings file is read as the window reads it (FtpDataMode, FtpTls, TlsCaFile,
// the time limits, the size and low-speed limits, AnonymousPassword, the proxy settings,
// and the environment's proxy variables); --passive, --active, --ca-file and --ftp-tls
// override their setting for this run.
// Exit status 0 when the transfer completed, 1 otherwise (the error text on stderr),
// 2 for bad arguments or settings.

#include "CommandLine.h"
#include "TerminalDialogs.h"
#include "TerminalDownloadView.h"
#include "ToolSettings.h"
#include "ToolTexts.h"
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

constexpr const char* kTool = "vakdune-fetch";
constexpr const char* kUsage =
    "usage: vakdune-fetch [--config FILE] [--resume] [--passive | --active] [--ca-file FILE]\n"
    "                     [--ftp-tls off|required|opportunistic] [--work-folder DIR]\n"
    "                     ADDRESS [LOCALNAME]\n"
    "       vakdune-fetch --help | --version\n"
    "The settings file (FtpDataMode, FtpTls, TlsCaFile, ConnectTimeout, ReadTimeout,\n"
    "DataConnectTimeout, MaxDownloadSize, LowSpeedLimit, LowSpeedTime, AnonymousPassword,\n"
    "the proxy settings) applies as in the window; an option given overrides its setting\n"
    "for this run. The proxy variables of the environment (http_proxy, https_proxy,\n"
    "ftp_proxy, all_proxy, no_proxy) apply as in curl.\n"
    "--config FILE: read the settings from FILE instead of the user's settings file.\n"
    "--passive, --active: the FTP data connection mode (FtpDataMode).\n"
    "--ca-file FILE: trust the root certificates of this PEM file besides the system's\n"
    "  (TlsCaFile).\n"
    "--ftp-tls: FTP over TLS (FtpTls; default off).\n"
    "--work-folder DIR: download into DIR (created when missing), which also holds the log.\n"
    "Exit status: 0 the transfer completed, 1 it did not, 2 bad arguments or settings.\n";
constexpr const char* kNotCompleted = "vakdune-fetch: the transfer did not complete\n";
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSettings = 2;

// What the command line asks for; an option not given leaves its setting as the file has it.
struct Arguments {
  std::optional<std::string> config;
  bool resume = false;
  std::optional<FtpDataMode> dataMode;
  int modesGiven = 0; // --passive and --active, of which one may be given
  std::optional<std::string> workFolder;
  std::optional<std::string> caFile;
  std::optional<FtpTls> ftpTls;
  std::string address;
  std::string localName;
};

// Nothing when the tool should run; otherwise the exit status to end with at once.
std::optional<int> parseArguments(int argc, char** argv, Arguments& arguments) {
  tools::CommandLine commandLine(kTool, kUsage);
  commandLine.option("--config", [&arguments](const std::string& file) {
    arguments.config = file;
    return !file.empty();
  });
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
    arguments.ftpTls = choiceNamed(kFtpTlsNames, value);
    return arguments.ftpTls.has_value();
  });
  commandLine.workFolderOption(arguments.workFolder);
  if (const auto exitNow = commandLine.parse(argc, argv, 1, 2)) {
    return exitNow;
  }
  if (arguments.modesGiven > 1) {
    return commandLine.refuse(tools::texts::kPassiveExcludesActive);
  }
  const std::vector<std::string>& names = commandLine.positionals();
  arguments.address = names[0];
  arguments.localName = names.size() == 2 ? names[1] : app::FileNameFromAddress(names[0]);
  return std::nullopt;
}

// The file's settings with the options given laid over them.
Settings withOptions(Settings settings, const Arguments& arguments) {
  settings.ftpDataMode = arguments.dataMode.value_or(settings.ftpDataMode);
  settings.tlsCaFile = arguments.caFile.value_or(settings.tlsCaFile);
  settings.ftpTls = arguments.ftpTls.value_or(settings.ftpTls);
  return settings;
}

} // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (const auto exitNow = parseArguments(argc, argv, arguments)) {
    return *exitNow;
  }
  // Read before the work folder is entered, so that a relative --config names a file
  // where the tool was started.
  const std::optional<tools::ToolSettings> read = tools::readToolSettings(kTool, arguments.config);
  if (!read) {
    return kExitSettings;
  }
  tools::TerminalDownloadView view({true, tools::standardErrorIsTerminal()});
  // Questions take their default answer: the tool never waits for a user.
  tools::TerminalDialogs dialogs(kTool, tools::TerminalDialogs::Questions::Defaulted);
  bool completed = false;
  try {
    // The last progress line ends before anything else is written, on every path.
    const ScopeExit endProgressLine([&view] { view.clearProgressLine(); });
    enterWorkFolder(arguments.workFolder.value_or(std::string()));
    app::Downloader downloader(view, dialogs, withOptions(read->settings, arguments));
    completed = downloader.download(arguments.address, arguments.localName, arguments.resume);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return kExitFailed;
  }
  if (!completed) {
    std::cerr << kNotCompleted;
    return kExitFailed;
  }
  return kExitDone;
}
