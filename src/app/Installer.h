#pragma once

#include "app/UpdateDescriptor.h"

#include <string>

namespace vakdune::app {

// What runs after a download the user asked for, once the download has closed its local
// file: the installation of the package or the zip that the descriptor read at start-up
// names. `completed` is true only when the transfer ran to its end (no abort, no error,
// all announced bytes on disk); an installer acts only then, and otherwise only tidies
// its display.
class Installer {
public:
  Installer() = default;
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  virtual ~Installer() = default;

  virtual void afterDownload(const std::string& localName, bool completed,
                             const UpdateInfo& info) = 0;
};

} // namespace vakdune::app
