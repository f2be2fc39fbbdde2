#include "platform/WriteLog.h"

#include <cerrno>
#include <cstdlib>

#include "platform/FileStream.h"
#include "platform/Formats.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace kestrav {

TDateTime TDateTime::Now() {
  std::time_t t = std::time(nullptr);
  const std::tm tm = LocalTime(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string LogFolder() {
  const char* root = std::getenv("KESTRAV_LOG_ROOT");
  std::string base;
  if (root && *root) base = root;
  else base = DefaultLogBase();
  if (base.back() != '/' && base.back() != '\\') base += '/';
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
  int error = AppendToFile(path, line);
  if (error == ENOENT) {
    if (!ForceDirectories(folder)) return 1;
    error = AppendToFile(path, line);
  }
  return error == 0 ? 0 : 1;
}

}  // namespace kestrav
