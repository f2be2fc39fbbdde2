// Real file-system images built with real tools (dosfstools, mtools,
// ntfs-3g, sfdisk) for the volume, scan and assembly tests. Images are
// sparse files in a scratch folder under the build tree, removed when the
// folder goes out of scope.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrav::test {

// A fresh folder under the build tree, removed with its contents on
// destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The text quoted for a POSIX shell.
std::string ShellQuote(const std::string& text);
// Runs a shell command line with MTOOLS_SKIP_CHECK=1 set; stdout and stderr
// go to *output when given. Returns the exit status, -1 when it did not run.
int RunCommand(const std::string& commandLine, std::string* output = nullptr);
// True when every tool is found on PATH (or in /sbin, /usr/sbin).
bool HaveTools(std::initializer_list<const char*> tools);

// Files.
bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// Writes `bytes` at `offset` into an existing file without truncating it.
bool PatchBytes(const std::string& path, std::int64_t offset, std::span<const std::uint8_t> bytes);
// An empty sparse file of `size` bytes (created or truncated to it).
bool MakeSparseFile(const std::string& path, std::int64_t size);
// sha256 of a file as lower-case hex (sha256sum); "" when it cannot be read.
std::string Sha256File(const std::string& path);
// A fast 64-bit digest of a file's bytes and length, as hex (not
// cryptographic: enough to prove that a source image was not changed);
// "" when it cannot be read.
std::string FileDigest(const std::string& path);
// `size` bytes in which every 512-byte sector starts with `tag` (8 bytes,
// padded with '_') followed by its sector number in the file in decimal and
// a zero byte; the rest of the sector is filled from a seed so that no two sectors are equal.
std::vector<std::uint8_t> TaggedBytes(const std::string& tag, std::int64_t size);

// FAT32 (mkfs.vfat -F 32 -s N) partition image of `sizeMiB` MiB, sparse.
// FAT32 needs at least 65525 clusters: 33 MiB at 1 sector per cluster,
// 260 MiB at 8.
bool MakeFat32Image(const std::string& path, int sizeMiB, int sectorsPerCluster);
// Copies a host file into the root folder as `name` (mcopy -i).
bool FatCopyIn(const std::string& image, const std::string& file, const std::string& name);
// Copies a host file so that it lands in several fragments: 2 x `holes`
// small files of `holeClusters` clusters each are copied in, every second
// one is deleted, the FSInfo next-free hint is reset so that the allocator
// fills the holes from the start, and the file is copied. A file larger
// than the holes lands in holes + 1 fragments. The remaining small files are
// "K0002.BIN", "K0004.BIN", ...
bool FatCopyInFragmented(const std::string& image, const std::string& file,
                         const std::string& name, int holes = 3, int holeClusters = 1);
// Copies a host file so that it lands in `pieces` pieces with other files
// between them: for each piece a hole file (`firstClusters` clusters for
// the first, `pieceClusters` for the others) and a one-cluster separator
// "<prefix>S<i>.BIN" of tagged bytes are copied in, the hole files are
// deleted, the FSInfo next-free hint is reset and the file is copied: it
// fills the holes in order and goes on after the last separator. The
// separators stay; delete them with FatDelete(image, prefix + "S*.BIN").
bool FatCopyInPieces(const std::string& image, const std::string& file, const std::string& name,
                     const std::string& prefix, int pieces, int firstClusters, int pieceClusters);
// Deletes a file of the root folder (mdel -i; wildcards allowed).
bool FatDelete(const std::string& image, const std::string& name);
// Sets the FSInfo free count and next-free hint to "unknown" (0xFFFFFFFF).
bool ResetFat32NextFreeHint(const std::string& image);
// The cluster runs of a file as mshowfat lists them: {first, last} pairs.
std::vector<std::pair<std::int64_t, std::int64_t>> FatFileClusters(const std::string& image,
                                                                   const std::string& name);
// Sectors (from the partition's start) of a FAT32 cluster: cluster 2 is the
// first sector of the data area.
std::int64_t Fat32ClusterSector(const std::string& image, std::int64_t cluster);

// NTFS (mkntfs -F -Q) partition image of `sizeMiB` MiB, sparse.
bool MakeNtfsImage(const std::string& path, int sizeMiB, int clusterBytes = 4096);
// Formats the image again over its content (mkntfs --fast).
bool FormatNtfsAgain(const std::string& path, int clusterBytes = 4096);
// Copies a host file into the root folder as `name` (ntfscp).
bool NtfsCopyIn(const std::string& image, const std::string& file, const std::string& name);

// An MBR whole-disk image of `diskMiB` MiB (sfdisk) whose one partition
// starts at sector 2048 and holds `partitionImage` (copied in sparse);
// `type` is the partition type (sfdisk's hex: "7" NTFS, "c" FAT32 LBA).
bool MakeMbrDiskImage(const std::string& disk, int diskMiB, const std::string& partitionImage,
                      const std::string& type);
constexpr std::int64_t kMbrPartitionStart = 2048;

}  // namespace kestrav::test
