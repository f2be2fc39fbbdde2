// The services of the operating system that the layers above use besides
// files: the program's arguments and console, folders held open for
// creating files in them, the log file's appends, and a few hints. Each has
// a POSIX form (System_posix.cpp) and a Windows form (System_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace kestrav {

// The program's arguments after its name, as UTF-8: on POSIX the bytes
// given; on Windows the UTF-16 command line converted once. Also makes the
// standard streams carry bytes unchanged (no line-end translation) and the
// console show UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A write to a reader that went away (a closed pipe) fails with EPIPE
// instead of ending the process.
void IgnoreBrokenPipe();

// True for a path in the system's device namespace (\\.\C:,
// \\.\PhysicalDrive1 on Windows; none on POSIX, where devices are files
// under /dev): taken as given, never made absolute or normal.
bool IsDeviceNamespacePath(const std::string& path);

// A folder held open, to create files in it by name (CreateOutputFile's
// dirFd); -1 with errno set when it cannot be opened. Closed by CloseFolder.
int OpenFolder(const std::string& path);
void CloseFolder(int folder);

// True when the current user may read the file at `path`.
bool IsReadable(const std::string& path);

// Appends `bytes` to the file at `path`, creating it when missing. 0 on
// success, else the errno of the failure (ENOENT: a folder of the path is
// missing).
int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The folder under which the diagnostic log's "Log/Client_Logtmp" lies
// when KESTRAV_LOG_ROOT does not say: the home folder on POSIX, "C:\" on
// Windows. Ends with a separator.
std::string DefaultLogBase();

// The local time of `t`.
std::tm LocalTime(std::time_t t);

// Asks the system to back the aligned 2 MiB stretches of the buffer with
// huge pages where it can; a hint only.
void PreferHugePages(void* data, std::size_t bytes);

}  // namespace kestrav
