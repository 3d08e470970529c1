/*
 * Decides which files and folders the job may use, and raises UntrustedPlace, naming the path and
 * its owner, when one fails. othersMayWrite is the shared test. checkFolderOnPath applies only
 * that test, to folders on a path. checkKept adds refusal of links and of owners other than
 * trusted ones, for what the job keeps. openResolvedFolder resolves a path once, then walks it
 * from the root one name at a time, checking each folder and, when asked, making missing ones.
 */
#include "app/state/PlaceTrust.h"

#include "app/AppTexts.h"
#include "platform/Accounts.h"
#include "platform/FileStream.h"

#include <cerrno>
#include <filesystem>

namespace vakdune::app {

namespace {

namespace stdfs = std::filesystem;

constexpr uint32_t kRoot = 0;
constexpr uint32_t kNewFolderPermissions = 0777;

// The message joins the refusal text, the path, the reason, the owner's description and a closing
// text, in that order.
[[noreturn]] void refuse(const std::string& path, std::string_view reason, uint32_t owner,
                         std::string_view end) {
  throw UntrustedPlace(std::string(texts::kRefusedPlace) + path + std::string(reason) +
                       accounts::describeUser(owner) + std::string(end));
}

} // namespace

bool othersMayWrite(const fs::NameStatus& status) {
  // The sticky bit overrides the write bits: /tmp, mode 1777, counts as not writable by others.
  if (status.kind == fs::NameStatus::Kind::Folder && status.sticky) {
    return false;
  }
  if (status.anyoneMayWrite) {
    return true;
  }
  // Group write counts only for a shared group: mode 0775 passes when the group is the owner's
  // private group and is refused otherwise.
  return status.groupMayWrite && !accounts::isPrivateGroupOf(status.group, status.owner);
}

void PlaceTrust::checkFolderOnPath(const fs::NameStatus& status, const std::string& path) {
  if (othersMayWrite(status)) {
    refuse(path, texts::kRefusedWritable, status.owner, texts::kRefusedWritableEnd);
  }
}

void PlaceTrust::checkKept(const fs::NameStatus& status, const std::string& path) const {
  // A link is refused whoever owns it, before its owner is checked.
  if (status.kind == fs::NameStatus::Kind::Link) {
    refuse(path, texts::kRefusedLink, status.owner, texts::kRefusedLinkEnd);
  }
  if (!trusts(status.owner)) {
    refuse(path, texts::kRefusedOwner, status.owner, texts::kRefusedOwnerEnd);
  }
  checkFolderOnPath(status, path);
}

std::optional<fs::NameStatus> PlaceTrust::checkKeptEntry(const fs::Folder& folder,
                                                         const std::string& name) const {
  std::optional<fs::NameStatus> status = folder.status(name);
  // A missing entry is not checked; the empty result tells the caller it is absent.
  if (status) {
    checkKept(*status, folder.pathOf(name));
  }
  return status;
}

bool PlaceTrust::trusts(uint32_t owner) const {
  return owner == accounts::currentUser() || owner == kRoot || owner == engineOwner_;
}

std::optional<fs::Folder> openResolvedFolder(const std::string& path, MissingFolders missing) {
  std::error_code error;
  // The error_code overloads report failure instead of throwing; weakly_canonical resolves the
  // links in the part of the path that exists.
  stdfs::path resolved = stdfs::absolute(path, error);
  if (!error) {
    resolved = stdfs::weakly_canonical(resolved, error);
  }
  if (error) {
    throw Exception("Cannot find \"" + path + "\". " + error.message());
  }
  std::optional<fs::Folder> folder = fs::Folder::open("/");
  if (!folder) {
    throw Exception("Cannot open \"/\". " + systemErrorText(errno));
  }
  // The root itself must pass the check before anything below it is opened.
  PlaceTrust::checkFolderOnPath(*folder->status("."), folder->path());
  for (const stdfs::path& part : resolved.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) {
      continue; // after a trailing separator
    }
    std::optional<fs::Folder> next = folder->child(name, false);
    if (!next) {
      // errno is saved before other calls can change it; only ENOENT counts as missing, and any
      // other failure raises.
      const int cause = errno;
      if (cause != ENOENT) {
        throw Exception("Cannot open \"" + folder->pathOf(name) + "\". " + systemErrorText(cause));
      }
      if (missing == MissingFolders::Nothing) {
        return std::nullopt;
      }
      next = folder->makeChild(name, kNewFolderPermissions);
    }
    const std::optional<fs::NameStatus> status = next->status(".");
    if (!status) {
      throw Exception("Cannot look at \"" + next->path() + "\". " + systemErrorText(errno));
    }
    // Each folder, found or just made, must pass the check before the walk goes on to its child.
    PlaceTrust::checkFolderOnPath(*status, next->path());
    folder = std::move(next);
  }
  // The last folder opened; for "/" the loop has nothing to walk, and the root is returned.
  return folder;
}

} // namespace vakdune::app
