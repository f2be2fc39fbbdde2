// A request to stop a long command, made by the front end (the command
// line's SIGINT and SIGTERM) and honoured by the engines at a record
// boundary: the scan ends as its stop button ends it, writers throw
// TInterrupted from where they take the next record, so that every output
// still pending keeps its temporary name (platform/FileStream.h).
#pragma once

namespace kestrav {

struct TInterrupted {};

// Async-signal-safe: sets the request.
void RequestInterrupt() noexcept;
bool InterruptRequested() noexcept;
// Forgets the request (tests; a front end that goes on after one).
void ClearInterrupt() noexcept;
// Makes the system's stop requests (SIGINT and SIGTERM; Ctrl+C, Ctrl+Break
// and closing the console on Windows) requests to stop; a second request
// ends the process at once with `secondRequestStatus`.
void CatchStopRequests(int secondRequestStatus);
// Throws TInterrupted when a stop was requested. Never called where an
// exception cannot pass (destructors, noexcept code).
void CheckInterrupt();

}  // namespace kestrav
