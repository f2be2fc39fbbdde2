// Whole processes timed for the benchmarks that compare a command of the
// program with a system tool (cat, cp) in one run: wall time from spawn to
// exit, user + system time, and the child's peak resident size.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kestrav::bench {

struct TProcessRun {
  double Seconds = 0;     // wall time, spawn to exit
  double CpuSeconds = 0;  // user + system
  long MaxRssKiB = 0;
  int Status = -1;        // exit status; -1 when it did not start or was killed
};

// Runs argv[0] (searched in PATH) with standard output to `stdoutPath`
// and standard error to `stderrPath` (created or emptied) when given.
inline TProcessRun RunProcess(const std::vector<std::string>& argv, const char* stdoutPath = nullptr,
                              const char* stderrPath = nullptr) {
  TProcessRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath) posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stderrPath) posix_spawn_file_actions_addopen(&actions, 2, stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  run.MaxRssKiB = usage.ru_maxrss;
  run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The best (shortest) of `runs` runs of the same command.
inline TProcessRun BestOf(int runs, const std::vector<std::string>& argv, const char* stdoutPath = nullptr,
                          const char* stderrPath = nullptr) {
  TProcessRun best;
  for (int i = 0; i < runs; ++i) {
    const TProcessRun r = RunProcess(argv, stdoutPath, stderrPath);
    if (i == 0 || (r.Status == 0 && (best.Status != 0 || r.Seconds < best.Seconds))) {
      const long rss = std::max(best.MaxRssKiB, r.MaxRssKiB);
      best = r;
      best.MaxRssKiB = rss;
    } else {
      best.MaxRssKiB = std::max(best.MaxRssKiB, r.MaxRssKiB);
    }
  }
  return best;
}

// Runs `work` in a forked child and returns its verdict. A process spawned
// later starts from the spawner's memory high-water mark (posix_spawn shares
// it until exec, and exec counts it into the child's peak), so work that
// needs much memory, such as building a benchmark's image, runs in a child
// to leave the measured commands' peaks their own.
template <typename Work>
bool InChild(Work work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's own executables sit beside the benchmarks in the build tree.
// KESTRAV_BENCH_PROGRAM, when set, names another `kestrav` to measure (an
// older build, for a before-and-after figure).
inline std::string BuiltProgram(const std::string& name) {
  if (const char* other = std::getenv("KESTRAV_BENCH_PROGRAM"); other && *other && name == "kestrav") return other;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace kestrav::bench
