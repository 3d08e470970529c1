#include "platform/ProgramStart.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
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

// This process's environment with the run's variables put in.
std::vector<std::string> environmentFor(const ProgramRun& run) {
  std::map<std::string, std::string, std::less<>> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
      variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  for (const auto& [name, value] : run.environment) {
    variables.insert_or_assign(name, value);
  }
  std::vector<std::string> entries;
  entries.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string entry = name;
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The spawn's attributes and file actions, destroyed on every path.
class SpawnSetup {
public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
    // A group of its own, so the time limit ends the program with every child it started;
    // the signals this process catches or blocks are the defaults there.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
      sigaddset(&defaults, signal);
    }
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF);
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }

  [[nodiscard]] const posix_spawnattr_t* attributes() const { return &attributes_; }
  [[nodiscard]] const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// How long a program ended at its time limit has to tidy up before it is killed.
constexpr auto kGraceAfterTerm = std::chrono::seconds(5);

// The program's wait status once it has ended, or nothing when `limit` passed first.
std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point limit) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      return status;
    }
    if (ended < 0 && errno != EINTR) {
      return 0; // nothing left to wait for
    }
    if (std::chrono::steady_clock::now() >= limit) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Ends the program's group: politely first, then for certain; the leader is reaped.
void endGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  if (!waitUntil(pid, std::chrono::steady_clock::now() + kGraceAfterTerm)) {
    ::kill(-pid, SIGKILL);
    (void)waitUntil(pid, std::chrono::steady_clock::time_point::max());
  }
  // Children that outlived their leader's SIGTERM go too.
  ::kill(-pid, SIGKILL);
}

} // namespace

ProgramEnd runProgram(const ProgramRun& run) {
  ProgramEnd end;
  if (run.words.empty()) {
    end.error = "no program named";
    return end;
  }
  std::vector<std::string> words = run.words;
  std::vector<std::string> environment = environmentFor(run);
  const std::vector<char*> arguments = pointersTo(words);
  const std::vector<char*> variables = pointersTo(environment);
  const SpawnSetup setup;
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, arguments[0], setup.actions(), setup.attributes(),
                                   arguments.data(), variables.data());
  if (error != 0) {
    end.error = std::strerror(error);
    return end;
  }
  const std::optional<int> status =
      waitUntil(pid, std::chrono::steady_clock::now() + run.timeLimit);
  if (!status) {
    endGroup(pid);
    end.how = ProgramEnd::How::TimedOut;
  } else if (WIFSIGNALED(*status)) {
    end.how = ProgramEnd::How::Signalled;
    end.code = WTERMSIG(*status);
  } else {
    end.how = ProgramEnd::How::Exited;
    end.code = WEXITSTATUS(*status);
  }
  return end;
}

// On Windows this is ShellExecute with the "open" verb and a normally shown window.
bool startProgram(const std::string& path) {
  // A bare name would be looked up along PATH, so the program started could differ from
  // the file whose signature was checked; the full path names exactly that file.
  return spawnDetached(fs::fullPath(path));
}

} // namespace vakdune
