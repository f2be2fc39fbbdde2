// The diagnostic log: one line per call, appended to a monthly file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kestrav {

// A local date and time.
struct TDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  static TDateTime Now();
};

// The log folder: $KESTRAV_LOG_ROOT/Log/Client_Logtmp when the variable is
// set, else $HOME/Log/Client_Logtmp.
std::string LogFolder();

// Appends "yyyy-mm-dd hh:mm:ss" CR "信息:" message CR LF, in code page 936,
// to LogFolder()/Log<yyyymm>.txt, creating folders and file as needed; the
// file is opened and closed for the line. 0 written, 1 failed (no message).
std::int32_t WriteLog(const std::string& message, const TDateTime& stamp);

}  // namespace kestrav
