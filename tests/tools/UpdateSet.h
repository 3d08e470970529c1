#pragma once

// An update set on a real server for the tests of vakdune-update, and the helpers they
// share.

#include "ToolRun.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/TestCertificates.h"
#include "support/ZipFixtures.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vakdune::test {

namespace stdfs = std::filesystem;

inline constexpr const char* kServerFolder = "pub/antivirus/datfiles/4.x";
inline constexpr const char* kZipName = "dat-5000.zip";
inline constexpr const char* kPackageName = "sdat5000.exe";
inline constexpr const char* kJobFolder = ".vakdune";

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits for a condition that a child process brings about; false when it did not come
// within the generous limit.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1200; ++i) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// How a run of vakdune-update is started: through a wrapper (the words before the tool's
// path: another user, a mount namespace of its own), in which working folder, and which
// program.
struct UpdateLaunch {
  std::vector<std::string> wrapper;
  std::optional<stdfs::path> workFolder;
  std::string tool = "vakdune-update";
};

// A run stopped part-way through the test-only stop points.
inline const UpdateLaunch kWithTestHooks{{}, std::nullopt, kUpdateWithTestHooks};

// The SHA-256 of a file in hex, as the openssl command computes it.
inline std::string sha256Of(const std::string& path) {
  const CommandResult result = runCommand("openssl dgst -sha256 -r " + shellQuote(path));
  return result.output.substr(0, 64);
}

// How a test wants the [Signed] section of a descriptor it signs.
struct SignedSectionChoices {
  std::string expires = "2099-01-01T00:00:00Z";
  std::string leaveOut;  // a key of [Signed] that is not written
  std::string zipSha256; // instead of the zip's
  std::string zipSize;   // instead of the zip's
};

// An update set on a real server — FTP, an HTTPS mirror of the vendor's folder (or of
// another folder) whose certificate is issued by the test CA, or a plain HTTP server —,
// an engine folder, a settings file naming both, and the folders of the user's state, all
// in one temporary folder.
class UpdateSet {
public:
  struct HttpsMirror {
    std::string root; // what /pub/ is served from; empty: the set's server folder
  };
  struct HttpVendor {};

  using Signing = SignedSectionChoices;

  explicit UpdateSet(std::vector<FixtureEntry> entries,
                     const FtpServer::Options& serverOptions = {})
      : entries_(std::move(entries)) {
    writeServerFiles();
    ftp_ = std::make_unique<FtpServer>(server_.path().string(), serverOptions);
    writeSettings("");
  }
  UpdateSet(std::vector<FixtureEntry> entries, const HttpsMirror& mirror)
      : entries_(std::move(entries)) {
    writeServerFiles();
    http_ =
        std::make_unique<NginxServer>(NginxServer::Tls::issuedByTheTestCa(), location(mirror.root));
    scheme_ = "https";
    writeSettings("");
  }
  UpdateSet(std::vector<FixtureEntry> entries, HttpVendor /*tag*/) : entries_(std::move(entries)) {
    writeServerFiles();
    http_ = std::make_unique<NginxServer>("127.0.0.1", std::nullopt, location({}));
    scheme_ = "http";
    writeSettings("");
  }

