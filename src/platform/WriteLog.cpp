#include "platform/WriteLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileStream.h"
#include "platform/Formats.h"
#include "platform/Text.h"

namespace kestrav {

TDateTime TDateTime::Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string LogFolder() {
  const char* root = std::getenv("KESTRAV_LOG_ROOT");
  std::string base;
  if (root && *root) base = root;
  else {
    const char* home = std::getenv("HOME");
    base = home && *home ? home : ".";
  }
  if (base.back() != '/') base += '/';
  return base + "Log/Client_Logtmp";
}

std::int32_t WriteLog(const std::string& message, const TDateTime& stamp) {
  const TCalendarDate day{stamp.Year, stamp.Month, stamp.Day};
  const std::string when = FormatDateTime(day, stamp.Hour, stamp.Minute, stamp.Second);
  const std::string month = FormatYearMonth(day);
  const std::string folder = LogFolder();
  const std::string path = folder + "/Log" + month + ".txt";
  std::vector<std::uint8_t> line = Utf8ToAnsi(when + "\r信息:" + message + "\r\n");
  // The folders are created when the file cannot be opened for lack of
  // them (a line is logged for every page a table read decodes, so the
  // usual call costs one open, one write and one close).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    if (!ForceDirectories(folder)) return 1;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (fd < 0) return 1;
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) {
      ::close(fd);
      return 1;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : 1;
}

}  // namespace kestrav
