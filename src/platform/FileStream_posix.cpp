/*
 * Implements path queries and positioned file I/O on POSIX descriptors, with a fence that keeps
 * outputs off the files and file systems an input is read from. An output is created under a
 * partial name, written through its descriptor, then committed by rename or link, so a reader of
 * the final name does not meet a half-written file. The fence is judged at creation on the open
 * descriptor and again at commit on the final name. Failures come back as -1, false or an empty
 * value, mostly with the reason in errno. Reads and writes pass their own offsets, so the kernel's
 * file position carries no state.
 */
#include "platform/FileStream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kestrav {

// Callers' dirFd goes straight into the *at calls, so the constant must equal the value the kernel
// takes for the working folder.
static_assert(kWorkingFolder == AT_FDCWD);

// Judging the open descriptor rather than a name means the answer holds for the very file that
// will be written, even if the name is changed meanwhile.
bool FenceHolds(const TSourceReach& fence, int fd) {
  struct stat st{};
  if (fence.Empty() || ::fstat(fd, &st) != 0) return false;
  // A match needs one of three: the same inode on the same device, a file system fenced as a
  // whole, or a block device node whose own number (st_rdev, not the st_dev it is stored on) is
  // fenced.
  return fence.Files.count({st.st_dev, st.st_ino}) || fence.FileSystems.count(st.st_dev) ||
         (S_ISBLK(st.st_mode) && fence.Devices.count(st.st_rdev));
}

// stat follows links, so a link to a fenced file is held as well; a name that does not exist is
// not held.
bool FenceHoldsPath(const TSourceReach& fence, const std::string& path) {
  struct stat st{};
  if (fence.Empty() || ::stat(path.c_str(), &st) != 0) return false;
  return fence.Files.count({st.st_dev, st.st_ino}) || fence.FileSystems.count(st.st_dev) ||
         (S_ISBLK(st.st_mode) && fence.Devices.count(st.st_rdev));
}

