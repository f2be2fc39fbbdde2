// Choosing and opening a source, reading its sectors plainly and through the
// scan's 6 MiB read-ahead window, and preparing it for a scan. Sources are
// opened read-only; nothing is ever written to them.
#include "volume/VolumeReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/Form.h"
#include "platform/ByteReader.h"
#include "platform/Formats.h"
#include "platform/Text.h"
#include "volume/BootSector.h"
#include "volume/FreeClusterMap.h"

namespace kestrav {

// ---- Platform side of sources ----

std::int64_t RoundBytesToSectors(std::int64_t bytes) {
  if (bytes < 0) return 0;  // a failed query (-1 bytes) rounds to 0
  return RoundHalfEven(bytes, 512);
}

bool ParseDiskName(const std::string& name, int& disk) {
  const std::size_t prefix = std::strlen(kDiskPrefix);
  if (name.size() <= prefix || name.compare(0, prefix, kDiskPrefix) != 0) return false;
  const std::string digits = name.substr(prefix);
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(),
                                        [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  disk = std::stoi(digits);
  return true;
}

std::vector<std::string> WholeDisksFromPartitions(const std::string& partitionsText,
                                                  bool (*isWholeDisk)(const std::string& name)) {
  std::vector<std::string> disks;
  std::istringstream in(partitionsText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    long major, minor, blocks;
    std::string name;
    if (!(ls >> major >> minor >> blocks >> name)) continue;
    for (const char* skip : {"loop", "ram", "zram", "sr", "fd"})
      if (name.rfind(skip, 0) == 0) name.clear();
    if (!name.empty() && isWholeDisk(name)) disks.push_back(name);
  }
  return disks;
}

namespace {

bool SysBlockHas(const std::string& name) {
  struct stat st{};
  return ::stat(("/sys/block/" + name).c_str(), &st) == 0;
}

}  // namespace

std::string WholeDiskPath(int disk) {
  std::ifstream in("/proc/partitions");
  if (!in || disk < 0) return "";
  std::stringstream text;
  text << in.rdbuf();
  const auto disks = WholeDisksFromPartitions(text.str(), SysBlockHas);
  if (disk >= static_cast<int>(disks.size())) return "";
  return "/dev/" + disks[static_cast<std::size_t>(disk)];
}

std::string VolumeFileSystemName(const std::string& path) {
  TFileStream volume;
  if (!volume.OpenRead(path)) return "";
  std::vector<std::uint8_t> head(kFileSystemProbeSize);
  const std::int64_t n = volume.ReadAt(0, head);
  if (n <= 0) return "";
  head.resize(static_cast<std::size_t>(n));
  return DetectFileSystemName(head);
}

// ---- Choosing a source ----

namespace {

// Opens `path` read-only as the source, closing the earlier one. A new
// source: the old one's size and window describe nothing here.
bool OpenSource(Tfrmfindmdffile& form, const std::string& path) {
  form.TotalSectors = 0;
  form.State.ScanWindowStart = form.State.ScanWindowEnd = 0;
  form.State.ScanWindow.clear();
  return form.State.VolumeHandle.OpenRead(path);
}

bool PrepareFromBootSector(Tfrmfindmdffile& form, std::uint8_t& ScanStep,
                           std::int32_t& StartSector, std::int64_t& total);

}  // namespace

void Tfrmfindmdffile::ComboBox1Select() {
  if (ComboBox1.Text() != kImageItem) {
    // A logical drive: named only; the scan opens it.
    Label16.SetCaption("DRIVER");
    Label5.SetCaption(Trim(VolumeFileSystemName(Trim(ComboBox1.Text()))));
  } else {
    Label16.SetCaption("IMG");
    if (auto chosen = Host.OpenDialog("请选择img文件", "")) edtfilename.SetText(*chosen);
    if (!OpenSource(*this, Trim(edtfilename.Text()))) {
      Host.ShowMessage(kOpenFailedMessage);
      return;
    }
    if (Host.AskYesNo("数据文件类型选择",
                      "此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否")) {
      State.WholeDiskImage = false;
      std::array<std::uint8_t, kBootSectorSize> sector{};
      const std::int32_t r = ReadSectors(sector, 0, 1);
      if (r != 0) {
        Memo1.Add("512error" + std::to_string(r) + "sec0");
        return;
      }
      TBootSector boot;
      ParseBootSector(sector, boot);
      const std::string fs = PartitionFileSystem(boot);
      if (fs.empty()) {
        Host.ShowMessage(kUnknownPartitionMessage);
        return;
      }
      Label5.SetCaption(fs);
    } else {
      State.WholeDiskImage = true;
      RadioButton2.SetChecked(true);
      CheckBox2.SetChecked(false);
      CheckBox2.SetEnabled(false);
      Button2Click();
    }
  }
  Button2.SetEnabled(true);
}


// ---- Reading sectors ----

std::int32_t Tfrmfindmdffile::ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first,
                                          std::int64_t count) {
  TFileStream& volume = State.VolumeHandle;
  if (!volume.IsOpen() || first < 0 || first > std::numeric_limits<std::int64_t>::max() / 512)
    return 2;
  if (TotalSectors > 0 && count > TotalSectors - first) count = TotalSectors - first;
  if (count < 0 || count > std::numeric_limits<std::int64_t>::max() / 512) return 3;
  const std::int64_t want = count * 512;
  const std::size_t room = std::min<std::size_t>(buffer.size(), static_cast<std::uint64_t>(want));
  const std::int64_t got = room == 0 ? 0 : volume.ReadAt(first * 512, buffer.first(room));
  return got == want ? 0 : 3;
}

namespace {

constexpr std::int64_t kSectorBytes = 512;

}  // namespace

// The window's bytes: ScanWindow holds ScanWindow.size() valid bytes from
// sector ScanWindowStart on. A short last window shrinks it to what was
// loaded, and a window that could not be loaded empties it, so that a
// sector the buffer does not hold is read on its own.
std::int32_t Tfrmfindmdffile::ReadPageHeader(std::span<std::uint8_t> dest, bool useWindow,
                                             std::int64_t total, std::int64_t windowSize,
                                             std::int64_t sector) {
  if (dest.size() < static_cast<std::size_t>(kPageHeaderBytes)) return 1;
  Unitfunc& st = State;

  auto fromWindow = [&]() {
    const std::int64_t at = (sector - st.ScanWindowStart) * kSectorBytes;
    if (!InRange(st.ScanWindow.size(), at, kPageHeaderBytes)) return false;
    std::memcpy(dest.data(), st.ScanWindow.data() + at, kPageHeaderBytes);
    return true;
  };
  auto direct = [&]() -> std::int32_t {
    std::array<std::uint8_t, kSectorBytes> one{};
    if (ReadSectors(one, sector, 1) != 0) return 1;
    std::memcpy(dest.data(), one.data(), kPageHeaderBytes);
    return 0;
  };

  // 1. Inside the window.
  if (sector >= st.ScanWindowStart && sector < st.ScanWindowEnd)
    return fromWindow() ? 0 : direct();
  // 2. Window off, or below the window: one sector, the window stays.
  if (!useWindow || sector < st.ScanWindowStart) return direct();
  // 3. Ahead: move the window forward by whole windows to the one holding
  // the sector and load only that one (short when the source ends in it).
  if (windowSize <= 0 || windowSize > (std::int64_t{1} << 21)) return direct();
  const std::int64_t start =
      st.ScanWindowEnd + (sector - st.ScanWindowEnd) / windowSize * windowSize;
  if (start > kMaxScanSectors) return direct();
  st.ScanWindowStart = static_cast<std::int32_t>(start);
  st.ScanWindowEnd = static_cast<std::int32_t>(std::min(start + windowSize, kMaxScanSectors));
  const std::int64_t n = std::min(windowSize, total - start);
  const std::size_t bytes = static_cast<std::size_t>(std::max<std::int64_t>(n, 0)) * kSectorBytes;
  if (st.ScanWindow.size() != bytes) st.ScanWindow.resize(bytes);
  if (n <= 0 || ReadSectors(st.ScanWindow, start, n) != 0) {
    // The sectors of a window that cannot be loaded are read one by one.
    st.ScanWindow.clear();
    return direct();
  }
  fromWindow();
  return 0;
}

// ---- Preparing a scan ----

bool Tfrmfindmdffile::PrepareScanSource(std::uint8_t& ScanStep, std::int32_t& StartSector,
                                        std::int32_t& Total) {
  Unitfunc& st = State;
  const std::string name = Trim(ComboBox1.Text());
  std::int64_t total = 0;
  // Reads while preparing are not cut at an earlier source's size.
  TotalSectors = 0;
  st.ScanWindowStart = st.ScanWindowEnd = 0;

  auto finish = [&]() {
    if (total > kMaxScanSectors) {
      Host.ShowMessage(kTooManySectorsMessage);
      return false;
    }
    Total = static_cast<std::int32_t>(total);
    Edit1.SetText(std::to_string(Total));
    return true;
  };

  if (Label16.Caption() != "DRIVER") {
    // A. An image file, opened when it was chosen.
    if (!st.VolumeHandle.IsOpen()) {
      Host.ShowMessage(kOpenFailedMessage);
      return false;
    }
    total = RoundBytesToSectors(st.VolumeHandle.Size());
    if (st.WholeDiskImage) {
      ScanStep = 8;
      st.SectorsPerCluster = 8;
      StartSector = 0;
      return finish();
    }
  } else {
    int disk = 0;
    if (ParseDiskName(name, disk)) {
      // B.1 A whole disk, with its real size.
      const std::string path = WholeDiskPath(disk);
      if (path.empty() || !OpenSource(*this, path)) {
        Host.ShowMessage(kOpenFailedMessage);
        return false;
      }
      total = RoundBytesToSectors(st.VolumeHandle.Size());
      ScanStep = 1;
      st.SectorsPerCluster = 8;
      StartSector = 0;
      // A whole disk has no cluster map: every sector is examined, as for a
      // whole-disk image.
      CheckBox2.SetChecked(false);
      return finish();
    }
    // B.2 A logical drive: its device, measured once open.
    if (!OpenSource(*this, name)) {
      Host.ShowMessage(kOpenFailedMessage);
      return false;
    }
    total = RoundBytesToSectors(st.VolumeHandle.Size());
  }
  return PrepareFromBootSector(*this, ScanStep, StartSector, total) && finish();
}

namespace {

// C. The boot-sector steps of a partition image or a logical drive.
bool PrepareFromBootSector(Tfrmfindmdffile& form, std::uint8_t& ScanStep,
                           std::int32_t& StartSector, std::int64_t& total) {
  Unitfunc& st = form.State;
  // C.1
  std::array<std::uint8_t, kBootSectorSize> sector{};
  const std::int32_t r = form.ReadSectors(sector, 0, 1);
  if (r != 0) {
    form.Memo1.Add("512error" + std::to_string(r) + "sec0");
    return false;
  }
  TBootSector boot;
  ParseBootSector(sector, boot);
  const bool ntfs = form.Label5.Caption() == "NTFS";
  const bool fat32 = form.Label5.Caption() == "FAT32";
  // C.2 The step is a divisor of the scan: 0 is refused.
  if (boot.SectorsPerCluster == 0) {
    form.Host.ShowMessage(kZeroClusterMessage);
    return false;
  }
  st.SectorsPerCluster = boot.SectorsPerCluster;
  ScanStep = boot.SectorsPerCluster;
  // C.3
  if (ntfs) form.MftCluster = boot.MftCluster;
  // C.4
  if (form.RadioButton2.Checked()) ScanStep = 1;
  // C.5
  StartSector = 0;
  std::int64_t dataStart = 0;
  if (fat32) {
    dataStart = Fat32DataStartSector(boot);
    if (form.Label16.Caption() == "DRIVER") total = boot.TotalSectors32;
  }
  if (total > kMaxScanSectors || dataStart > kMaxScanSectors) {
    form.Host.ShowMessage(kTooManySectorsMessage);
    return false;
  }
  // C.6
  if (ntfs && form.CheckBox2.Checked()) {
    if (form.BuildBitmapFile(st.StoreFolder + "bitmap") != 0) {
      form.Host.ShowMessage(kBitmapFailedMessage);
      return false;
    }
  }
  // C.7 Set up in every mode; the data area is where the scan starts.
  if (fat32) {
    StartSector = static_cast<std::int32_t>(dataStart);
    form.FatStartSector = boot.ReservedSectors;
    form.DataStartSector = dataStart;
    form.FatWindowSector = boot.ReservedSectors;
    form.FatWindowStart = 0;
    form.FatWindowEnd = kFatWindowBytes;
    const std::int32_t f = form.ReadSectors(form.FatWindow, form.FatWindowSector, kFatWindowSectors);
    if (f != 0) {
      form.Memo1.Add("读fat表错误" + std::to_string(f) + "sec" + std::to_string(form.FatWindowSector));
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace kestrav
