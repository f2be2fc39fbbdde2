/*
 * Keeps one lock-free, process-wide stop flag that a signal handler or another thread can set, and
 * that working code polls to throw TInterrupted where it chooses.
 */
#include "platform/Interrupt.h"

#include <atomic>

namespace kestrav {

namespace {
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void RequestInterrupt() noexcept { requested.store(true, std::memory_order_relaxed); }
bool InterruptRequested() noexcept { return requested.load(std::memory_order_relaxed); }
void ClearInterrupt() noexcept { requested.store(false, std::memory_order_relaxed); }
void CheckInterrupt() {
  if (InterruptRequested()) throw TInterrupted{};
}

}  // namespace kestrav
