#pragma once

#include "app/download/DownloadView.h"
#include "app/download/Downloader.h"
#include "app/job/Choice.h"
#include "app/job/Outcome.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/signature/DetachedSignature.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vakdune::app {

struct MirrorRequest {
  std::string folder;       // where the sets are published (MirrorFolder)
  SigningIdentity identity; // what the copies of the descriptor are signed with
  int expiresInDays = 7;    // how long a published set stays valid for the clients
  // Wait for another run on the same folder to end, or end at once with AnotherJobRunning.
  bool waitForAnotherRun = true;
  std::function<void()> onWaitingForAnotherRun;
};

// An organisation's signing mirror: fetches the vendor's update set as the settings say
// (the descriptor held to the signing rules like a client's, the zip and the package it
// names), checks it — every entry of the zip extracts and passes its CRC check, the
// package's code signature verifies (against TrustedPublishers when set) —, writes the
// files' digests and sizes and an expiry into a copy of the descriptor, signs the copy
// and publishes descriptor, signature and files as one new set (MirrorFolder). A file
// that fails its check is set aside and nothing is published.
class SigningMirror {
public:
  SigningMirror(DownloadView& view, Dialogs& dialogs, Settings settings);

  // Published (with the set and its versions), or why nothing was published.
  JobResult run(const MirrorRequest& request);
  // The running transfer stops at its next block; the run then ends as Interrupted.
  void requestAbort();

private:
  struct Fetched {
    Choice choice = Choice::Zip;
    std::string file;
    std::string sha256;
    uint64_t size = 0;
  };
  [[nodiscard]] JobResult fetchCheckedFile(Choice choice, const UpdateInfo& info,
                                           std::vector<Fetched>& files);
  [[nodiscard]] std::optional<std::string> checkProblem(Choice choice,
                                                        const std::string& file) const;
  [[nodiscard]] JobResult publish(const MirrorRequest& request, const UpdateInfo& info,
                                  const std::vector<Fetched>& files);
  [[nodiscard]] JobResult failed(Outcome outcome, const std::string& line);

  DownloadView& view_;
  Settings settings_;
  Downloader downloader_;
  bool abortRequested_ = false;
};

} // namespace vakdune::app
