/*
 * Wraps POSIX calls on string paths: existence tests, folder creation, sizes and whole-file reads,
 * write-permission bits standing in for DOS attributes, and DOS date-times converted to and from
 * Unix seconds in local time. Most queries go through statPath, so an empty path or a failed stat
 * reads as absent. unixTimeOfDos keeps a per-thread cache of the last hour it converted, which
 * both last-write setters share. isRemovable climbs to the nearest existing folder and reads its
 * block device's removable flag from sysfs.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vakdune::fs {

namespace {

// stat follows links, so callers judge a link by its target; an empty path never reaches the
// system.
bool statPath(const std::string& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".", so climbing from an absolute path ends
// at "/".
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A missing file, text not starting with an integer, or 0 all give false.
bool readFlag(const std::string& file) {
  std::ifstream in(file);
  int value = 0;
  return in >> value && value != 0;
}

} // namespace

bool fileExists(const std::string& path) {
  struct stat st {};
  return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st {};
  return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool deleteFile(const std::string& path) {
  // A link to a file passes fileExists and only the link is unlinked; folders and dangling links
  // give false.
  return fileExists(path) && ::unlink(path.c_str()) == 0;
}

bool createDirectory(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  // An existing folder counts as made, but an existing file of that name gives false.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && directoryExists(path));
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

std::string fullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return currentDirectory() + "/" + path;
}

std::string executablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string takes the returned length; failure gives an empty
  // string.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (!statPath(path, st) || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt; // opened but not readable, such as a folder
  }
}

namespace {

// Keeps permission, set-id and sticky bits. Read-only clears all three write bits; otherwise only
// the owner's is added, so 0444 becomes 0644.
mode_t modeWithDosAttributes(mode_t mode, uint32_t attributes) {
  mode &= 07777;
  if ((attributes & kAttrReadOnly) != 0) {
    return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  }
  return mode | S_IWUSR;
}

} // namespace

bool setDosAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (!statPath(path, st)) {
    return false;
  }
  return ::chmod(path.c_str(), modeWithDosAttributes(st.st_mode, attributes)) == 0;
}

bool setDosAttributes(int descriptor, uint32_t attributes) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) {
    return false;
  }
  const mode_t mode = modeWithDosAttributes(st.st_mode, attributes);
  // Skips fchmod when the bits already match.
  return mode == (st.st_mode & 07777) || ::fchmod(descriptor, mode) == 0;
}

bool isReadOnly(const std::string& path) {
  struct stat st {};
  return statPath(path, st) && (st.st_mode & S_IWUSR) == 0;
}

namespace {

// Unpacks years since 1980, month 1 to 12, day, hour, minute and halved seconds: hour 14, minute
// 30, seconds field 15 give 14:30:30. tm_isdst -1 lets mktime pick daylight saving.
std::tm localTimeOfDos(uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  std::tm local{};
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  local.tm_isdst = -1;
  return local;
}

bool sameLocalTime(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

} // namespace

std::optional<int64_t> unixTimeOfDos(uint32_t dosDateTime) {
  std::tm local = localTimeOfDos(dosDateTime);
  // mktime reads the time zone file again on every call, which costs a system call per
  // extracted file. The start of the last hour converted is kept; a time in the same hour
  // is taken from it when the local time it gives back is exactly the one asked for
  // (localtime_r does not read the file again), else mktime decides.
  thread_local uint32_t cachedHour = UINT32_MAX;
  thread_local std::time_t cachedHourStart = 0;
  // Date and hour bits together, so a hit needs the same day and hour.
  const uint32_t hour = dosDateTime >> 11;
  if (hour == cachedHour) {
    // With the hour starting at S, 14:45:10 gives S + 2710; the read-back rejects it when daylight
    // saving shifts inside the hour.
    const std::time_t when = cachedHourStart + std::time_t{local.tm_min} * 60 + local.tm_sec;
    std::tm back{};
    if (::localtime_r(&when, &back) != nullptr && sameLocalTime(back, local)) {
      return static_cast<int64_t>(when);
    }
  }
  const std::tm asked = local;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  // mktime normalises out-of-range fields, such as minute 63, and rewrites local; that moment is
  // returned but does not seed the cache.
  if (sameLocalTime(local, asked)) {
    cachedHour = hour;
    cachedHourStart = when - std::time_t{asked.tm_min} * 60 - asked.tm_sec;
  }
  return static_cast<int64_t>(when);
}

int32_t dosTimeOfUnix(int64_t unixTime) {
  std::tm local{};
  const auto when = static_cast<std::time_t>(unixTime);
  if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    return -1;
  }
  const uint32_t date = (static_cast<uint32_t>(local.tm_year - 80) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                        (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(local.tm_sec / 2);
  // Seconds are halved, so 14:30:31 comes back as 14:30:30.
  return static_cast<int32_t>((date << 16) | time);
}

bool setLastWriteDosTime(const std::string& path, uint32_t dosDateTime) {
  const std::optional<int64_t> when = unixTimeOfDos(dosDateTime);
  if (!when) {
    return false;
  }
  // Access and modification times both get the moment; flags 0 follows a link.
  const struct timespec times[2] = {{*when, 0}, {*when, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool setLastWriteDosTime(int descriptor, uint32_t dosDateTime) {
  const std::optional<int64_t> when = unixTimeOfDos(dosDateTime);
  if (!when) {
    return false;
  }
  const struct timespec times[2] = {{*when, 0}, {*when, 0}};
  return ::futimens(descriptor, times) == 0;
}

int32_t lastWriteDosTime(const std::string& path) {
  struct stat st {};
  if (!statPath(path, st)) {
    return -1;
  }
  return dosTimeOfUnix(st.st_mtim.tv_sec);
}

bool isRemovable(const std::string& path) {
  std::string probe = path.empty() ? currentDirectory() : fullPath(path);
  struct stat st {};
  // "/media/s/new/f" is probed at "/media/s/new", then "/media/s", until stat succeeds; if "/"
  // fails too, false.
  while (!statPath(probe, st)) {
    if (probe == "/") {
      return false;
    }
    probe = parentOf(probe);
  }
  const std::string device =
      "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // A partition has no flag of its own; its disk, one level up, carries it.
  return readFlag(device + "/removable") || readFlag(device + "/../removable");
}

uint64_t availablePhysicalMemory() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    // If either number is unavailable, a fixed 1 GiB is reported.
    return uint64_t{1} << 30;
  }
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

} // namespace vakdune::fs
