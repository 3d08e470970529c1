/*
 * Starts a test program as a child process in its own process group, with output and errors
 * appended to files and stdin read from /dev/null, then waits for it, polls it or stops it. The
 * constructor prepares argv, envp and the file descriptors before fork. wait caches the exit code,
 * so running and stop can call it repeatedly, and the destructor calls stop.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace vakdune::test {

namespace {

// Keeps each inherited entry whose name no change matches and appends every change last: with
// PATH=/bin inherited and {PATH, /x} given, only PATH=/x remains.
std::vector<std::string>
mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool replaced = false;
    for (const auto& change : changes) {
      // Matching the name plus '=' keeps PATHX from being dropped by a change to PATH.
      replaced = replaced || text.starts_with(change.first + "=");
    }
    if (!replaced) {
      entries.push_back(text);
    }
  }
  for (const auto& change : changes) {
    entries.push_back(change.first + "=" + change.second);
  }
  return entries;
}

int openForAppending(const std::string& path) {
  // O_CLOEXEC closes these at execve, but the copies dup2 makes on stdout and stderr do not carry
  // the flag and stay open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  return fd;
}

// The pointers point into the strings' buffers, so texts must outlive them unchanged; the trailing
// nullptr ends the list for execve.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

} // namespace

ChildProcess::ChildProcess(const Options& options) {
  if (options.args.empty()) {
    throw std::invalid_argument("ChildProcess needs a program");
  }
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args = options.args;
  std::vector<std::string> env = mergedEnvironment(options.env);
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);
  // Both in append mode, so that two streams into one file interleave as they are written.
  const std::string output = options.outputFile.empty() ? "/dev/null" : options.outputFile;
  const int outputFd = openForAppending(output);
  const int errorFd = openForAppending(options.errorFile.empty() ? output : options.errorFile);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(errorFd, STDERR_FILENO);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, STDIN_FILENO);
    // Exit code 126 marks a failed chdir and 127 a failed execve, which takes argv[0] as a path
    // with no PATH search.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outputFd);
  ::close(errorFd);
  if (pid_ < 0) {
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  ::setpgid(pid_, pid_); // also from here, so the group exists before any stop()
}

ChildProcess::~ChildProcess() {
  stop();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!exitCode_) {
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
      // A death by signal is reported as 128 plus the signal number, so SIGTERM (15) gives 143.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Any waitpid error other than EINTR is recorded as -1, which stops all further polling.
    if (result < 0 && errno != EINTR) {
      exitCode_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

bool ChildProcess::running() {
  return !wait(std::chrono::milliseconds(0));
}

// Signals the whole group through the negative pid: SIGTERM with 3 seconds to exit, then SIGKILL
// with 5 more.
void ChildProcess::stop() {
  if (pid_ <= 0 || exitCode_) {
    return;
  }
  ::kill(-pid_, SIGTERM);
  if (!wait(std::chrono::seconds(3))) {
    ::kill(-pid_, SIGKILL);
    wait(std::chrono::seconds(5));
  }
}

} // namespace vakdune::test
