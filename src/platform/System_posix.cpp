/*
 * Carries out the system services with direct POSIX calls, keeping no data between them. A folder
 * number is a real file descriptor, so each one OpenFolder returns has to go to CloseFolder or it
 * stays open.
 */
#include "platform/System.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace kestrav {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // Needs argc of at least 1, since the range starts after the program's name.
  return std::vector<std::string>(argv + 1, argv + argc);
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

bool IsDeviceNamespacePath(const std::string&) { return false; }

int OpenFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void CloseFolder(int folder) {
  if (folder >= 0) ::close(folder);
}

bool IsReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before any byte was written, so the same stretch is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close can change it. A write of 0 bytes sets no errno, so EIO stands
      // in and the loop cannot run forever.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return ::close(fd) == 0 ? 0 : errno;
}

std::string DefaultLogBase() {
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : ".";
  // base is never empty here, so back() is valid: "/home/u" becomes "/home/u/", and an unset HOME
  // gives "./".
  if (base.back() != '/') base += '/';
  return base;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void PreferHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto base = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  // The start is rounded up and the end down, so no memory outside the buffer is advised. For 5
  // MiB at 0x300000, from is 0x400000 and to is 0x800000; a buffer with no whole aligned stretch
  // is left alone.
  const std::uintptr_t from = (base + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (base + bytes) & ~(huge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kestrav
