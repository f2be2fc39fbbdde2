#include <signal.h>
#include <unistd.h>

#include "platform/Interrupt.h"

namespace kestrav {

namespace {
int exitStatus = 130;

void OnInterrupt(int) {
  if (InterruptRequested()) ::_exit(exitStatus);  // the second request: at once
  RequestInterrupt();
}
}  // namespace

void CatchStopRequests(int secondRequestStatus) {
  exitStatus = secondRequestStatus;
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocking read or write returns early
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace kestrav
