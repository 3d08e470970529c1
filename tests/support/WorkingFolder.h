#pragma once

#include <filesystem>

namespace vakdune::test {

// Makes a folder the process's working folder, where downloads put their bare-named
// files, for as long as the object lives; the previous one comes back afterwards.
class WorkingFolder {
public:
  explicit WorkingFolder(const std::filesystem::path& folder);
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder();

private:
  std::filesystem::path previous_;
};

} // namespace vakdune::test
