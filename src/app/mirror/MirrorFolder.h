#pragma once

#include <string>

namespace vakdune::app {

// The folder a signing mirror publishes into, which any FTP or web server serves through
// its link "current":
//   DIR/current -> sets/20261215T103000Z        (a relative symbolic link)
//   DIR/sets/20261215T103000Z/pub/antivirus/datfiles/4.x/update.ini, update.ini.sig, …
// Each set is built in a folder of its own that nobody reads yet, flushed, and then put
// in place by switching the link in one rename, so a reader finds either the complete
// previous set or the complete new one. The set that "current" leaves stays until the one
// after it is published, for readers still fetching from it. POSIX only.
class MirrorFolder {
public:
  // Creates the folder and its "sets" when missing; raises Exception when it cannot.
  explicit MirrorFolder(std::string root);

  // A new, empty set folder named by the moment in UTC (with "-2", "-3"… when taken).
  [[nodiscard]] std::string createSet() const;
  // Flushes the set and switches "current" to it; the previous set and the new one stay,
  // every other set (older ones, those of runs that were cut short) is removed.
  void publish(const std::string& setPath) const;
  // The set "current" points to, as a path below the root; empty when there is none.
  [[nodiscard]] std::string currentSet() const;

  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  [[nodiscard]] std::string lockPath() const { return root_ + "/.lock"; }

  static constexpr const char* kCurrentLink = "current";
  static constexpr const char* kSetsFolder = "sets";

private:
  void removeSetsBut(const std::string& keep, const std::string& alsoKeep) const;

  std::string root_;
};

} // namespace vakdune::app