  void writeDescriptor(const std::string& datVersion, const std::string& engineVersion) const {
    writeFile(serverFile("update.ini"),
              std::string("[zip]\r\nfilename=") + kZipName + "\r\nfilepath=/" + kServerFolder +
                  "/\r\n[SuperDat-IA32]\r\nfilename=" + kPackageName +
                  "\r\nDATVersion=" + datVersion + "\r\nEngineVersion=" + engineVersion + "\r\n");
  }
  // The descriptor with a [Signed] section for the zip and the package on the server.
  void writeSignedDescriptor(const std::string& datVersion, const std::string& engineVersion,
                             const Signing& signing = {}) const {
    writeDescriptor(datVersion, engineVersion);
    const std::pair<std::string, std::string> values[] = {
        {"ZipSHA256",
         signing.zipSha256.empty() ? sha256Of(serverFile(kZipName)) : signing.zipSha256},
        {"ZipSize", signing.zipSize.empty() ? std::to_string(stdfs::file_size(serverFile(kZipName)))
                                            : signing.zipSize},
        {"PackageSHA256", sha256Of(serverFile(kPackageName))},
        {"PackageSize", std::to_string(stdfs::file_size(serverFile(kPackageName)))},
        {"Expires", signing.expires},
    };
    std::string section = "[Signed]\r\n";
    for (const auto& [key, value] : values) {
      if (key != signing.leaveOut) {
        section += key + "=" + value + "\r\n";
      }
    }
    writeFile(serverFile("update.ini"), readFile(serverFile("update.ini")) + section);
  }
  // Signs the descriptor on the server as it stands: update.ini.sig beside it.
  void sign(TestCertificates::Kind kind = TestCertificates::Kind::Signer) const {
    TestCertificates::instance().signDetached(serverFile("update.ini"),
                                              serverFile("update.ini.sig"), kind);
  }
  // Settings that require the descriptor signed by the test signer, whose root is the
  // test CA (TlsCaFile).
  void requireSignatures(const std::string& extraLines = {}) const {
    const TestCertificates& certificates = TestCertificates::instance();
    writeSettings("UpdateSigners=" + certificates.fingerprint(TestCertificates::Kind::Signer) +
                  "\nTlsCaFile=" + certificates.caFile() + "\n" + extraLines);
  }
  void writeSettings(const std::string& extraLines) const {
    home_.write("settings.ini",
                "[General]\nUpdateServerHost=" +
                    (http_ ? http_->authority() : "127.0.0.1:" + std::to_string(ftp_->port())) +
                    "\nEngineFolder=" + engineFolder().string() + "\n" +
                    (http_ ? "UpdateServerScheme=" + scheme_ + "\n" : "") + extraLines);
  }

  using Launch = UpdateLaunch;

  [[nodiscard]] ToolRun update(const std::vector<std::string>& arguments, Environment env = {},
                               bool terminal = false, const Launch& launch = {}) const {
    return startUpdate(arguments, std::move(env), terminal, launch)->finish();
  }
  // The same run, started in the background.
  [[nodiscard]] std::unique_ptr<StartedTool> startUpdate(std::vector<std::string> arguments,
                                                         Environment env = {},
                                                         bool terminal = false,
                                                         const Launch& launch = {}) const {
    arguments.insert(arguments.end(), {"--config", home_.file("settings.ini"), "--work-folder",
                                       launch.workFolder.value_or(workFolder()).string()});
    const auto ours = environment();
    env.insert(env.end(), ours.begin(), ours.end());
    return std::make_unique<StartedTool>(home_, launch.tool, arguments, env, terminal,
                                         launch.wrapper);
  }
  // Names another engine folder in the settings.
  void setEngineFolder(stdfs::path folder) {
    engine_ = std::move(folder);
    writeSettings("");
  }

  [[nodiscard]] Environment environment() const {
    return {{"HOME", home_.path().string()},
            {"XDG_RUNTIME_DIR", home_.file("run")},
            {"XDG_STATE_HOME", home_.file("state")},
            {"XDG_CONFIG_HOME", home_.file("config")}};
  }

  // Whether the engine folder holds exactly the zip's entries (beside the job's own folder).
  [[nodiscard]] bool engineHoldsTheZip() const {
    size_t files = 0;
    for (auto item = stdfs::recursive_directory_iterator(engineFolder());
         item != stdfs::recursive_directory_iterator(); ++item) {
      if (item->path().filename() == kJobFolder) {
        item.disable_recursion_pending();
      } else {
        files += item->is_regular_file() ? 1 : 0;
      }
    }
    if (files != entries_.size()) {
      return false;
    }
    return std::all_of(entries_.begin(), entries_.end(), [this](const FixtureEntry& entry) {
      return stdfs::exists(engineFolder() / entry.name) &&
             readFile(engineFolder() / entry.name) == entry.data;
    });
  }

