// The drives on Windows: the lettered volumes (\\.\C:), the whole disks
// (\\.\PhysicalDriveN), and which disk holds a volume.
#include <windows.h>
#include <winioctl.h>

#include "platform/Wide_win.h"
#include "volume/Drives.h"

namespace kestrav {
namespace {

// The disk number of the volume or disk open as `h`; -1 when unknown.
long DiskNumberOf(const std::wstring& device) {
  HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  const bool ok = DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got,
                                  nullptr) != 0;
  CloseHandle(h);
  return ok ? static_cast<long>(number.DeviceNumber) : -1;
}

}  // namespace

bool ListBlockDevices(std::vector<std::string>& drives) {
  const DWORD letters = GetLogicalDrives();
  if (letters == 0) return false;
  for (int i = 0; i < 26; ++i) {
    if (!(letters & (1u << i))) continue;
    const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    const UINT type = GetDriveTypeW(Widen(root).c_str());
    // Fixed and removable drives hold lost files; network, optical and
    // memory drives do not.
    if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) drives.push_back("\\\\.\\" + root.substr(0, 2));
  }
  return true;
}

std::string WholeDiskPath(int disk) {
  if (disk < 0) return "";
  const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
  HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  CloseHandle(h);
  return path;
}

std::uint64_t WholeDiskOf(std::uint64_t device, std::string* path) {
  if (device == 0) return 0;
  if (device >= kWholeDiskId) {
    if (path) *path = "\\\\.\\PhysicalDrive" + std::to_string(device - kWholeDiskId);
    return device;
  }
  // A volume, by its serial number: the disk of the lettered volume that
  // has it.
  const DWORD letters = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(letters & (1u << i))) continue;
    const std::string letter(1, static_cast<char>('A' + i));
    DWORD serial = 0;
    if (!GetVolumeInformationW(Widen(letter + ":\\").c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ||
        serial != device)
      continue;
    const long disk = DiskNumberOf(Widen("\\\\.\\" + letter + ":"));
    if (disk < 0) return 0;
    if (path) *path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
    return kWholeDiskId + static_cast<std::uint64_t>(disk);
  }
  return 0;
}

}  // namespace kestrav
