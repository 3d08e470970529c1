// The installation of a zip as the window runs it, in a process of its own, for the tests
// that kill it part-way: install_child ZIP ENGINE_FOLDER [FILE_SIZE_LIMIT].
// Runs in the zip's folder; prints every box it shows and the status bar's last text, and
// exits 0 when the zip is gone (installed), 1 otherwise.
#include "app/install/ZipInstaller.h"
#include "platform/FileSystem.h"
#include "testing/ScriptedDialogs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sys/resource.h>

using namespace vakdune;
using namespace vakdune::app;

namespace {

class StatusView final : public DownloadView {
public:
  void appendStatusLine(const std::string& text) override { std::cout << "line: " << text << "\n"; }
  void setProgressMaximum(int64_t) override {}
  void setProgressBusy(bool) override {}
  void setProgressPosition(int64_t) override {}
  void setProgressLabel(const std::string&) override {}
  void setStatusPanel(const std::string& text) override { status = text; }
  void processPendingEvents() override {}
  void setDownloadEnabled(bool) override {}
  std::string status;
};

// A file system that is full: writes past the limit fail with EFBIG instead of ending
// the process.
void limitFileSize(const char* bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlim_t limit = std::strtoull(bytes, nullptr, 10);
  const rlimit value{limit, limit};
  setrlimit(RLIMIT_FSIZE, &value);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: install_child ZIP ENGINE_FOLDER [FILE_SIZE_LIMIT]\n";
    return 2;
  }
  const std::filesystem::path zip = std::filesystem::absolute(argv[1]);
  std::filesystem::current_path(zip.parent_path());
  if (argc > 3) {
    limitFileSize(argv[3]);
  }
  StatusView view;
  ScriptedDialogs dialogs;
  ZipInstaller installer(view, dialogs, argv[2]);
  UpdateInfo info;
  info.ZipName = zip.filename().string();
  info.DatVersionValue = "5000";
  info.EngineVersionValue = "4400";
  (void)installer.install(info.ZipName, info);
  for (const auto& shown : dialogs.shown()) {
    std::cout << "box: " << shown.message.text << "\n";
  }
  std::cout << "status: " << view.status << "\n";
  return fs::fileExists(info.ZipName) ? 1 : 0;
}
