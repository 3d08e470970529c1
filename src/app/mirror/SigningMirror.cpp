/*
 * Runs one pass of a signing mirror under the mirror folder's lock. It fetches and checks the
 * vendor's descriptor and downloads each file it names. Each file is checked: a zip by extracting
 * every entry, a package by its code signature against the configured publishers. The descriptor
 * copy then gets a [Signed] section with each file's SHA-256, its size and an expiry, and is
 * signed detached. Everything is written into a new set that MirrorFolder publishes. Any failure
 * before publishing returns early, so the set "current" points to stays as it was.
 */
#include "app/mirror/SigningMirror.h"

#include "app/AppTexts.h"
#include "app/descriptor/DescriptorAuthentication.h"
#include "app/descriptor/SignedSection.h"
#include "app/download/ResumeRecord.h"
#include "app/download/SignedFileCheck.h"
#include "app/install/TestStopPoint.h"
#include "app/job/DescriptorFetch.h"
#include "app/mirror/MirrorFolder.h"
#include "app/mirror/SignedDescriptorCopy.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/JobLock.h"
#include "platform/signature/Authenticode.h"
#include "platform/signature/Digest.h"
#include "zip/ZipArchiver.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace vakdune::app {

namespace {

namespace stdfs = std::filesystem;

// Multiplies the day count; for example, expiresInDays = 7 adds 604800 seconds.
constexpr std::time_t kSecondsPerDay = 86400;
// Where the zip is extracted for its check, in the working folder.
constexpr const char* kCheckFolder = ".vakdune-mirror-check";

// A server folder ("/pub/antivirus/datfiles/4.x/") below a set folder. Its parts are
// names: "." and ".." would reach outside the set.
std::string folderInSet(const std::string& set, std::string_view serverFolder) {
  // For example, set "S" and "/pub/antivirus/datfiles/4.x/" give "S/pub/antivirus/datfiles/4.x".
  // Empty parts from leading, trailing or doubled slashes are skipped, and only parts that are
  // exactly "." or ".." are refused.
  std::string path = set;
  for (size_t start = 0; start < serverFolder.size();) {
    // With no further '/', find gives npos; the min clamps it so the last part runs to the end.
    const size_t end = std::min(serverFolder.find('/', start), serverFolder.size());
    const std::string_view part = serverFolder.substr(start, end - start);
    if (part == "." || part == "..") {
      throw Exception("The server folder \"" + std::string(serverFolder) +
                      "\" cannot be published.");
    }
    if (!part.empty()) {
      path += "/";
      path += part;
    }
    start = end + 1;
  }
  return path;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Closing flushes the stream, so checking it afterwards also catches a failed flush, not only a
  // failed write.
  if (!file) {
    throw Exception("Cannot write \"" + path + "\".");
  }
}

// Moves a checked download into the set; across file systems it is copied.
void placeFile(const std::string& from, const std::string& to) {
  std::error_code error;
  stdfs::rename(from, to, error);
  if (!error) {
    return;
  }
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, error);
  if (error) {
    throw Exception("Cannot copy \"" + from + "\" to \"" + to + "\". " + error.message());
  }
  stdfs::remove(from, error);
}

// Every entry extracted into a scratch folder, which checks its size and CRC-32 as an
// installation would; nothing when all passed.
std::optional<std::string> zipProblem(const std::string& zip) {
  std::error_code ignored;
  // Clears what an earlier check left, so only this zip's entries are extracted and looked at.
  stdfs::remove_all(kCheckFolder, ignored);
  stdfs::create_directories(kCheckFolder, ignored);
  std::optional<std::string> problem;
  {
    zip::TZipArchiver archiver;
    archiver.Name = texts::kArchiverName;
    // Every password request is answered by skipping the entry, so the check never waits for
    // input.
    archiver.OnPassword = [](zip::TZFBaseArchiver&, const std::u16string&, std::string&,
                             bool& skipFile) { skipFile = true; };
    archiver.BaseDir = codepage::utf8ToUtf16(fs::fullPath(kCheckFolder));
    archiver.FileName = codepage::utf8ToUtf16(zip);
    archiver.Options.OverwriteMode = zip::omAlways;
    archiver.FileMasks = {u"*.*"};
    try {
      archiver.OpenForReading(zip::TZFBaseArchiver::kReadSharedMode);
      archiver.ExtractByMasks();
      // A result that is not complete means not every entry was extracted as expected.
      if (!archiver.LastResult().complete()) {
        problem = std::string(texts::kZipEntriesFailed);
      }
    } catch (const std::exception& error) {
      problem = error.what();
    }
    // The archive is released inside the block, before the scratch folder is deleted.
    archiver.ReleaseArchive();
  }
  stdfs::remove_all(kCheckFolder, ignored);
  return problem;
}

} // namespace

