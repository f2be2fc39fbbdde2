// The file streams on Windows: handles of the wide-character file functions
// behind C runtime descriptors (so that a descriptor from CreateOutputFile
// is written and closed as on POSIX), positioned reads and writes, device
// reads aligned to the sector size, identities from the volume serial
// number and the file index.
#include <windows.h>
#include <winioctl.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/FileStream.h"
#include "platform/Wide_win.h"

namespace kestrav {
namespace {

// Delete sharing also lets a file be renamed or removed while a handle is open, so a partial
// output can be moved with its descriptor still open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The handle is borrowed: the descriptor still owns it, so it must not be passed to CloseHandle.
HANDLE HandleOf(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The handle as a C runtime descriptor (binary), or -1 (the handle closed).
int DescriptorOf(HANDLE h) {
  // On success the descriptor owns the handle and _close releases both; on failure the handle is
  // closed here, so callers have nothing to clean up either way.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

// The default argument is evaluated at the call, so call this before anything that may change the
// last error, such as CloseHandle. The constant false lets callers fail with a single return
// statement.
bool SetErrno(DWORD error = GetLastError()) {
  errno = ErrnoOf(error);
  return false;
}

// A device's sector size (512 when the system does not say).
std::int64_t SectorSize(HANDLE h) {
  DISK_GEOMETRY geometry{};
  DWORD got = 0;
  // A size below 512 or not a power of two is not believed, as ReadAt divides and rounds by this
  // value.
  if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &got, nullptr) &&
      geometry.BytesPerSector >= 512 && (geometry.BytesPerSector & (geometry.BytesPerSector - 1)) == 0)
    return geometry.BytesPerSector;
  return 512;
}

// Asks the driver for the length in bytes; -1 when it does not answer, which ReadAt treats as no
// known limit.
std::int64_t DeviceSize(HANDLE h) {
  GET_LENGTH_INFORMATION length{};
  DWORD got = 0;
  if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got, nullptr))
    return length.Length.QuadPart;
  return -1;
}

// One positioned read of at most 1 GiB: the count read, 0 at the end, -1.
std::int64_t ReadOnce(HANDLE h, std::int64_t offset, std::uint8_t* into, std::size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  // The offset travels as two 32-bit halves: 5 GiB becomes OffsetHigh 1 and Offset 0x40000000. The
  // OVERLAPPED is used just for the position, as the handles here are opened for synchronous use.
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  // ReadFile counts in a DWORD, so a larger size_t would be cut off without this limit; ReadFull
  // loops for the rest.
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
  if (!ReadFile(h, into, asked, &got, &at)) {
    const DWORD error = GetLastError();
    // Reading at or past the end with an explicit position is reported as an error, which is
    // turned into the usual count of 0.
    if (error == ERROR_HANDLE_EOF) return 0;
    SetErrno(error);
    return -1;
  }
  return got;
}

// Repeats ReadOnce until the buffer is full or the end is reached. An error after some good bytes
// returns their count, and -1 is kept for an error on the first read.
std::int64_t ReadFull(HANDLE h, std::int64_t offset, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = ReadOnce(h, offset + static_cast<std::int64_t>(done), into + done, size - done);
    if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// All or nothing in its result, but not on disk: after false, the blocks already written remain.
bool WriteFull(HANDLE h, std::int64_t offset, const std::uint8_t* from, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const auto where = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD put = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size - done, std::size_t{1} << 30));
    if (!WriteFile(h, from + done, asked, &put, &at)) return SetErrno();
    // Success with nothing written would loop forever, so it is treated as a full volume.
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    done += put;
  }
  return true;
}

// What GetFileInformationByHandle says of a path (a folder too), the
// path itself and not what a link in its last component points at when
// `noFollow`.
bool Describe(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 is enough to query attributes and does not need read permission.
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened, and a link in the last
  // component is followed.
  HANDLE h = CreateFileW(WidePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return SetErrno();
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) {
  // High 1 and low 2 give 0x100000002. The index identifies a file only within its volume, so it
  // is compared together with the serial number.
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// A file or folder as GetFileInformationByHandle describes it.
TPathIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  TPathIdentity id;
  id.Exists = true;
  id.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Whatever is not a folder counts as regular; device paths do not come through here but are
  // handled in IdentifyPath.
  id.Regular = !id.Directory;
  id.Dev = info.dwVolumeSerialNumber;
  id.Ino = FileIndex(info);
  id.Size = id.Regular ? static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow)
                       : 0;
  return id;
}