  // The vendor publishes another zip under the same name, with a later time.
  void replaceZip(std::vector<FixtureEntry> entries) {
    entries_ = std::move(entries);
    const std::string path = serverFile(kZipName);
    const auto before = stdfs::last_write_time(path);
    writeZipFile(path, entries_);
    stdfs::last_write_time(path, before + std::chrono::hours(1));
  }

  [[nodiscard]] std::string serverFile(const std::string& name) const {
    return (server_.path() / kServerFolder / name).string();
  }
  [[nodiscard]] const stdfs::path& engineFolder() const { return engine_; }
  // What the job keeps for the engine folder: its lock, the installed versions, and an
  // installation's staging folder, backup and journal.
  [[nodiscard]] std::string jobFile(const std::string& name) const {
    return (engineFolder() / kJobFolder / name).string();
  }
  // Whether the engine folder holds anything but the job's own folder.
  [[nodiscard]] bool engineHoldsFiles() const {
    std::error_code missing;
    return std::ranges::any_of(
        stdfs::directory_iterator(engineFolder(), missing),
        [](const auto& item) { return item.path().filename() != kJobFolder; });
  }
  [[nodiscard]] stdfs::path workFolder() const { return home_.path() / "work"; }
  [[nodiscard]] std::string lockPath() const { return jobFile("update.lock"); }
  [[nodiscard]] std::string serverLog() const { return readFile(ftp_->logFile()); }
  // What the last installation recorded; empty when nothing was.
  [[nodiscard]] std::string installedState() const {
    const std::string path = jobFile("installed.ini");
    return stdfs::exists(path) ? readFile(path) : std::string();
  }
  [[nodiscard]] const NginxServer* httpServer() const { return http_.get(); }
  // How often the server sent the zip (the server must log its commands).
  [[nodiscard]] size_t zipDownloads() const {
    const std::string log = serverLog();
    const std::string command = std::string("RETR ") + kZipName;
    size_t count = 0;
    for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1)) {
      ++count;
    }
    return count;
  }
  [[nodiscard]] const TempFolder& home() const { return home_; }

private:
  // The zip's time lies two hours back, far enough for its MDTM to prove its version.
  void writeServerFiles() const {
    stdfs::create_directories(server_.path() / kServerFolder);
    writeDescriptor("5000", "4400");
    writeZipFile(serverFile(kZipName), entries_);
    stdfs::last_write_time(serverFile(kZipName),
                           stdfs::last_write_time(serverFile(kZipName)) - std::chrono::hours(2));
    writeFile(serverFile(kPackageName), "MZ the vendor's package");
  }
  [[nodiscard]] std::string location(const std::string& root) const {
    return "    location /pub/ { root " + (root.empty() ? server_.path().string() : root) + "; }\n";
  }

  TempFolder server_{"update-server"};
  TempFolder home_{"update-home"};
  stdfs::path engine_ = home_.path() / "engine";
  std::vector<FixtureEntry> entries_;
  std::unique_ptr<FtpServer> ftp_;
  std::unique_ptr<NginxServer> http_;
  std::string scheme_;
};

inline FixtureEntry entry(const std::string& name, std::string data) {
  FixtureEntry e;
  e.name = name;
  e.data = std::move(data);
  return e;
}

inline FtpServer::Options loggingServer() {
  FtpServer::Options options;
  options.logCommands = true;
  return options;
}

// A server that logs the commands and sends slowly enough for a run to be interrupted.
inline FtpServer::Options slowServer() {
  FtpServer::Options options = loggingServer();
  options.throttle = 400000;
  return options;
}

inline std::vector<FixtureEntry> smallDefinitions() {
  return {entry("avvscan.dat", patternBytes(70000)), entry("avvnames.dat", "names"),
          entry("sub/avvclean.dat", patternBytes(5000, 7))};
}

} // namespace vakdune::test