SigningMirror::SigningMirror(DownloadView& view, Dialogs& dialogs, Settings settings)
    : view_(view), settings_(std::move(settings)), downloader_(view_, dialogs, settings_) {}

void SigningMirror::requestAbort() {
  abortRequested_ = true;
  downloader_.requestAbort();
}

JobResult SigningMirror::failed(Outcome outcome, const std::string& line) {
  view_.appendStatusLine(line);
  return {outcome, line};
}

JobResult SigningMirror::run(const MirrorRequest& request) {
  // Cleared first, so an abort aimed at an earlier run does not end this one.
  abortRequested_ = false;
  const MirrorFolder folder(request.folder);
  JobLock lock(folder.lockPath());
  // Tries once without waiting. Without waitForAnotherRun, the run ends as AnotherJobRunning;
  // otherwise the caller is told, and a wait that fails counts as Interrupted.
  if (!lock.acquire(JobLock::Wait::No)) {
    if (!request.waitForAnotherRun) {
      return {Outcome::AnotherJobRunning, std::string(texts::kAnotherMirrorRunning)};
    }
    if (request.onWaitingForAnotherRun) {
      request.onWaitingForAnotherRun();
    }
    if (!lock.acquire(JobLock::Wait::Yes)) {
      return {Outcome::Interrupted, std::string(texts::kInterrupted)};
    }
  }
  const std::optional<UpdateInfo> info = fetchCheckedDescriptor(downloader_, settings_, view_);
  if (abortRequested_) {
    return {Outcome::Interrupted, std::string(texts::kInterrupted)};
  }
  // A descriptor refused by the signing rules ends the run as UpdateRefused before it is treated
  // as missing.
  if (info && !info->Refusal.empty()) {
    return {Outcome::UpdateRefused, info->Refusal};
  }
  // A descriptor that names neither file is as unusable as one that was not fetched. The reason
  // carries the descriptor's address and the downloader's failure reason, if any.
  if (!info || (info->ZipName.empty() && info->PackageName.empty())) {
    std::string reason = std::string(texts::kNoDescriptor) + downloader_.descriptorAddress();
    if (const std::string why = downloader_.failureReason(); !why.empty()) {
      reason += ": " + why;
    }
    return {Outcome::DescriptorUnusable, reason};
  }
  std::vector<Fetched> files;
  // The zip comes first, then the package, and files with empty names are skipped. The first
  // failure ends the run with nothing published; Installed here only means the file passed.
  for (const Choice choice : {Choice::Zip, Choice::Package}) {
    if ((choice == Choice::Zip ? info->ZipName : info->PackageName).empty()) {
      continue;
    }
    if (JobResult result = fetchCheckedFile(choice, *info, files);
        result.outcome != Outcome::Installed) {
      return result;
    }
  }
  return publish(request, *info, files);
}

