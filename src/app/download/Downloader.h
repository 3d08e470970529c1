#pragma once

#include "app/AppTexts.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "app/download/ActivityLog.h"
#include "app/download/AddressParsing.h"
#include "app/download/CappedTarget.h"
#include "app/download/DownloadView.h"
#include "app/download/ResumeRecord.h"
#include "app/download/TransferProgress.h"
#include "app/download/TransferState.h"
#include "app/job/Choice.h"
#include "net/FtpClient.h"
#include "net/HttpClient.h"
#include "net/WaitCancellation.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vakdune::app {

// A descriptor is a few hundred bytes; one far larger is not read into memory.
inline constexpr uint64_t kDescriptorSizeLimit = uint64_t{1024} * 1024;

// Fetches files over FTP and HTTP into the working folder, with resume, progress, rate,
// time left and abort, and keeps the activity log. One transfer at a time; every call
// blocks until its transfer has ended, and shows what it does through the DownloadView.
// Its network waits answer to its own WaitCancellation: requestAbort() ends the wait in
// progress at once, and while a wait lasts the view handles its events
// (DownloadView::processEventsDuringWait). No transfer grows past its size limit: the size
// its server announced (SIZE, Content-Length, Content-Range), else MaxDownloadSize, and
// never past the caller's limit (setSizeLimit); nor may it arrive more slowly than
// LowSpeedLimit bytes per second over LowSpeedTime seconds.
//
//   Downloader downloader(view, dialogs, settings);
//   std::optional<UpdateInfo> info = downloader.fetchDescriptor();
//   if (info && downloader.downloadUpdateFile(Choice::Zip, *info) == true) {
//     install(downloader.TargetFile());
//   }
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
  // is refused with a message and touches no file. True when the transfer completed;
  // false also when it was aborted (State.AbortRequested) or stopped at its size limit
  // (sizeLimitExceeded, and a status line). An aborted transfer keeps the blocks reported.
  bool download(const std::string& address, const std::string& localName, bool resume);
  bool FtpDownload(const std::string& address, const std::string& localName, bool resume);
  bool HttpDownload(const std::string& address, const std::string& localName, bool resume);

  // Downloads the update form the descriptor names for the choice into a file of the same
  // name (TargetFile); an existing one is resumed, fetched anew or left alone as the user
  // answers. True when the transfer completed; nothing when the user cancelled. Errors
  // reach the caller. What a verified descriptor binds the file to, its size and SHA-256,
  // is SignedFileOf(info, choice): the transfer may bring no more than that size, and the
  // job checks the whole file against both.
  [[nodiscard]] std::optional<bool> downloadUpdateFile(Choice choice, const UpdateInfo& info);
  // The running transfer stops at once: the network wait in progress ends, or, where no
  // wait is in progress, the next block; so does every later wait of that transfer. The
  // next transfer begins without it.
  void requestAbort();
  // The most bytes the following transfers may bring beside what their servers announce
  // (a signed descriptor's size of the file); none: only the servers' sizes and
  // MaxDownloadSize.
  void setSizeLimit(std::optional<uint64_t> limit) noexcept { sizeLimit_ = limit; }
  // Whether the latest transfer was stopped at its size limit.
  [[nodiscard]] bool sizeLimitExceeded() const noexcept { return limitExceeded_; }

  // Fetches the descriptor into the working folder, reads it and deletes it. A failure
  // other than an unreachable server is shown in a plain box and gives nothing; an abort
  // gives nothing quietly.
  [[nodiscard]] std::optional<UpdateInfo> fetchDescriptor();
  // Whether the latest fetchDescriptor brought the whole descriptor; when it did not (no
  // server, a failed or cut transfer, a size limit passed), the descriptor is unreachable
  // rather than unusable.
  [[nodiscard]] bool descriptorFetched() const noexcept { return descriptorFetched_; }
  // Where the descriptor is fetched from: the server (UpdateServerHost, or the mirror
  // setServerHost chose) by UpdateServerScheme.
  [[nodiscard]] std::string descriptorAddress() const;
  // The server the descriptor and the files are fetched from from now on; at first
  // UpdateServerHost as it stands.
  void setServerHost(std::string host) { serverHost_ = std::move(host); }
  [[nodiscard]] const std::string& serverHost() const noexcept { return serverHost_; }
  // The error that ended the latest transfer or connection, or the descriptor's fetch,
  // whether it was shown or kept as a status line; null when none did.
  [[nodiscard]] const std::exception_ptr& lastError() const noexcept { return lastError_; }
  // Whether fetchDescriptor shows its failure in a box (true) or only keeps it
  // (lastError, failureReason), for a caller that may still try another server.
  void setDescriptorFailureBox(bool shown) noexcept { descriptorFailureBox_ = shown; }
  // The exact bytes of the descriptor the latest fetchDescriptor read; empty when it read
  // none.
  [[nodiscard]] const std::string& descriptorBytes() const noexcept { return descriptorBytes_; }

  // The descriptor's detached signature, fetched from beside it (its address + ".sig")
  // into the working folder, read and deleted. Shows no box: a signature that cannot be
  // fetched is one the descriptor does not have.
  struct SignatureFetch {
    enum class State { Fetched, Missing, TooLarge, Cancelled };
    State state = State::Missing;
    std::string bytes; // when fetched
  };
  [[nodiscard]] SignatureFetch fetchDescriptorSignature();

  [[nodiscard]] const std::string& TargetFile() const noexcept { return targetFile_; }
  [[nodiscard]] const ActivityLog& log() const noexcept { return log_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  // Why the latest transfer, or the descriptor's fetch, did not complete, on one line:
  // the error of a failed connection or login, else the last status line.
  [[nodiscard]] std::string failureReason() const;

  net::TFtpClient FtpClient1;
  net::THttpClient HttpClient1;
  TransferState State;

private:
  void bindEvents(net::NetComponent& component);
  // Fetches a small file whole into the working folder under a size limit, reads it and
  // deletes it. Nothing when the transfer did not complete; errors reach the caller, and
  // the file made for the download then stays, as the original design has it.
  [[nodiscard]] std::optional<std::string>
  fetchSmallFile(const std::string& address, const std::string& localName, uint64_t limit);
  // A status line for the list, kept as the last one for failureReason.
  void status(const std::string& text);
  void abortTransfer();
  [[nodiscard]] std::string askPassword();
  // The proxy the address goes through (settings first, then the environment), with the
  // password of ProxyPasswordFile; nothing for a direct connection. Raises EProxyError
  // for a wrong proxy address or a password file others may read.
  [[nodiscard]] std::optional<net::ProxyServer> proxyFor(const net::Url& url) const;
  // The connection step: false when it failed, which ends the download without a box but
  // with the cause as the last status line.
  bool connectFtp(const FtpAddress& split);
  // Removes the file, and its resume record, when it holds nothing. Never raises: it runs
  // while a failure may be leaving the download.
  void removeIfEmpty(const std::string& localName) noexcept;
  [[nodiscard]] std::string addressOfChoice(Choice choice, const UpdateInfo& info) const;
  // Whether to fetch, and with resume, when the local file exists; nothing on Cancel.
  [[nodiscard]] std::optional<bool> resumeChoice(const std::string& localName);
  // The download's local file behind the size limit of a transfer whose size is not
  // announced yet.
  [[nodiscard]] CappedTarget capped(Stream& file) const;
  // The most a transfer may bring once its server has announced a size (none: it did not):
  // that size, else MaxDownloadSize; never more than the caller's limit.
  [[nodiscard]] uint64_t transferLimit(std::optional<uint64_t> announced) const;
  // A transfer stopped in the middle leaves replies on the FTP control connection that
  // nobody will read: it is closed, so that no later command reads them as its own.
  void closeFtpControl();
  // Reports a transfer that ended with fewer (or more) bytes than announced.
  bool checkLength(uint64_t onDisk, int64_t expected);
  // Whether the part's record can vouch that the remote file at `address` is still the
  // one the part came from; when not, the status list says why the file is fetched anew.
  bool partVouchedFor(const std::optional<ResumeRecord>& recorded, const std::string& address);
  // Whether the FTP part on disk may be continued: only when its record vouches for it,
  // names the size and time the remote file has now, and the part is not longer than
  // the file; otherwise the status list says why the file is fetched from the start.
  bool partMayContinue(const std::string& localName, uint64_t onDisk, const ResumeRecord& now);
  // Writes the record, with the moment it is made, before the first byte of the body; a
  // record that cannot be written only costs the check of a later resume, which a status
  // line says.
  void recordMarks(const std::string& localName, ResumeRecord marks);
  // The end of a transfer: complete when it has the announced length, or when nobody
  // announced one (which a status line says), and then its record goes.
  bool finishTransfer(const std::string& localName, uint64_t onDisk, int64_t expected);

  // Where an HTTP download starts: the bytes of the part kept (0: the file is fetched
  // whole), the length the size request stated and the part's record.
  struct HttpResumePoint {
    uint64_t onDisk = 0;
    int64_t expected = -1;
    std::optional<ResumeRecord> recorded;
  };
  [[nodiscard]] HttpResumePoint httpResumePoint(const net::Url& url, const std::string& address,
                                                const std::string& localName, uint64_t onDisk);
  // One GET from the resume point into the target. False, with nothing written, when the
  // server answered a range of another version of the file than the part's.
  bool fetchHttp(const net::Url& url, const std::string& address, const std::string& localName,
                 CappedTarget& target, const HttpResumePoint& from);

  DownloadView& view_;
  Dialogs& dialogs_;
  Settings settings_;
  ActivityLog log_;
  TransferProgress progress_;
  // The caller's limit of the running fetch (the descriptor's); whether a transfer was
  // stopped at its limit.
  std::optional<uint64_t> sizeLimit_;
  bool limitExceeded_ = false;
  bool descriptorFetched_ = false;
  net::WaitCancellation waits_;
  std::string targetFile_;
  std::string descriptorBytes_;
  std::string connectionError_;
  std::string lastStatus_;
  std::string serverHost_;
  std::exception_ptr lastError_;
  bool descriptorFailureBox_ = true;
};

} // namespace vakdune::app
