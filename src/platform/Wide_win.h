// Windows only: UTF-8 texts of the program to and from the UTF-16 of the
// system's wide-character functions, and the errno of a system error.
#pragma once

#include <cstdint>
#include <string>

namespace kestrav {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const wchar_t* utf16, std::size_t length);
std::string Narrow(const std::wstring& utf16);
// The path for the wide file functions: "/" as "\" (the system takes both,
// but device paths such as \\.\C: only with "\").
std::wstring WidePath(const std::string& utf8);
// errno's counterpart of a GetLastError() code (EIO when none fits).
int ErrnoOf(unsigned long error);
// True for \\.\NAME and //./NAME: a device, not a file.
bool IsDevicePath(const std::string& path);

}  // namespace kestrav

namespace kestrav {

// Device identities on Windows, where a volume is known by its serial
// number (below 2^32): a whole disk N is kWholeDiskId + N.
constexpr std::uint64_t kWholeDiskId = std::uint64_t{1} << 40;

// The folder that OpenFolder gave the number `folder` ("" when none).
std::string FolderPathOf(int folder);

}  // namespace kestrav
