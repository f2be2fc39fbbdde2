#include <windows.h>

#include "platform/Interrupt.h"

namespace kestrav {

namespace {
int exitStatus = 130;

// Runs on a thread of its own: Ctrl+C, Ctrl+Break and closing the console.
BOOL WINAPI OnControl(DWORD) {
  if (InterruptRequested()) ExitProcess(static_cast<UINT>(exitStatus));  // the second request: at once
  RequestInterrupt();
  return TRUE;
}
}  // namespace

void CatchStopRequests(int secondRequestStatus) {
  exitStatus = secondRequestStatus;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace kestrav