// The identity of the volume or disk a device path names: a volume's
// serial number, kWholeDiskId + N for \\.\PhysicalDriveN; 0 when unknown.
std::uint64_t DeviceIdOf(const std::string& path) {
  // Drops the four characters of the device prefix, so the path must have at least that many;
  // callers ask IsDevicePath first. The upper-case copy makes the result independent of letter
  // case.
  std::string name = path.substr(4);
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (upper.rfind("PHYSICALDRIVE", 0) == 0) {
    const std::string digits = upper.substr(13);
    // At most six digits, so the conversion cannot overflow: PHYSICALDRIVE2 gives kWholeDiskId +
    // 2, while an empty or non-numeric ending gives 0.
    if (!digits.empty() && digits.size() < 7 && std::all_of(digits.begin(), digits.end(), ::isdigit))
      return kWholeDiskId + std::stoull(digits);
    return 0;
  }
  std::wstring root = WidePath(path);
  // GetVolumeInformationW wants a root path that ends in a backslash.
  if (root.back() != L'\\') root += L'\\';
  if (upper.size() == 2 && upper[1] == ':') root = Widen(upper + "\\");
  DWORD serial = 0;
  if (GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) && serial != 0)
    return serial;
  // A volume the system mounts nowhere: known by its name.
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : upper) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // Puts the hash in the range from 2^32 up to just below kWholeDiskId: above every 32-bit serial
  // number and below the whole disks, so the three kinds of id cannot be mistaken for each other.
  return (hash % (kWholeDiskId - (std::uint64_t{1} << 32))) + (std::uint64_t{1} << 32);
}

std::string ParentOf(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return "";
  if (at == 0) return path.substr(0, 1);
  std::string parent = path.substr(0, at);
  // Without the backslash, C: would mean the current folder on that drive and not its root.
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';
  return parent;
}

// The path itself when it exists, else its nearest existing folder ("."
// for a bare name).
std::string NearestExisting(std::string path) {
  while (!path.empty()) {
    if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    // Each round drops one component; an empty parent ends the loop and falls back to the working
    // folder.
    path = ParentOf(path);
  }
  return ".";
}

}  // namespace

namespace {

// `name` in the folder open as `dirFd` (OpenFolder), or as given in the
// working folder; "" with errno set when the folder is not open.
std::string PathIn(int dirFd, const std::string& name) {
  // File functions here take whole paths, so the folder's path is looked up from its descriptor on
  // each call and the name is appended.
  if (dirFd == kWorkingFolder) return name;
  const std::string folder = FolderPathOf(dirFd);
  if (folder.empty()) {
    errno = EBADF;
    return "";
  }
  return folder + (folder.back() == '/' || folder.back() == '\\' ? "" : "\\") + name;
}

// The common test behind the descriptor and path checks: either this very file or its whole volume
// is fenced.
bool Holds(const TSourceReach& fence, const BY_HANDLE_FILE_INFORMATION& info) {
  return fence.Files.count({info.dwVolumeSerialNumber, FileIndex(info)}) ||
         fence.FileSystems.count(info.dwVolumeSerialNumber);
}

}  // namespace

// Judges the file behind the open descriptor, so a later change of its name does not matter.
bool FenceHolds(const TSourceReach& fence, int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (fence.Empty() || fd < 0 || !GetFileInformationByHandle(HandleOf(fd), &info)) return false;
  return Holds(fence, info);
}

bool FenceHoldsPath(const TSourceReach& fence, const std::string& path) {
  if (fence.Empty()) return false;
  // A device path is compared by its id from DeviceIdOf alone, without opening it as a file.
  if (IsDevicePath(path)) return fence.Devices.count(DeviceIdOf(path)) != 0;
  BY_HANDLE_FILE_INFORMATION info{};
  return Describe(path, info) && Holds(fence, info);
}