// Returns a read-write descriptor the caller must close, or -1 with errno set. The steps run open,
// type check, fence check, emptying; moving the emptying earlier would destroy a fenced source
// before it is recognised.
int CreateOutputFile(const std::string& name, TCreateMode mode, int dirFd, const TSourceReach* fence) {
  const bool fenced = fence && !fence->Empty();
  // O_NOFOLLOW makes the open fail when the last component is a link, so an output cannot be
  // redirected through one.
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  // A fenced file is emptied only after it was judged.
  if (mode == TCreateMode::Exclusive) flags |= O_EXCL;
  else if (!fenced) flags |= O_TRUNC;
  const int fd = ::openat(dirFd, name.c_str(), flags, 0644);
  if (fd < 0) return -1;
  struct stat st{};
  // Opening can succeed on a device or FIFO too; those are refused here, since an output must be a
  // regular file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (fenced && FenceHolds(*fence, fd)) {
    ::close(fd);
    // In Exclusive mode the file was made by this call, so it is removed again; in Replace mode it
    // may be the source itself and must stay.
    if (mode == TCreateMode::Exclusive) ::unlinkat(dirFd, name.c_str(), 0);
    // Set after close and unlinkat, which may change errno themselves.
    errno = EPERM;
    return -1;
  }
  // Makes up for the O_TRUNC left out above; without it the tail of a longer old file would remain
  // behind the new data.
  if (fenced && mode == TCreateMode::Replace) {
    while (::ftruncate(fd, 0) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

TFileStream::~TFileStream() { Close(); }

// On success partial holds the name that CommitPendingFile later needs. An Exclusive output whose
// final name is taken is refused here, before any data is written, and the commit checks once
// more.
int CreatePendingFile(const std::string& name, TCreateMode mode, std::string& partial, int dirFd,
                      const TSourceReach* fence) {
  struct stat st{};
  // Not following links lets a dangling link count as a taken name.
  if (mode == TCreateMode::Exclusive && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    partial = PartialName(name, attempt);
    const int fd = CreateOutputFile(partial, TCreateMode::Exclusive, dirFd, fence);
    // Only a taken partial name is worth another attempt; other errors would repeat. After 100
    // taken names the result is -1 with errno still EEXIST.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool CommitPendingFile(const std::string& partial, const std::string& name, TCreateMode mode, int dirFd,
                       const TSourceReach* fence) {
  // The name is judged again as it is now.
  struct stat st{};
  // Flag 0 follows a link at the final name, so its target is what gets compared with the fence.
  if (fence && !fence->Empty() && ::fstatat(dirFd, name.c_str(), &st, 0) == 0 &&
      (fence->Files.count({st.st_dev, st.st_ino}) || fence->FileSystems.count(st.st_dev))) {
    errno = EPERM;
    return false;
  }
  // A rename swaps the name in one step: readers see the old file or the new one, and a link at
  // the name is replaced, not its target.
  if (mode == TCreateMode::Replace) return ::renameat(dirFd, partial.c_str(), dirFd, name.c_str()) == 0;
  // Never over a file that appeared meanwhile: a link fails when the name
  // exists; a file system without links renames without replacing.
  if (::linkat(dirFd, partial.c_str(), dirFd, name.c_str(), 0) == 0) {
    ::unlinkat(dirFd, partial.c_str(), 0);
    return true;
  }
  // A taken name is final; other link errors lead on to the rename that refuses to replace.
  if (errno == EEXIST) return false;
  if (::renameat2(dirFd, partial.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(dirFd, partial.c_str(), dirFd, name.c_str()) == 0;
}

bool RemoveFileAt(const std::string& name, int dirFd) { return ::unlinkat(dirFd, name.c_str(), 0) == 0; }

// Unlinks before Close, because Close clears pending_ and the name would be lost. POSIX allows
// removing a file that is still open.
void TFileStream::Discard() {
  if (pending_.empty()) return;
  ::unlink(pending_.c_str());
  pending_.clear();
  Close();
}

bool TFileStream::OpenRead(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  pos_ = 0;
  if (fd_ >= 0) {
    struct stat st{};
    // A read-only open of a folder succeeds on POSIX, so it has to be refused afterwards. errno is
    // set after Close, which could overwrite it.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      Close();
      errno = EISDIR;
      return false;
    }
    path_ = path;
  }
  return fd_ >= 0;
}

bool TFileStream::OpenWrite(const std::string& path) {
  Close();
  // Neither O_CREAT nor O_TRUNC: the file must exist and keeps its contents.
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  pos_ = 0;
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

void TFileStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = 0;
  path_.clear();
  pending_.clear();  // an uncommitted output stays under its temporary name
  fence_ = {};
}

// Returns fewer bytes than asked only at the end of the file or after an error. An error behind
// some good bytes yields their count; a caller that reads on from there meets the error as -1.
std::int64_t TFileStream::ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) const {
  if (fd_ < 0 || offset < 0) return -1;
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done,
                        static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// pos_ moves only when the whole buffer is written. After -1 some bytes may be in the file, but a
// repeated call starts at the same place.
std::int64_t TFileStream::Write(std::span<const std::uint8_t> buf) {
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done,
                         static_cast<off_t>(pos_ + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  pos_ += static_cast<std::int64_t>(done);
  return static_cast<std::int64_t>(done);
}

// Gathers up to 64 pieces per system call and resumes in the middle of a piece after a short
// write. Leaves pos_ alone.
std::int64_t TFileStream::WritePiecesAt(std::int64_t offset, std::span<const std::span<const std::uint8_t>> pieces) {
  if (fd_ < 0 || offset < 0) return -1;
  std::int64_t done = 0;
  std::size_t next = 0;   // the first piece not yet written whole
  std::size_t within = 0;  // bytes of it already written
  iovec vec[64];
  while (next < pieces.size()) {
    int count = 0;
    std::size_t asked = 0;
    for (std::size_t k = next; k < pieces.size() && count < 64; ++k, ++count) {
      const std::size_t skip = k == next ? within : 0;
      vec[count].iov_base = const_cast<std::uint8_t*>(pieces[k].data() + skip);
      vec[count].iov_len = pieces[k].size() - skip;
      asked += vec[count].iov_len;
    }
    // Skipped without a system call, as a zero-byte write returns 0 and would be taken for a full
    // device below.
    if (asked == 0) {  // empty pieces only
      next += static_cast<std::size_t>(count);
      within = 0;
      continue;
    }
    const ssize_t n = ::pwritev(fd_, vec, count, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {  // no progress: the device takes no more
      errno = ENOSPC;
      return -1;
    }
    done += n;
    // Past the pieces now written whole.
    auto left = static_cast<std::size_t>(n);
    // With pieces of 4, 0 and 6 bytes and n = 7, left goes 7, 3, 3 and next ends at 2; within
    // becomes 3, so the next call starts at the fourth byte of the last piece.
    while (next < pieces.size() && left >= pieces[next].size() - within) {
      left -= pieces[next].size() - within;
      within = 0;
      ++next;
    }
    // Added, not assigned: two short writes in a row may end inside the same piece.
    within += left;
  }
  return done;
}

// The view starts at first_, which may lie before offset, so the byte at offset is base_[offset -
// first_].
bool TKernelView::Map(const TFileStream& file, std::int64_t offset, std::int64_t length) {
  Unmap();
  if (file.fd_ < 0 || offset < 0 || length <= 0) return false;
  const auto pageSize = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  // mmap takes page-aligned offsets only. With 4096-byte pages, offset 5000 and length 100 give
  // start 4096 and total 904 + 100 = 1004.
  const std::int64_t start = offset / pageSize * pageSize;
  const auto total = static_cast<std::size_t>(offset - start + length);
  void* base = ::mmap(nullptr, total, PROT_READ, MAP_SHARED | MAP_POPULATE, file.fd_, static_cast<off_t>(start));
  if (base == MAP_FAILED) return false;
  base_ = static_cast<const std::uint8_t*>(base);
  length_ = total;
  first_ = start;
  return true;
}

void TKernelView::Unmap() {
  if (base_) ::munmap(const_cast<std::uint8_t*>(base_), length_);
  base_ = nullptr;
  length_ = 0;
}

bool TFileStream::SetSize(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    if (errno != EINTR) return false;
  return true;
}

// The end of the last data region, so a trailing hole can be left out. Where the file system
// cannot tell, the full size is returned, which is never too small.
std::int64_t TFileStream::DataEnd() const {
  const std::int64_t size = Size();
  if (size <= 0) return size;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  // Data region after data region; the positional reads never use the
  // descriptor's offset, so moving it changes nothing.
  std::int64_t end = 0;
  for (off_t at = 0; at < size;) {
    const off_t data = ::lseek(fd_, at, SEEK_DATA);
    // ENXIO means no data from here on. With 8192 bytes of data in a 100000-byte file, the first
    // round sets end to 8192 and the second returns it here.
    if (data < 0) return errno == ENXIO ? end : size;
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    if (hole < 0) return size;
    end = std::min<std::int64_t>(hole, size);
    // Guards against looping forever if the position does not advance.
    if (hole <= at) return size;
    at = hole;
  }
  return end;
#else
  return size;
#endif
}

std::int64_t TFileStream::Size() const {
  if (fd_ < 0) return -1;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return -1;
  // st_size does not give a block device's capacity; seeking to its end does.
  if (S_ISBLK(st.st_mode)) {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool TFileStream::Identity(std::uint64_t& dev, std::uint64_t& ino) const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates missing parents first by recursion: for a/b/c it settles a/b, which settles a.
bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (!ForceDirectories(p.substr(0, slash))) return false;
  }
  if (::mkdir(p.c_str(), 0755) == 0) return true;
  // mkdir also fails when someone else made the folder in between, which is still success.
  return DirectoryExists(p);
}

// Names come without the folder, in the order readdir gives them, and subfolders are matched too.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern,
                                   std::size_t max) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (names.size() < max) {
    dirent* e = ::readdir(dir);
    if (!e) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (WildcardMatch(pattern, name)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Keeps the trailing slash: /a/b.txt gives /a/, a bare name gives an empty string.
std::string ExtractFilePath(const std::string& path) {
  std::size_t at = path.find_last_of('/');
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// True for two hard links to one file and for a link and its target; false when either path cannot
// be examined.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

TPathIdentity IdentityOf(const struct stat& st) {
  TPathIdentity id;
  id.Exists = true;
  id.Regular = S_ISREG(st.st_mode);
  id.Directory = S_ISDIR(st.st_mode);
  id.Block = S_ISBLK(st.st_mode);
  id.Device = id.Block || S_ISCHR(st.st_mode);
  id.Dev = st.st_dev;
  id.Ino = st.st_ino;
  // Rdev and Size are filled only for the kinds where they mean something, and are 0 otherwise.
  id.Rdev = id.Device ? st.st_rdev : 0;
  id.Size = id.Regular ? static_cast<std::int64_t>(st.st_size) : 0;
  return id;
}

}  // namespace

TPathIdentity IdentifyPath(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st);
}

TPathIdentity IdentifyDescriptor(int fd) {
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return IdentityOf(st);
}

namespace {

// The path itself when it exists, else its nearest existing folder ("."
// for a bare name).
std::string NearestExisting(std::string path) {
  struct stat st{};
  while (!path.empty()) {
    if (::stat(path.c_str(), &st) == 0) return path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // If only /a exists, /a/b/c steps to /a/b and then /a. The root is kept as a slash, since an
    // empty string would end the search at the working folder.
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return ".";
}

}  // namespace

std::uint64_t FileSystemDeviceOf(const std::string& path) {
  struct stat st{};
  if (::stat(NearestExisting(path).c_str(), &st) != 0) return 0;
  return st.st_dev;
}

// Works for an output not created yet by asking at its nearest existing folder.
std::int64_t FreeSpaceFor(const std::string& path) {
  struct statvfs vfs{};
  if (::statvfs(NearestExisting(path).c_str(), &vfs) != 0) return -1;
  // f_bavail counts what unprivileged users may take, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace kestrav
