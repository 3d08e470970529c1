#pragma once

#include "platform/Folder.h"

#include <optional>
#include <string>

namespace vakdune {

// The lock that lets one update job run at a time across processes: the window's download
// with its installation and the command-line updater take the same lock file, held with
// flock for as long as the job runs. The lock goes with the process, so a job that dies
// leaves it free. The file is opened for reading only (any opener may lock it), so that
// users who share an engine folder share its lock whoever made the file.
class JobLock {
public:
  enum class Wait { Yes, No };

  // Opens (creating it and its folder when missing) the lock file; raises an Exception
  // when that fails.
  explicit JobLock(std::string path);
  // Opens (creating it when missing) the lock file `name` of an open folder, never
  // through a link; raises an Exception when that fails.
  JobLock(const fs::Folder& folder, const std::string& name);
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  ~JobLock();

  // Takes the lock. Without waiting, false when another holds it. A wait ends early,
  // with false, when a signal arrives whose handler was installed without restart.
  bool acquire(Wait wait);
  void release();
  [[nodiscard]] bool held() const noexcept { return held_; }

  // Whether another open of the lock file holds the lock at this moment (the probe takes
  // and drops it at once when it is free).
  [[nodiscard]] static bool heldElsewhere(const std::string& path);
  [[nodiscard]] static bool heldElsewhere(const fs::Folder& folder, const std::string& name);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

} // namespace vakdune
