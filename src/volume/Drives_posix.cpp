#include "volume/Drives.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/FileStream.h"
#include "platform/Formats.h"
#include "platform/Messages.h"
#include "volume/BootSector.h"

namespace kestrav {

namespace {

bool SysBlockHas(const std::string& name) {
  struct stat st{};
  return ::stat(("/sys/block/" + name).c_str(), &st) == 0;
}

std::string ReadPartitionsText() {
  std::ifstream in("/proc/partitions");
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> BlockDevicesFromPartitions(const std::string& partitionsText) {
  std::vector<std::string> names;
  std::istringstream in(partitionsText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    long major, minor, blocks;
    std::string name;
    if (!(ls >> major >> minor >> blocks >> name)) continue;
    bool skip = false;
    for (const char* prefix : {"loop", "ram", "zram", "sr", "fd"}) skip = skip || name.rfind(prefix, 0) == 0;
    if (!skip) names.push_back(name);
  }
  return names;
}

bool ListBlockDevices(std::vector<std::string>& drives) {
  if (!std::ifstream("/proc/partitions")) return false;
  const std::vector<std::string> names = BlockDevicesFromPartitions(ReadPartitionsText());
  std::set<std::string> parents;
  for (const auto& n : names)
    for (const auto& m : names)
      if (m != n && m.rfind(n, 0) == 0) parents.insert(n);
  for (const auto& n : names)
    if (!parents.count(n)) drives.push_back("/dev/" + n);
  return true;
}

std::vector<std::string> WholeDisksFromPartitions(const std::string& partitionsText,
                                                  bool (*isWholeDisk)(const std::string& name)) {
  std::vector<std::string> disks;
  for (const std::string& name : BlockDevicesFromPartitions(partitionsText))
    if (isWholeDisk(name)) disks.push_back(name);
  return disks;
}

std::string WholeDiskPath(int disk) {
  if (disk < 0 || !std::ifstream("/proc/partitions")) return "";
  const auto disks = WholeDisksFromPartitions(ReadPartitionsText(), SysBlockHas);
  if (disk >= static_cast<int>(disks.size())) return "";
  return "/dev/" + disks[static_cast<std::size_t>(disk)];
}

namespace {

// "MAJOR:MINOR" of a sysfs "dev" file as a device number; 0 when unreadable.
std::uint64_t ReadDevFile(const std::string& path) {
  std::ifstream in(path);
  unsigned major = 0, minor = 0;
  char colon = 0;
  if (!(in >> major >> colon >> minor) || colon != ':') return 0;
  return makedev(major, minor);
}

}  // namespace

std::uint64_t WholeDiskOf(std::uint64_t device, std::string* path) {
  if (device == 0) return 0;
  const std::string link =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char resolved[PATH_MAX];
  if (::realpath(link.c_str(), resolved) == nullptr) return 0;
  std::string node = resolved;
  struct stat st{};
  if (::stat((node + "/partition").c_str(), &st) == 0) node = node.substr(0, node.find_last_of('/'));
  const std::uint64_t disk = ReadDevFile(node + "/dev");
  if (disk != 0 && path) *path = "/dev/" + node.substr(node.find_last_of('/') + 1);
  return disk;
}

}  // namespace kestrav
