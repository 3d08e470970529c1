#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::app {

struct LocalDateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

using LocalClock = std::function<LocalDateTime()>;

[[nodiscard]] LocalDateTime CurrentLocalTime();

// "YYYY-MM-DD HH:MM:SS", all fields zero-padded, 24-hour clock.
[[nodiscard]] std::string LogTimestamp(const LocalDateTime& time);

// The entry written before each FTP connection. The password is never written: a fixed
// mask stands in for it, whatever its length, so the log tells nothing about it.
[[nodiscard]] std::string ConnectionEntryText(std::string_view user, int port,
                                              std::string_view directory);

// The activity log of the run: time-stamped entries kept in memory, and after every
// entry the whole store written to the log file, which it replaces.
class ActivityLog {
public:
  explicit ActivityLog(std::string filePath, LocalClock clock = CurrentLocalTime);

  // Appends "timestamp -> text" after the last line and writes the file (code page 936,
  // each line ended by CR LF). A file that cannot be written raises.
  void AppendLog(std::string_view text);

  [[nodiscard]] const std::vector<std::string>& lines() const noexcept { return lines_; }
  [[nodiscard]] const std::string& filePath() const noexcept { return filePath_; }
  // The bytes the log file holds after the latest entry.
  [[nodiscard]] std::string fileBytes() const;

private:
  void save() const;

  std::string filePath_;
  LocalClock clock_;
  // The store starts with one empty line, as the log has always begun.
  std::vector<std::string> lines_{std::string()};
};

} // namespace vakdune::app