JobResult SigningMirror::fetchCheckedFile(Choice choice, const UpdateInfo& info,
                                          std::vector<Fetched>& files) {
  // A part is continued only while its resume record can vouch for it; a whole file that
  // an earlier run left (its record goes once it is complete) may be the vendor's last
  // set, which must not pass for this one.
  const std::string& name = choice == Choice::Zip ? info.ZipName : info.PackageName;
  // Without a resume record vouching for it, a file already on disk is deleted, so the download
  // starts from scratch.
  if (!LoadResumeRecord(name)) {
    fs::deleteFile(name);
  }
  std::optional<bool> completed;
  try {
    completed = downloader_.downloadUpdateFile(choice, info);
  } catch (const std::exception& error) {
    return {Outcome::DownloadIncomplete, std::string(texts::kNotCompleted) + ": " + error.what()};
  }
  // Either flag counts: the job's own flag and the abort state the downloader recorded.
  if (abortRequested_ || downloader_.State.AbortRequested) {
    return {Outcome::Interrupted, std::string(texts::kInterrupted)};
  }
  // No answer and false both count as incomplete. The downloader's reason is appended when it
  // gives one.
  if (!completed || !*completed) {
    const std::string why = downloader_.failureReason();
    return {Outcome::DownloadIncomplete,
            std::string(texts::kNotCompleted) + (why.empty() ? "" : ": " + why)};
  }
  const std::string& file = downloader_.TargetFile();
  // The vendor's own signed digests, when its descriptor was verified, come first.
  if (std::optional<std::string> line = refusedDownload(file, info, choice)) {
    return failed(Outcome::UpdateRefused, *line);
  }
  // A zip that fails its check gives InstallationFailed and a package gives PackageRefused. The
  // line ends with setAsideText's text for the file.
  if (std::optional<std::string> problem = checkProblem(choice, file)) {
    const bool zip = choice == Choice::Zip;
    const std::string line =
        std::string(zip ? texts::kZipCheckFailed : texts::kPackageCheckFailed) + *problem +
        setAsideText(file);
    return failed(zip ? Outcome::InstallationFailed : Outcome::PackageRefused, line);
  }
  // The digest is taken from the same file that passed the checks; its SHA-256 and size go into
  // [Signed].
  const FileDigest digest = digestOfFile(file);
  files.push_back({choice, file, digest.sha256, digest.size});
  return {Outcome::Installed, {}};
}

std::optional<std::string> SigningMirror::checkProblem(Choice choice,
                                                       const std::string& file) const {
  if (choice == Choice::Zip) {
    return zipProblem(file);
  }
  // The policy trusts only the publishers the settings name.
  TrustPolicy policy;
  policy.trustedPublishers = settings_.trustedPublishers;
  const SignatureVerdict verdict = verifyCodeSignature(file, policy);
  return verdict.trusted ? std::nullopt : std::optional<std::string>(verdict.reason);
}

JobResult SigningMirror::publish(const MirrorRequest& request, const UpdateInfo& info,
                                 const std::vector<Fetched>& files) {
  // Only fetched files fill their values; the others stay empty and are left out of [Signed].
  SignedValues values;
  for (const Fetched& fetched : files) {
    const bool zip = fetched.choice == Choice::Zip;
    (zip ? values.ZipSHA256 : values.PackageSHA256) = fetched.sha256;
    (zip ? values.ZipSize : values.PackageSize) = std::to_string(fetched.size);
  }
  // For example, 30 days puts Expires 2592000 seconds after now, written by UtcTimeText.
  values.Expires = UtcTimeText(std::time(nullptr) +
                               static_cast<std::time_t>(request.expiresInDays) * kSecondsPerDay);
  const std::string descriptor = descriptorWithSignedSection(downloader_.descriptorBytes(), values);
  // The signature covers exactly the bytes written as the descriptor below.
  const std::string signature = signDetached(descriptor, request.identity);

  const MirrorFolder folder(request.folder);
  const std::string set = folder.createSet();
  stopPointForTests("mirror-set-created");
  // Both files go into the folder the descriptor's ZipPath names, and the descriptor into its
  // server path, both inside the new set.
  const std::string filesFolder = folderInSet(set, info.ZipPath);
  const std::string descriptorPath = folderInSet(set, kDescriptorServerPath);
  const std::string descriptorFolder = stdfs::path(descriptorPath).parent_path().string();
  // Without an error_code these calls throw on failure, which ends the run before anything is
  // published.
  stdfs::create_directories(filesFolder);
  stdfs::create_directories(descriptorFolder);
  for (const Fetched& fetched : files) {
    // Each download keeps its own name inside the set's files folder.
    placeFile(fetched.file, filesFolder + "/" + fetched.file);
    stopPointForTests("mirror-file-placed");
  }
  // The descriptor and its signature are both written before the link switch, so a reader never
  // finds one without the other.
  writeFile(descriptorPath, descriptor);
  stopPointForTests("mirror-descriptor-written");
  writeFile(descriptorPath + std::string(kSignatureSuffix), signature);
  stopPointForTests("mirror-signature-written");
  folder.publish(set);
  // Once published, currentSet gives the new set as "sets/<name>" for the status text.
  const std::string published = std::string(texts::kPublishedPrefix) + folder.currentSet() + " (" +
                                CaptionWithVersions("", info) +
                                std::string(texts::kPublishedValidUntil) + values.Expires;
  return {Outcome::Published, published};
}

} // namespace vakdune::app
