/*
 * Converts text between UTF-8 and the UTF-16 of the Windows wide functions, and turns Windows
 * error codes into errno values. Both conversions call the system twice, first to learn the length
 * and then to fill a string of exactly that size, and WidePath builds on the first of them.
 */
#include "platform/Wide_win.h"

#include <windows.h>

#include <cerrno>

namespace kestrav {

std::wstring Widen(const std::string& utf8) {
  // MultiByteToWideChar fails on a zero length, so empty text is answered here.
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The length is passed explicitly, so n counts no terminator; a failed call gives 0 and the
  // result is empty.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* utf16, std::size_t length) {
  if (length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

std::wstring WidePath(const std::string& utf8) {
  std::wstring wide = Widen(utf8);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

int ErrnoOf(unsigned long error) {
  switch (error) {
    // A missing folder and a missing file both become ENOENT, so callers cannot tell them apart.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_NOACCESS:
      return EFAULT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

bool IsDevicePath(const std::string& path) {
  // The prefix alone is four characters and names no device; "\\.\C:" has six and passes.
  return path.size() > 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
         path[2] == '.' && (path[3] == '\\' || path[3] == '/');
}

}  // namespace kestrav
