#include "app/download/SetAside.h"

#include "app/download/ResumeRecord.h"
#include "platform/DurableFiles.h"

namespace vakdune::app {

std::string setAsideDownload(const std::string& file) {
  std::string setAside = file + kSetAsideSuffix;
  // A rename replaces an older file of that name in one step.
  durable::renamePath(file, setAside);
  RemoveResumeRecord(file);
  return setAside;
}

} // namespace vakdune::app
