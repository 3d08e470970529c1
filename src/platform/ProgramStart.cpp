#include "platform/ProgramStart.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vakdune {

namespace {

// Started through an intermediate process that ends at once, so the program is nobody's
// child here (no zombie in a long-running window) and runs in a session of its own,
// out of reach of the terminal and of signals aimed at the starting process. A pipe
// closed on exec tells whether the program really started.
bool spawnDetached(const std::string& program) {
  // Prepared before the fork: a child of a threaded process must not allocate.
  std::string argument0 = program;
  char* arguments[] = {argument0.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    if (::fork() == 0) {
      ::execv(arguments[0], arguments);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int error = 0;
  bool started = false;
  if (middle > 0) {
    int status = 0;
    ::waitpid(middle, &status, 0);
    ssize_t got = -1;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    started = got == 0; // the pipe closed on exec without a word
  }
  ::close(report[0]);
  return started;
}

} // namespace

// On Windows this is ShellExecute with the "open" verb and a normally shown window.
bool startProgram(const std::string& path) {
  // A bare name would be looked up along PATH, so the program started could differ from
  // the file whose signature was checked; the full path names exactly that file.
  return spawnDetached(fs::fullPath(path));
}

} // namespace vakdune
