// File streams over file descriptors, as the window's commands use them:
// outputs created new or replacing, open read-only, open for writing at the
// end, 64-bit seek, reads that report the true count.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Storage.h"

namespace kestrav {

// Where a writer puts its output: the path, and whether an existing file
// there may be replaced (the window's save dialog asked, or --force).
// An empty path means no output was chosen.
struct TOutputTarget {
  std::string Path;
  bool ReplaceExisting = false;
};

// How an output file is created. Exclusive fails (EEXIST) when the name
// exists; Replace empties an existing regular file.
enum class TCreateMode { Exclusive, Replace };

// Every output file is created here: opened for reading and writing, never
// through a symbolic link (the last component), and only as a regular file
// (a device, a FIFO or a folder is refused with EINVAL). `name` is taken
// relative to the folder open as `dirFd`, or to the working folder when
// dirFd is kWorkingFolder. The descriptor, or -1 with errno set.
// With a `fence` (the reach of a source, platform/Storage.h) the file is
// judged again once open, by what it is and by the file system it lies on,
// before anything in it changes: a file the fence holds is refused with
// EPERM (and removed when it was created here).
constexpr int kWorkingFolder = -100;  // AT_FDCWD
int CreateOutputFile(const std::string& name, TCreateMode mode, int dirFd = kWorkingFolder,
                     const TSourceReach* fence = nullptr);

// True when the file open as `fd` (or at `path`, when it exists) holds the
// fence's bytes or lies on a file system the fence holds.
bool FenceHolds(const TSourceReach& fence, int fd);
bool FenceHoldsPath(const TSourceReach& fence, const std::string& path);

// The temporary name an output is written under beside its own:
// "<name>.partial", with a number after it when that name is taken.
std::string PartialName(const std::string& path, int attempt);

// An output that takes its name only when it is whole: created new under a
// temporary name (`partial`, PartialName) in the folder of `name`, which
// CommitPendingFile renames to `name` (Replace replacing an existing file,
// Exclusive never). An Exclusive output fails at once (EEXIST) when the name
// exists. The fence judges the file when created and the name when
// renamed. The descriptor, or -1 with errno set; false with errno set.
int CreatePendingFile(const std::string& name, TCreateMode mode, std::string& partial,
                      int dirFd = kWorkingFolder, const TSourceReach* fence = nullptr);
bool CommitPendingFile(const std::string& partial, const std::string& name, TCreateMode mode,
                       int dirFd = kWorkingFolder, const TSourceReach* fence = nullptr);
// Removes the file `name` in the folder open as `dirFd` (a pending output
// dropped); false with errno set.
bool RemoveFileAt(const std::string& name, int dirFd = kWorkingFolder);

class TFileStream {
 public:
  TFileStream() = default;
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Each returns false (and leaves the stream closed) on failure.
  // A new output through CreateOutputFile, read/write.
  bool Create(const std::string& path, TCreateMode mode = TCreateMode::Replace,
              const TSourceReach* fence = nullptr);
  // An output written under a temporary name in the same folder (created
  // new, PartialName) and given its own name by Commit, so that nothing
  // under that name changes before the file is whole. An Exclusive output
  // fails at once (EEXIST) when the name exists. Path() is the own name,
  // PendingPath() the temporary one until Commit.
  bool CreatePending(const std::string& path, TCreateMode mode, const TSourceReach* fence = nullptr);
  // Renames the pending file to its own name (judged again by the fence;
  // Exclusive never replaces a file that appeared meanwhile); false, with
  // the file left under its temporary name, when it cannot.
  bool Commit();
  // The temporary name while the output is pending, else "".
  const std::string& PendingPath() const { return pending_; }
  // Removes the pending file (an output that holds nothing worth keeping).
  void Discard();
  bool OpenRead(const std::string& path);      // read-only, never writes
  bool OpenWrite(const std::string& path);     // existing file, read/write
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Positions at `offset` from the start; returns the new position, or -1.
  std::int64_t Seek(std::int64_t offset);
  std::int64_t SeekEnd();
  std::int64_t Position() const { return pos_; }
  // Reads up to buf.size() bytes at the position; returns the count read
  // (short at the end of the file), or -1 on an error.
  std::int64_t Read(std::span<std::uint8_t> buf);
  // Positioned read that does not move the stream.
  std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) const;
  // Writes all bytes at the position; returns the count written, or -1.
  std::int64_t Write(std::span<const std::uint8_t> buf);
  // Writes the pieces one after the other at `offset`, in as few calls as
  // the system allows, without moving the stream; returns the count
  // written, or -1 with errno telling why (EFAULT: a piece could not be
  // read).
  std::int64_t WritePiecesAt(std::int64_t offset, std::span<const std::span<const std::uint8_t>> pieces);
  std::int64_t Size() const;  // -1 when closed or unknown
  // Just past the file's last bytes that are not a hole (the rest reads as
  // zeros and takes no space); Size() where the system does not tell.
  std::int64_t DataEnd() const;
  // Cuts or extends the file to `size` bytes (an extension reads as zeros
  // and takes no space where the file system keeps holes).
  bool SetSize(std::int64_t size);
  // Device and inode of the open file, for identity checks against outputs.
  bool Identity(std::uint64_t& dev, std::uint64_t& ino) const;

