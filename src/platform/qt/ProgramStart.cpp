#include "platform/qt/ProgramStart.h"

#include "platform/FileSystem.h"

#include <QProcess>
#include <QString>

namespace vakdune {

// On Windows this is ShellExecute with the "open" verb and a normally shown window.
bool startProgram(const std::string& path) {
  // A bare name would be looked up along PATH, so the program started could differ from
  // the file whose signature was checked; the full path names exactly that file.
  const QString program = QString::fromStdString(fs::fullPath(path));
  return QProcess::startDetached(program, {});
}

} // namespace vakdune