// Returns a descriptor the caller must close, or -1 with errno set. As the order is open, type
// check, fence check, emptying, a file that is refused keeps its contents.
int CreateOutputFile(const std::string& name, TCreateMode mode, int dirFd, const TSourceReach* fence) {
  const std::string path = PathIn(dirFd, name);
  if (path.empty()) return -1;
  if (IsDevicePath(path)) {
    errno = EINVAL;
    return -1;
  }
  const bool fenced = fence && !fence->Empty();
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // Checked before the open, which would fail on a folder with a plain access error and hide the
  // real reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = mode == TCreateMode::Exclusive ? EEXIST : EISDIR;
    return -1;
  }
  // Never through a link: the last component is opened as itself.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         mode == TCreateMode::Exclusive ? CREATE_NEW : OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrno();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Refuses consoles and pipes, which a plain name can also open, and links, which were opened as
  // themselves. info starts zeroed, so when the query did not run the reason becomes EINVAL rather
  // than ELOOP.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    errno = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ELOOP : EINVAL;
    return -1;
  }
  // A fenced file is judged before anything in it changes.
  if (fenced && Holds(*fence, info)) {
    // Closed before the delete, so the file goes at once and is not merely marked for removal.
    CloseHandle(h);
    // Only CREATE_NEW proves that this call made the file; with OPEN_ALWAYS it may be the source
    // itself.
    if (mode == TCreateMode::Exclusive) DeleteFileW(wide.c_str());
    errno = EPERM;
    return -1;
  }
  // OPEN_ALWAYS keeps old contents, so they are cut here, after the fence check; CREATE_ALWAYS
  // would have emptied the file on opening. The zeroed structure asks for an end of file at 0.
  if (mode == TCreateMode::Replace) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
      // Comes before CloseHandle, which could replace the last error.
      SetErrno();
      CloseHandle(h);
      return -1;
    }
  }
  return DescriptorOf(h);
}

// Leaves the chosen name in partial, relative to dirFd just like name, ready for
// CommitPendingFile.
int CreatePendingFile(const std::string& name, TCreateMode mode, std::string& partial, int dirFd,
                      const TSourceReach* fence) {
  const std::string path = PathIn(dirFd, name);
  if (path.empty()) return -1;
  // Refuses a taken final name before any data is written; the move at commit is what finally
  // decides.
  if (mode == TCreateMode::Exclusive && GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    errno = EEXIST;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    partial = PartialName(name, attempt);
    const int fd = CreateOutputFile(partial, TCreateMode::Exclusive, dirFd, fence);
    // Goes on to the next partial name only if this one is taken; any other result, good or bad,
    // is returned at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Moves the finished output to its final name. On false the partial file stays where it is, and
// removing it is up to the caller.
bool CommitPendingFile(const std::string& partial, const std::string& name, TCreateMode mode, int dirFd,
                       const TSourceReach* fence) {
  const std::string from = PathIn(dirFd, partial), to = PathIn(dirFd, name);
  if (from.empty() || to.empty()) return false;
  // The name is judged again as it is now.
  if (fence && FenceHoldsPath(*fence, to)) {
    errno = EPERM;
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists,
  // so an Exclusive output never replaces a file that appeared meanwhile.
  const DWORD flags = mode == TCreateMode::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags)) return true;
  const DWORD error = GetLastError();
  // The system has two codes for a taken name; both become EEXIST, so callers test for one value.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    errno = EEXIST;
    return false;
  }
  return SetErrno(error);
}

bool RemoveFileAt(const std::string& name, int dirFd) {
  const std::string path = PathIn(dirFd, name);
  if (path.empty()) return false;
  // SetErrno returns false, so the whole expression is false on failure with errno filled in.
  return DeleteFileW(WidePath(path).c_str()) != 0 || SetErrno();
}

TFileStream::~TFileStream() { Close(); }

void TFileStream::Discard() {
  if (pending_.empty()) return;
  // Copied first because Close clears pending_.
  const std::string pending = pending_;
  Close();  // a file still open is only marked for removal
  DeleteFileW(WidePath(pending).c_str());
}

bool TFileStream::OpenRead(const std::string& path) {
  Close();
  const std::wstring wide = WidePath(path);
  // Device paths skip the folder test, since it asks for file attributes.
  if (!IsDevicePath(path)) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
      return false;
    }
  }
  // Read-only, sharing everything: a volume in use stays readable.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return SetErrno();
  // DescriptorOf has already closed the handle if this is -1, so no cleanup follows.
  fd_ = DescriptorOf(h);
  pos_ = 0;
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

