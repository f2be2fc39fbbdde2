#include "support/DiskImages.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <regex>

#include "support/TestPaths.h"

namespace kestrav::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& name) : path_(TempDir(name)) {}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int RunCommand(const std::string& commandLine, std::string* output) {
  const std::string line =
      "PATH=\"$PATH:/sbin:/usr/sbin\" MTOOLS_SKIP_CHECK=1 " + commandLine + " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) text.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (RunCommand(std::string("command -v ") + t + " >/dev/null") != 0) return false;
  return true;
}

bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

bool PatchBytes(const std::string& path, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

bool MakeSparseFile(const std::string& path, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return ok;
}

std::string Sha256File(const std::string& path) {
  std::string out;
  if (RunCommand("sha256sum " + ShellQuote(path), &out) != 0 || out.size() < 64) return "";
  return out.substr(0, 64);
}

std::string FileDigest(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t h = 0x9E3779B97F4A7C15ull, length = 0;
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size() * 8);
    if (n < 0) {
      ::close(fd);
      return "";
    }
    if (n == 0) break;
    const std::size_t words = (static_cast<std::size_t>(n) + 7) / 8;
    if (n % 8) std::memset(reinterpret_cast<char*>(block.data()) + n, 0, 8 - n % 8);
    for (std::size_t i = 0; i < words; ++i) {
      h ^= block[i] + length + i;
      h *= 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    length += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  h ^= length;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::vector<std::uint8_t> TaggedBytes(const std::string& tag, std::int64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::uint64_t seed = 1469598103934665603ull;
  for (char c : tag) seed = (seed ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  for (std::int64_t s = 0; s * 512 < size; ++s) {
    std::string head = tag.substr(0, 8);
    head.resize(8, '_');
    head += std::to_string(s);
    head += '\0';
    std::uint64_t x = seed ^ (static_cast<std::uint64_t>(s) * 0x9E3779B97F4A7C15ull);
    for (std::int64_t i = 0; i < 512 && s * 512 + i < size; ++i) {
      std::uint8_t b;
      if (i < static_cast<std::int64_t>(head.size())) {
        b = static_cast<std::uint8_t>(head[static_cast<std::size_t>(i)]);
      } else {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x);
      }
      bytes[static_cast<std::size_t>(s * 512 + i)] = b;
    }
  }
  return bytes;
}

// ---- FAT32 ----

bool MakeFat32Image(const std::string& path, int sizeMiB, int sectorsPerCluster) {
  std::error_code ec;
  fs::remove(path, ec);
  if (!MakeSparseFile(path, std::int64_t{sizeMiB} << 20)) return false;
  return RunCommand("mkfs.vfat -F 32 -s " + std::to_string(sectorsPerCluster) + " " +
                    ShellQuote(path) + " >/dev/null") == 0;
}

bool FatCopyIn(const std::string& image, const std::string& file, const std::string& name) {
  return RunCommand("mcopy -o -i " + ShellQuote(image) + " " + ShellQuote(file) + " " +
                    ShellQuote("::/" + name)) == 0;
}

bool FatDelete(const std::string& image, const std::string& name) {
  return RunCommand("mdel -i " + ShellQuote(image) + " " + ShellQuote("::/" + name)) == 0;
}

bool ResetFat32NextFreeHint(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  std::array<std::uint8_t, 512> sector{};
  if (!in.read(reinterpret_cast<char*>(sector.data()), 512)) return false;
  const std::int64_t fsinfo = sector[48] | (sector[49] << 8);
  if (fsinfo == 0 || fsinfo == 0xFFFF) return false;
  const std::array<std::uint8_t, 8> unknown{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return PatchBytes(image, fsinfo * 512 + 488, unknown);
}

bool FatCopyInFragmented(const std::string& image, const std::string& file,
                         const std::string& name, int holes, int holeClusters) {
  std::ifstream in(image, std::ios::binary);
  std::array<std::uint8_t, 512> sector{};
  if (!in.read(reinterpret_cast<char*>(sector.data()), 512)) return false;
  const std::int64_t clusterBytes = std::int64_t{sector[13]} * 512;
  if (clusterBytes == 0 || holes < 1 || holeClusters < 1) return false;

  const fs::path folder = fs::path(image).parent_path() / (fs::path(image).filename().string() + ".fill");
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  std::string copy = "mcopy -o -i " + ShellQuote(image);
  std::string remove = "mdel -i " + ShellQuote(image);
  for (int i = 1; i <= 2 * holes; ++i) {
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "K%04d.BIN", i);
    const auto bytes = TaggedBytes(std::string("K") + std::to_string(i), clusterBytes * holeClusters);
    if (!WriteBytes((folder / fileName).string(), bytes)) return false;
    copy += " " + ShellQuote((folder / fileName).string());
    if (i % 2 == 1) remove += " " + ShellQuote(std::string("::/") + fileName);
  }
  copy += " ::/";
  const bool ok = RunCommand(copy) == 0 && RunCommand(remove) == 0 &&
                  ResetFat32NextFreeHint(image) && FatCopyIn(image, file, name);
  fs::remove_all(folder, ec);
  return ok;
}

bool FatCopyInPieces(const std::string& image, const std::string& file, const std::string& name,
                     const std::string& prefix, int pieces, int firstClusters, int pieceClusters) {
  std::ifstream in(image, std::ios::binary);
  std::array<std::uint8_t, 512> sector{};
  if (!in.read(reinterpret_cast<char*>(sector.data()), 512)) return false;
  const std::int64_t clusterBytes = std::int64_t{sector[13]} * 512;
  if (clusterBytes == 0 || pieces < 1 || firstClusters < 1 || pieceClusters < 1) return false;

  const fs::path folder = fs::path(image).parent_path() / (fs::path(image).filename().string() + ".pieces");
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  std::string copy = "mcopy -o -i " + ShellQuote(image);
  std::string remove = "mdel -i " + ShellQuote(image);
  for (int i = 0; i < pieces; ++i) {
    for (const char kind : {'H', 'S'}) {
      const std::string fileName = prefix + kind + std::to_string(i) + ".BIN";
      const std::int64_t clusters = kind == 'S' ? 1 : i == 0 ? firstClusters : pieceClusters;
      if (!WriteBytes((folder / fileName).string(), TaggedBytes(prefix + kind + std::to_string(i), clusters * clusterBytes)))
        return false;
      copy += " " + ShellQuote((folder / fileName).string());
      if (kind == 'H') remove += " " + ShellQuote("::/" + fileName);
    }
  }
  copy += " ::/";
  const bool ok = RunCommand(copy) == 0 && RunCommand(remove) == 0 && ResetFat32NextFreeHint(image) &&
                  FatCopyIn(image, file, name);
  fs::remove_all(folder, ec);
  return ok;
}

std::vector<std::pair<std::int64_t, std::int64_t>> FatFileClusters(const std::string& image,
                                                                   const std::string& name) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  std::string out;
  if (RunCommand("mshowfat -i " + ShellQuote(image) + " " + ShellQuote("::/" + name), &out) != 0)
    return runs;
  static const std::regex run("<([0-9]+)(?:-([0-9]+))?>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), run); it != std::sregex_iterator(); ++it) {
    const std::int64_t first = std::stoll((*it)[1]);
    const std::int64_t last = (*it)[2].matched ? std::stoll((*it)[2]) : first;
    runs.emplace_back(first, last);
  }
  return runs;
}

std::int64_t Fat32ClusterSector(const std::string& image, std::int64_t cluster) {
  std::ifstream in(image, std::ios::binary);
  std::array<std::uint8_t, 512> s{};
  if (!in.read(reinterpret_cast<char*>(s.data()), 512)) return -1;
  const std::int64_t reserved = s[14] | (s[15] << 8);
  const std::int64_t fats = s[16];
  const std::int64_t fatSectors = std::int64_t{s[36]} | (std::int64_t{s[37]} << 8) |
                                  (std::int64_t{s[38]} << 16) | (std::int64_t{s[39]} << 24);
  return reserved + fats * fatSectors + (cluster - 2) * s[13];
}

// ---- NTFS ----

bool MakeNtfsImage(const std::string& path, int sizeMiB, int clusterBytes) {
  std::error_code ec;
  fs::remove(path, ec);
  if (!MakeSparseFile(path, std::int64_t{sizeMiB} << 20)) return false;
  return RunCommand("mkntfs -F -Q -c " + std::to_string(clusterBytes) + " " + ShellQuote(path) +
                    " >/dev/null") == 0;
}

bool FormatNtfsAgain(const std::string& path, int clusterBytes) {
  return RunCommand("mkntfs -F --fast -c " + std::to_string(clusterBytes) + " " +
                    ShellQuote(path) + " >/dev/null") == 0;
}

bool NtfsCopyIn(const std::string& image, const std::string& file, const std::string& name) {
  return RunCommand("ntfscp -f " + ShellQuote(image) + " " + ShellQuote(file) + " " +
                    ShellQuote(name) + " >/dev/null") == 0;
}

// ---- Whole disks ----

bool MakeMbrDiskImage(const std::string& disk, int diskMiB, const std::string& partitionImage,
                      const std::string& type) {
  std::error_code ec;
  const auto partBytes = static_cast<std::int64_t>(fs::file_size(partitionImage, ec));
  if (ec) return false;
  const std::int64_t partSectors = (partBytes + 511) / 512;
  if ((kMbrPartitionStart + partSectors) * 512 > (std::int64_t{diskMiB} << 20)) return false;
  fs::remove(disk, ec);
  if (!MakeSparseFile(disk, std::int64_t{diskMiB} << 20)) return false;
  const std::string table = "label: dos\nstart=" + std::to_string(kMbrPartitionStart) +
                            ", size=" + std::to_string(partSectors) + ", type=" + type + "\n";
  return RunCommand("printf %s " + ShellQuote(table) + " | sfdisk -q " + ShellQuote(disk)) == 0 &&
         RunCommand("dd if=" + ShellQuote(partitionImage) + " of=" + ShellQuote(disk) +
                    " bs=1M seek=1 conv=notrunc,sparse status=none") == 0;
}

}  // namespace kestrav::test
