/*
 * Carries out the system services with Win32 calls, turning paths to wide form and Windows errors
 * to errno values on the way. A folder number here is no system handle but a key into a table of
 * paths guarded by folderLock. OpenFolder checks the folder and records its path, FolderPathOf
 * gives the path back for a number, and CloseFolder forgets it. The folder itself is not kept
 * open, so it can be renamed or removed meanwhile.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/System.h"
#include "platform/Wide_win.h"

namespace kestrav {
namespace {

// The folders OpenFolder holds, by number.
std::mutex folderLock;
std::map<int, std::string> folders;
// Starts at 1 and only grows under the lock, so a closed folder's number is not handed out again
// and finds no path.
int nextFolder = 1;

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
  // Bytes out as they are (no CR before LF), and UTF-8 on the console.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  int count = 0;
  // The strings come in one block, freed by a single LocalFree once Narrow has converted them.
  // Index 0 is the program's name, hence the loop from 1.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

void IgnoreBrokenPipe() {}  // a write to a closed pipe fails with EPIPE here

bool IsDeviceNamespacePath(const std::string& path) { return IsDevicePath(path); }

int OpenFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return -1;
  }
  // The system calls are done before the lock is taken, so it covers only the table.
  std::lock_guard<std::mutex> hold(folderLock);
  folders[nextFolder] = path;
  return nextFolder++;
}

void CloseFolder(int folder) {
  std::lock_guard<std::mutex> hold(folderLock);
  // Erasing a number that is not in the table, such as -1 from a failed open, does nothing.
  folders.erase(folder);
}

// Returns a copy made under the lock, or "" for a number that is not open.
std::string FolderPathOf(int folder) {
  std::lock_guard<std::mutex> hold(folderLock);
  const auto it = folders.find(folder);
  return it == folders.end() ? std::string() : it->second;
}

bool IsReadable(const std::string& path) {
  // Really opens the file, so access rights and other programs' sharing modes both count. A folder
  // gives false, as opening one would need FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // With FILE_APPEND_DATA and no general write access, each write lands at the current end of the
  // file, so no seek is needed.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr)) {
      error = ErrnoOf(GetLastError());
      break;
    }
    // A success that wrote nothing would repeat forever, so it ends as EIO.
    if (put == 0) {
      error = EIO;
      break;
    }
    done += put;
  }
  CloseHandle(h);
  return error;
}

std::string DefaultLogBase() { return "C:\\"; }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  // The result comes first here, the reverse of localtime_r.
  localtime_s(&tm, &t);
  return tm;
}

void PreferHugePages(void*, std::size_t) {}

}  // namespace kestrav