bool TFileStream::OpenWrite(const std::string& path) {
  Close();
  // Devices can be opened for reading but not for writing through this class.
  if (IsDevicePath(path)) {
    errno = EINVAL;
    return false;
  }
  // OPEN_EXISTING neither creates nor empties: the file must be there and keeps its contents.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SetErrno();
  fd_ = DescriptorOf(h);
  pos_ = 0;
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

void TFileStream::Close() {
  // Also closes the Windows handle under the descriptor. Calling Close twice is harmless, as fd_
  // is -1 afterwards.
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  pos_ = 0;
  path_.clear();
  pending_.clear();  // an uncommitted output stays under its temporary name
  fence_ = {};
}

std::int64_t TFileStream::ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) const {
  if (fd_ < 0 || offset < 0) return -1;
  const HANDLE h = HandleOf(fd_);
  // path_ decides between file and device, which is why the open methods store it on success.
  if (!IsDevicePath(path_)) return ReadFull(h, offset, buf.data(), buf.size());
  // A device reads whole sectors only: what is asked is read through an
  // aligned buffer of the sectors around it, up to the device's end.
  const std::int64_t sector = SectorSize(h);
  const std::int64_t end = offset + static_cast<std::int64_t>(buf.size());
  // A range that already starts and ends on sector bounds goes straight into the caller's buffer
  // without a copy.
  if (offset % sector == 0 && end % sector == 0) return ReadFull(h, offset, buf.data(), buf.size());
  std::int64_t first = offset / sector * sector;
  // Rounds outward: with 512-byte sectors, offset 700 and 100 bytes, first is 512 and last is
  // 1024, so one sector is read.
  std::int64_t last = (end + sector - 1) / sector * sector;
  const std::int64_t size = DeviceSize(h);
  // Clips to the device's end. The inner max keeps last from falling below first, so the buffer
  // size cannot turn negative when the offset lies past the end.
  if (size >= 0) last = std::min(last, std::max(first, size));
  if (last <= offset) return 0;
  void* bounce = _aligned_malloc(static_cast<std::size_t>(last - first), 4096);
  if (!bounce) {
    errno = ENOMEM;
    return -1;
  }
  const std::int64_t got = ReadFull(h, first, static_cast<std::uint8_t*>(bounce), static_cast<std::size_t>(last - first));
  std::int64_t n = -1;
  if (got >= 0) {
    // The first offset - first bytes were not asked for. In the example 188 are skipped, 324
    // remain and 100 are copied; if the read stopped within the skipped part, the difference is
    // negative and becomes 0.
    n = std::max<std::int64_t>(0, std::min(got - (offset - first), static_cast<std::int64_t>(buf.size())));
    std::copy_n(static_cast<const std::uint8_t*>(bounce) + (offset - first), n, buf.data());
  }
  _aligned_free(bounce);
  return n;
}

// pos_ moves only after the whole buffer is written, so a repeated call after -1 starts at the
// same place.
std::int64_t TFileStream::Write(std::span<const std::uint8_t> buf) {
  if (fd_ < 0) return -1;
  if (!WriteFull(HandleOf(fd_), pos_, buf.data(), buf.size())) return -1;
  pos_ += static_cast<std::int64_t>(buf.size());
  return static_cast<std::int64_t>(buf.size());
}

// Writes the pieces one after another from offset, without touching pos_. An empty piece passes
// through WriteFull without a system call. After -1 the earlier pieces remain in the file.
std::int64_t TFileStream::WritePiecesAt(std::int64_t offset,
                                        std::span<const std::span<const std::uint8_t>> pieces) {
  if (fd_ < 0 || offset < 0) return -1;
  const HANDLE h = HandleOf(fd_);
  std::int64_t done = 0;
  for (const auto& piece : pieces) {
    if (!WriteFull(h, offset + done, piece.data(), piece.size())) return -1;
    done += static_cast<std::int64_t>(piece.size());
  }
  return done;
}

// The view may begin before offset: the byte at offset is base_[offset - first_]. An earlier view
// is dropped first, even if the new one then fails.
bool TKernelView::Map(const TFileStream& file, std::int64_t offset, std::int64_t length) {
  Unmap();
  if (file.fd_ < 0 || offset < 0 || length <= 0) return false;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::int64_t granularity = system.dwAllocationGranularity;
  // Views must start at a multiple of the allocation granularity, which is larger than a page.
  // With 65536, offset 70000 and length 100 give start 65536 and total 4464 + 100 = 4564.
  const std::int64_t start = offset / granularity * granularity;
  const auto total = static_cast<std::size_t>(offset - start + length);
  // Zero for both size halves means the file's current size; an empty file cannot be mapped and
  // fails here.
  HANDLE mapping = CreateFileMappingW(HandleOf(file.fd_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return false;
  void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(static_cast<std::uint64_t>(start) >> 32),
                             static_cast<DWORD>(start), total);
  CloseHandle(mapping);  // the view keeps the mapping
  if (!base) return false;
  base_ = static_cast<const std::uint8_t*>(base);
  length_ = total;
  first_ = start;
  return true;
}

void TKernelView::Unmap() {
  // The system finds the extent from the base address alone, so it must be the exact address
  // MapViewOfFile returned.
  if (base_) UnmapViewOfFile(base_);
  base_ = nullptr;
  length_ = 0;
}

// Cuts or extends the file by setting its end directly. pos_ stays as it was, even when it now
// lies beyond the end.
bool TFileStream::SetSize(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(HandleOf(fd_), FileEndOfFileInfo, &end, sizeof end)) return SetErrno();
  return true;
}

