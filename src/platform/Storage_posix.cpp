// The storage snapshot from Linux's sysfs, the mount table and the loop
// devices' status.
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/Storage.h"

namespace kestrav {

namespace {

// A file that cannot be opened and an empty file both give "", so callers see a missing sysfs
// entry as an absent value rather than an error.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "major:minor" as a device number; 0 when it is none.
std::uint64_t ParseDevNumber(const std::string& text) {
  unsigned major = 0, minor = 0;
  char colon = 0;
  std::istringstream in(text);
  // Reading stops after the minor number and ignores what follows: "8:1" gives makedev(8, 1).
  // Since 0 means none, "0:0" also counts as none, while "0:22" is kept.
  if (!(in >> major >> colon >> minor) || colon != ':') return 0;
  return makedev(major, minor);
}

// Names come in the order readdir gives them, unsorted. A folder that cannot be opened gives an
// empty list, so a device without a holders folder simply has no holders.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The file a loop device shows: from sysfs's path, else from the device's
// own status (which names the file even when its path was removed).
bool LoopBacking(const TSystemRoots& roots, const std::string& disk, TFileKey& key) {
  std::string path = FirstLine(roots.Sys + "/block/" + disk + "/loop/backing_file");
  struct stat st{};
  // The path counts only if it can be reached now; otherwise the device itself is asked below. The
  // key is written only when the result is true.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    key = {st.st_dev, st.st_ino};
    return true;
  }
  if (roots.Dev.empty()) return false;
  const int fd = ::open((roots.Dev + "/" + disk).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  loop_info64 info{};
  // The result is kept so that the descriptor is closed on success and failure alike.
  const bool ok = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  ::close(fd);
  if (!ok) return false;
  key = {static_cast<std::uint64_t>(info.lo_device), static_cast<std::uint64_t>(info.lo_inode)};
  return true;
}

// Mount table fields are escaped as octal (\040 for a space).
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Three characters must follow the backslash, and all must be octal digits, so stoi cannot
    // throw. "\040" gives 32, a space; i moves by 3 here and by 1 in the loop, past all four
    // characters. Anything else is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// The order matters: devices are collected first, because holders and mounts are then matched by
// name against the finished list. An empty root skips its section and leaves that part of the
// snapshot empty.
TStorageSnapshot ReadStorageSnapshot(const TSystemRoots& roots) {
  TStorageSnapshot snapshot;
  // Names are kept until every device is read, since a holder may be listed after the device it
  // holds.
  std::map<std::string, std::vector<std::string>> holderNames;  // by device name
  if (!roots.Sys.empty()) {
    const std::string block = roots.Sys + "/block/";
    for (const std::string& disk : Entries(block)) {
      const std::string folder = block + disk;
      TBlockDevice whole;
      whole.Name = disk;
      whole.Rdev = ParseDevNumber(FirstLine(folder + "/dev"));
      // Skipping a disk without a number skips its partitions too, as they would have no valid
      // Disk.
      if (whole.Rdev == 0) continue;
      whole.Disk = whole.Rdev;
      if (Exists(folder + "/loop")) whole.HasBacking = LoopBacking(roots, disk, whole.Backing);
      holderNames[disk] = Entries(folder + "/holders");
      for (const std::string& part : Entries(folder)) {
        const std::string partFolder = folder + "/" + part;
        // A disk's folder also holds entries that are not partitions, such as "holders"; only a
        // partition's folder has a "partition" file.
        if (!Exists(partFolder + "/partition")) continue;
        TBlockDevice p;
        p.Name = part;
        p.Rdev = ParseDevNumber(FirstLine(partFolder + "/dev"));
        p.Disk = whole.Rdev;
        if (p.Rdev == 0) continue;
        holderNames[part] = Entries(partFolder + "/holders");
        snapshot.Devices.push_back(p);
      }
      snapshot.Devices.push_back(whole);
    }
  }
  // Holder names become device numbers here; a name that matches no collected device is dropped.
  for (TBlockDevice& d : snapshot.Devices)
    for (const std::string& name : holderNames[d.Name])
      for (const TBlockDevice& h : snapshot.Devices)
        if (h.Name == name) d.Holders.push_back(h.Rdev);

  if (!roots.MountInfo.empty()) {
    std::ifstream in(roots.MountInfo);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string id, parent, numbers, word;
      if (!(fields >> id >> parent >> numbers)) continue;
      // The number of fields before "-" varies, so they are skipped by the separator rather than
      // counted. In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw", numbers is "8:2", type "ext4"
      // and source "/dev/sda2".
      while (fields >> word && word != "-") {
      }
      std::string type, source;
      if (!(fields >> type >> source)) continue;
      TMountedFileSystem m;
      m.FileSystem = ParseDevNumber(numbers);
      if (m.FileSystem == 0) continue;
      source = Unescape(source);
      // "/dev/sda2" gives "sda2". Without a slash, npos + 1 wraps to 0 and the whole source is the
      // name.
      const std::string name = source.substr(source.find_last_of('/') + 1);
      if (source.rfind("/dev/", 0) == 0)
        for (const TBlockDevice& d : snapshot.Devices)
          if (d.Name == name) m.Device = d.Rdev;
      struct stat st{};
      // Tried only when no device matched by name, as for a link under /dev whose last part is not
      // the kernel's name; stat follows it to the block device.
      if (m.Device == 0 && !source.empty() && source[0] == '/' && ::stat(source.c_str(), &st) == 0 &&
          S_ISBLK(st.st_mode))
        m.Device = st.st_rdev;
      snapshot.Mounts.push_back(m);
    }
  }
  return snapshot;
}

}  // namespace kestrav