 private:
  friend class TKernelView;
  int fd_ = -1;
  std::int64_t pos_ = 0;
  std::string path_;
  std::string pending_;  // the temporary name of a pending output, "" otherwise
  TCreateMode pendingMode_ = TCreateMode::Replace;
  TSourceReach fence_;
};

// Bytes of an open file mapped read-only into memory for the kernel alone:
// its addresses go to WritePiecesAt of another stream (the kernel copies
// from the file's cache once, as a file copy does) and the program never
// reads them itself. A file cut short or a disk failing while it is mapped
// makes such a read end the process, where the kernel's own read fails
// with EFAULT, which WritePiecesAt reports.
class TKernelView {
 public:
  TKernelView() = default;
  ~TKernelView() { Unmap(); }
  TKernelView(const TKernelView&) = delete;
  TKernelView& operator=(const TKernelView&) = delete;
  // Maps bytes offset .. offset + length - 1 of `file`, read in ahead;
  // false when it cannot (nothing is mapped then).
  bool Map(const TFileStream& file, std::int64_t offset, std::int64_t length);
  void Unmap();
  // The address of file offset `offset`, which the view must hold.
  const std::uint8_t* At(std::int64_t offset) const { return base_ + (offset - first_); }

 private:
  const std::uint8_t* base_ = nullptr;  // file offset first_
  std::size_t length_ = 0;
  std::int64_t first_ = 0;
};

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Names (not paths) of the entries of `folder` whose names match the
// wildcard `pattern` ('*' and '?'), in the order the file system returns
// them, at most `max` names.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern,
                                   std::size_t max);
bool WildcardMatch(const std::string& pattern, const std::string& name);
// The path up to and including its last separator ("" when it has none).
std::string ExtractFilePath(const std::string& path);
// The part after the last "/" or "\" (a name read from a damaged disk can
// never point at another folder).
std::string ExtractFileName(const std::string& path);
// True when both paths name the same existing file (device and inode).
bool SameFile(const std::string& a, const std::string& b);

// What the file system says about a path (symbolic links followed).
struct TPathIdentity {
  bool Exists = false;
  bool Regular = false;
  bool Directory = false;
  bool Device = false;     // a block or character device
  bool Block = false;      // a block device
  std::uint64_t Dev = 0;   // the device of the file system holding it
  std::uint64_t Ino = 0;
  std::uint64_t Rdev = 0;  // a device's own number
  std::int64_t Size = 0;   // bytes of a regular file
};
TPathIdentity IdentifyPath(const std::string& path);
// The same of an open file descriptor (Dev: the file system it lies on).
TPathIdentity IdentifyDescriptor(int fd);
// The device of the file system on which `path` lies or would be created:
// that of the path, else of its nearest existing folder; 0 when none.
std::uint64_t FileSystemDeviceOf(const std::string& path);
// Bytes free to an unprivileged writer on the file system of `path` (as
// FileSystemDeviceOf finds it); -1 when unknown.
std::int64_t FreeSpaceFor(const std::string& path);

}  // namespace kestrav