// Holes are not looked for, so the full size serves as the bound; it may include trailing zeros
// but cuts off no data.
std::int64_t TFileStream::DataEnd() const { return Size(); }

std::int64_t TFileStream::Size() const {
  if (fd_ < 0) return -1;
  const HANDLE h = HandleOf(fd_);
  // GetFileSizeEx is for files; a device's length comes from its driver.
  if (IsDevicePath(path_)) return DeviceSize(h);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return -1;
  return size.QuadPart;
}

bool TFileStream::Identity(std::uint64_t& dev, std::uint64_t& ino) const {
  if (fd_ < 0) return false;
  if (IsDevicePath(path_)) {
    // A device has no volume to lie on, so dev is 0 and its id takes the place of the file index.
    dev = 0;
    ino = DeviceIdOf(path_);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(HandleOf(fd_), &info)) return false;
  dev = info.dwVolumeSerialNumber;
  ino = FileIndex(info);
  return true;
}

// False for folders as well as for missing paths, so it is not the opposite of DirectoryExists.
bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const std::string parent = ParentOf(p);
  // ParentOf returns a lone slash unchanged; comparing with p stops the recursion there. An empty
  // parent means a bare name or a drive, with nothing above to create.
  if (!parent.empty() && parent != p && !ForceDirectories(parent)) return false;
  if (CreateDirectoryW(WidePath(p).c_str(), nullptr)) return true;
  // Creation also fails if another process was faster, and then the folder is there all the same.
  return DirectoryExists(p);
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern, std::size_t max) {
  std::vector<std::string> names;
  std::string base = folder.empty() ? "." : folder;
  if (base.back() != '/' && base.back() != '\\') base += '\\';
  WIN32_FIND_DATAW found{};
  // Asks the system for every entry and leaves the choice to WildcardMatch, so the system's own
  // pattern rules play no part.
  HANDLE h = FindFirstFileW(WidePath(base + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Narrow(found.cFileName);
    // In a do-while loop continue jumps to the condition, so FindNextFileW still moves on to the
    // next entry.
    if (name == "." || name == "..") continue;
    if (WildcardMatch(pattern, name)) names.push_back(name);
  } while (names.size() < max && FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

// Keeps the trailing separator of either kind: C:\a\b.txt gives C:\a\, and a bare name gives an
// empty string.
std::string ExtractFilePath(const std::string& path) {
  std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
  const TPathIdentity x = IdentifyPath(a), y = IdentifyPath(b);
  if (!x.Exists || !y.Exists || x.Device != y.Device) return false;
  // An Rdev of 0 means the device is unknown, so two unknown devices are not taken for the same
  // one.
  if (x.Device) return x.Rdev != 0 && x.Rdev == y.Rdev;
  return x.Dev == y.Dev && x.Ino == y.Ino;
}

TPathIdentity IdentifyPath(const std::string& path) {
  TPathIdentity id;
  if (path.empty()) return id;
  if (IsDevicePath(path)) {
    // A device path names a device whether or not it is there: never an
    // output.
    id.Device = id.Block = true;
    // Opened with access 0 just to learn whether the device is there. If not, the result says
    // Device but not Exists.
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    CloseHandle(h);
    id.Exists = true;
    id.Rdev = DeviceIdOf(path);
    return id;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // A path that cannot be described gives the untouched default identity.
  return Describe(path, info) ? IdentityOf(info) : id;
}

TPathIdentity IdentifyDescriptor(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  // Pipes and consoles have no volume or file index, so they yield an empty identity.
  if (fd < 0 || GetFileType(HandleOf(fd)) != FILE_TYPE_DISK || !GetFileInformationByHandle(HandleOf(fd), &info))
    return {};
  return IdentityOf(info);
}

// Gives the same serial number that IdentityOf stores in Dev, so the two can be compared; 0 when
// nothing can be described. An output not created yet is judged by its nearest existing folder.
std::uint64_t FileSystemDeviceOf(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!Describe(NearestExisting(path), info)) return 0;
  return info.dwVolumeSerialNumber;
}

std::int64_t FreeSpaceFor(const std::string& path) {
  std::string at = NearestExisting(path);
  // The free-space query takes a folder, so an existing file is replaced by its parent, and a bare
  // file name by the working folder.
  if (!DirectoryExists(at)) at = ParentOf(at).empty() ? "." : ParentOf(at);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(WidePath(at).c_str(), &available, nullptr, nullptr)) return -1;
  // The first figure is what the calling user may still take, which quotas can make smaller than
  // the volume's free space.
  return static_cast<std::int64_t>(available.QuadPart);
}

}  // namespace kestrav
