// The parts of file streams that are the same on every system: outputs
// are created through CreateOutputFile and CreatePendingFile, and read
// through ReadAt, which each system defines.
#include "platform/FileStream.h"

namespace kestrav {

bool TFileStream::Create(const std::string& path, TCreateMode mode, const TSourceReach* fence) {
  Close();
  fd_ = CreateOutputFile(path, mode, kWorkingFolder, fence);
  pos_ = 0;
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

bool TFileStream::CreatePending(const std::string& path, TCreateMode mode, const TSourceReach* fence) {
  Close();
  std::string partial;
  fd_ = CreatePendingFile(path, mode, partial, kWorkingFolder, fence);
  if (fd_ < 0) return false;
  path_ = path;
  pending_ = partial;
  pendingMode_ = mode;
  fence_ = fence ? *fence : TSourceReach{};
  pos_ = 0;
  return true;
}

bool TFileStream::Commit() {
  if (fd_ < 0 || pending_.empty()) return fd_ >= 0;
  if (!CommitPendingFile(pending_, path_, pendingMode_, kWorkingFolder, &fence_)) return false;
  pending_.clear();
  return true;
}

std::int64_t TFileStream::Seek(std::int64_t offset) {
  if (fd_ < 0 || offset < 0) return -1;
  pos_ = offset;
  return pos_;
}

std::int64_t TFileStream::SeekEnd() {
  std::int64_t size = Size();
  if (size < 0) return -1;
  pos_ = size;
  return pos_;
}

std::int64_t TFileStream::Read(std::span<std::uint8_t> buf) {
  std::int64_t n = ReadAt(pos_, buf);
  if (n > 0) pos_ += n;
  return n;
}

}  // namespace kestrav
