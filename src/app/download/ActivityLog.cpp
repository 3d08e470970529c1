/*
 * Keeps the run's activity log. Each entry gets a local time stamp and an arrow and joins the
 * in-memory lines, and the whole store is then rewritten to the file in code page 936. The clock
 * is passed in, CurrentLocalTime by default.
 */
#include "app/download/ActivityLog.h"

#include "app/AppTexts.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"

#include <cstdio>
#include <ctime>

namespace vakdune::app {

LocalDateTime CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // localtime_s and localtime_r fill the caller's tm rather than a shared buffer. The tm fields
  // count years from 1900 and months from 0, hence the offsets below.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string LogTimestamp(const LocalDateTime& time) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year,
                              time.month, time.day, time.hour, time.minute, time.second);
  // A negative or truncated snprintf result gives an empty text.
  return {text, n > 0 && static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : 0};
}

std::string ConnectionEntryText(std::string_view user, int port, std::string_view directory) {
  std::string text(texts::kLogUser);
  text += user;
  text += texts::kLogPassword;
  text += texts::kLogPasswordMask;
  text += texts::kLogPort;
  text += std::to_string(port);
  text += texts::kLogDirectory;
  text += directory;
  return text;
}

ActivityLog::ActivityLog(std::string filePath, LocalClock clock)
    : filePath_(std::move(filePath)), clock_(std::move(clock)) {}

void ActivityLog::AppendLog(std::string_view text) {
  std::string entry = LogTimestamp(clock_());
  entry += texts::kLogArrow;
  entry += text;
  lines_.push_back(std::move(entry));
  save();
}

std::string ActivityLog::fileBytes() const {
  std::string utf8;
  for (const std::string& line : lines_) {
    utf8 += line;
    // The store's first line is empty, so the file starts with a bare CR LF.
    utf8 += "\r\n";
  }
  return codepage::utf8ToCp936(utf8);
}

void ActivityLog::save() const {
  FileStream file(filePath_, FileStream::Mode::Create, FileAccess::Write, FileShare::None);
  file.writeAll(asBytes(fileBytes()));
}

} // namespace vakdune::app
