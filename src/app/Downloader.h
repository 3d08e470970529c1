#pragma once

#include "app/ActivityLog.h"
#include "app/AddressParsing.h"
#include "app/AppTexts.h"
#include "app/CappedTarget.h"
#include "app/DownloadView.h"
#include "app/Installer.h"
#include "app/ResumeRecord.h"
#include "app/TransferProgress.h"
#include "app/TransferState.h"
#include "app/UpdateDescriptor.h"
#include "net/FtpClient.h"
#include "net/HttpClient.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <string>

namespace vakdune::app {

// A descriptor is a few hundred bytes; one far larger is not read into memory.
inline constexpr uint64_t kDescriptorSizeLimit = uint64_t{1024} * 1024;

// Fetches files over FTP and HTTP into the working folder, with resume, progress, rate,
// time left and abort, and keeps the activity log. One transfer at a time; every call
// blocks until its transfer has ended. The window and the command-line tool drive it
// alike and show what it reports through their DownloadView.
class Downloader {
public:
  // The clock times the rate and the refreshes of the display; tests give a clock of
  // their own to decide which blocks are shown.
  Downloader(DownloadView& view, Dialogs& dialogs, Settings settings,
             std::string logPath = std::string(texts::kLogFileName),
             TransferProgress::Clock clock = SteadyClock::now);
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;
  ~Downloader() = default;

  // Picks the FTP or HTTP download by the address's scheme; an address of neither kind
  // is refused with a message and touches no file. True when the transfer completed.
  bool StartDownload(const std::string& address, const std::string& localName, bool resume);
  bool FtpDownload(const std::string& address, const std::string& localName, bool resume);
  bool HttpDownload(const std::string& address, const std::string& localName, bool resume);

  // The Download button: the zip for exactly "zip文件", the package for any other text;
  // an existing local file is resumed, fetched anew or left alone as the user answers.
  // The installer runs after the download has returned, with the descriptor's values.
  // Errors reach the caller.
  void Button1Click(const std::string& comboText, const UpdateInfo& info);
  // The Abort button: the running transfer stops at its next block.
  void Button2Click() { progress_.RequestAbort(); }

  // Fetches the descriptor into the working folder, reads it and deletes it. A failure
  // other than an unreachable server is shown in a plain box and gives nothing; a
  // cancelled wait gives nothing quietly.
  [[nodiscard]] std::optional<UpdateInfo> FetchUpdateDescriptor();
  // Where the descriptor is fetched from: UpdateServerHost by UpdateServerScheme.
  [[nodiscard]] std::string descriptorAddress() const;

  void setInstaller(Installer* installer) noexcept { installer_ = installer; }
  [[nodiscard]] bool busy() const noexcept { return busy_; }
  [[nodiscard]] const std::string& TargetFile() const noexcept { return targetFile_; }
  [[nodiscard]] const ActivityLog& log() const noexcept { return log_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  // Why the latest FTP connection or login, or the descriptor's fetch, failed; empty when
  // it succeeded.
  [[nodiscard]] const std::string& connectionError() const noexcept { return connectionError_; }

  net::TFtpClient FtpClient1;
  net::THttpClient HttpClient1;
  TransferState State;

private:
  void bindEvents(net::NetComponent& component);
  void abortTransfer();
  [[nodiscard]] std::string askPassword();
  // The connection step: false when it failed, which ends the download quietly.
  bool connectFtp(const FtpAddress& split);
  [[nodiscard]] std::string addressOfChoice(const std::string& comboText,
                                            const UpdateInfo& info) const;
  // Whether to fetch, and with resume, when the local file exists; nothing on Cancel.
  [[nodiscard]] std::optional<bool> resumeChoice(const std::string& localName);
  // The download's local file behind the size limit of the running fetch, if any.
  [[nodiscard]] CappedTarget capped(Stream& file);
  // Reports a transfer that ended with fewer (or more) bytes than announced.
  bool checkLength(uint64_t onDisk, int64_t expected);
  // Whether the part on disk may be continued: not when it is longer than the remote
  // file, or when its record names another size or time than the remote file has now;
  // then the status list says that the file is fetched from the start.
  bool partMayContinue(const std::string& localName, uint64_t onDisk, const ResumeRecord& now);
  // Writes the record before the first byte of the body; a record that cannot be
  // written only costs the check of a later resume, which a status line says.
  void recordMarks(const std::string& localName, const ResumeRecord& marks);
  // The end of a transfer: complete when it has the announced length, and then its record
  // goes.
  bool finishTransfer(const std::string& localName, uint64_t onDisk, int64_t expected);

  DownloadView& view_;
  Dialogs& dialogs_;
  Settings settings_;
  ActivityLog log_;
  TransferProgress progress_;
  Installer* installer_ = nullptr;
  // The most bytes the running fetch may bring (the descriptor's); whether it brought more.
  std::optional<uint64_t> sizeLimit_;
  bool limitExceeded_ = false;
  std::string targetFile_;
  std::string connectionError_;
  bool busy_ = false;
};

} // namespace vakdune::app
