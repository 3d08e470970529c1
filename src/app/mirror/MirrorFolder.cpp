/*
 * Keeps the folder a signing mirror publishes into. createSet makes a new folder under "sets",
 * named by the UTC second, and the caller fills it. publish then flushes that set, writes a fresh
 * relative link beside "current" and renames it over "current", and removes every set except the
 * new one and the one "current" left. Failures raise Exception with the path and the system's
 * error text; on Windows publish refuses at once.
 */
#include "app/mirror/MirrorFolder.h"

#include "app/install/TestStopPoint.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/Folder.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vakdune::app {

namespace {

namespace stdfs = std::filesystem;

// The temporary link's name in the root. A leftover from a run cut short between making and
// renaming it is removed before the next link is made.
constexpr const char* kNewLink = ".current.new";

// Fixed-width fields, so set names sort in time order. Two sets made in the same second get the
// same stamp, which createSet resolves with a suffix.
std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32] = {};
  // strftime returns 0 when the text does not fit; the 16 characters of this format fit in 32.
  const size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return {text, length};
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw Exception(what + " \"" + path + "\". " + systemErrorText(error));
}

} // namespace

// create_directories also succeeds when the folders exist already, so a root that is reopened on
// each run is no error.
MirrorFolder::MirrorFolder(std::string root) : root_(std::move(root)) {
  std::error_code error;
  stdfs::create_directories(stdfs::path(root_) / kSetsFolder, error);
  if (error) {
    fail("Cannot create the mirror folder", root_, error.value());
  }
}

std::string MirrorFolder::createSet() const {
  const std::string base = root_ + "/" + kSetsFolder + "/" + utcStamp();
  // create_directory returns false without an error when the path exists, so the loop moves on to
  // "-2", "-3"…; for example, a second set in the same second becomes "…Z-2". Any other failure
  // throws.
  for (int attempt = 1;; ++attempt) {
    std::string path = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    std::error_code error;
    if (stdfs::create_directory(path, error)) {
      return path;
    }
    if (error) {
      fail("Cannot create the set folder", path, error.value());
    }
  }
}

// The link's stored text, relative to the root, such as "sets/<stamp>". A missing link, or an
// entry that is no link, gives an error and so an empty result.
std::string MirrorFolder::currentSet() const {
  std::error_code error;
  const stdfs::path target = stdfs::read_symlink(stdfs::path(root_) / kCurrentLink, error);
  return error ? std::string() : target.string();
}

void MirrorFolder::publish(const std::string& setPath) const {
#ifdef _WIN32
  (void)setPath;
  throw Exception("A signing mirror needs symbolic links that can be switched in one step.");
#else
  // Everything the set holds is on the disk before a reader can find it.
  const std::optional<fs::Folder> set = fs::Folder::open(setPath);
  const std::optional<fs::Folder> root = fs::Folder::open(root_);
  if (!set || !root) {
    fail("Cannot open", set ? root_ : setPath, errno);
  }
  // The set's files are flushed before any link can point at them.
  set->syncFileSystem();
  // Read before the switch, so the set readers may still be fetching from is kept.
  const std::string previous = currentSet();
  // The link text has the same "sets/<name>" form that currentSet returns, so removeSetsBut can
  // compare names as plain strings.
  const std::string target =
      std::string(kSetsFolder) + "/" + stdfs::path(setPath).filename().string();
  const std::string newLink = root_ + "/" + kNewLink;
  // ENOENT only means no stale link is there, which is the usual case.
  if (::unlink(newLink.c_str()) != 0 && errno != ENOENT) {
    fail("Cannot remove", newLink, errno);
  }
  if (::symlink(target.c_str(), newLink.c_str()) != 0) {
    fail("Cannot make the link", newLink, errno);
  }
  // Stop points let tests end the process at this step and check what a crash here leaves.
  stopPointForTests("mirror-link-made");
  // rename replaces the old link in one step: there is no moment without "current".
  if (!root->replace(kNewLink, kCurrentLink)) {
    fail("Cannot switch the link", root_ + "/" + kCurrentLink, errno);
  }
  // Syncing the root makes the rename durable before any older set is deleted.
  root->sync();
  stopPointForTests("mirror-switched");
  removeSetsBut(target, previous);
#endif
}

// Names are compared as "sets/<name>". If the folder cannot be listed, the iterator starts at its
// end and nothing is removed.
void MirrorFolder::removeSetsBut(const std::string& keep, const std::string& alsoKeep) const {
  const stdfs::path sets = stdfs::path(root_) / kSetsFolder;
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator(sets, error)) {
    const std::string name = std::string(kSetsFolder) + "/" + entry.path().filename().string();
    if (name != keep && name != alsoKeep) {
      std::error_code ignored; // a set that stays is removed by the next run
      stdfs::remove_all(entry.path(), ignored);
    }
  }
}

} // namespace vakdune::app
