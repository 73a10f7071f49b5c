// The time limit of the request being served on the calling thread. The host arms it before it
// hands a request to the service and disarms it after; loops that may run long over request input
// or data (XML reading, geometry parsing, cursors, writers) ask RequestDeadlinePassed() as often
// as they like and, when it answers true, stop and fail with ReportRequestDeadline().
//
//     while (cursor has rows) {
//         if (RequestDeadlinePassed()) return ReportRequestDeadline();
//         ...
//     }
//
// A check costs a thread-local read and, every few calls, the kernel's coarse clock (no system
// call). Once passed, the answer stays true until the thread is disarmed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "com/types.h"

// The failure of a request that ran past its time limit.
constexpr HRESULT E_REQUEST_DEADLINE = static_cast<HRESULT>(0x800705B4u);  // ERROR_TIMEOUT

// Whether the calling thread's request has run past its time limit, or every request was
// cancelled. False on a thread that serves no armed request.
bool RequestDeadlinePassed();
// The time the calling thread's request has left (0 once passed), or -1 ms when it has no limit.
std::chrono::milliseconds RequestTimeLeft();
// Sets the thread's error info to say that the request ran past its time limit, and returns
// E_REQUEST_DEADLINE.
HRESULT ReportRequestDeadline();

// Ends the calling thread's armed request at once, for reason: RequestDeadlinePassed() answers
// true from now on and ReportRequestDeadline() reports reason (a fault of the request, not of the
// server). Nothing on a thread that serves no armed request.
void EndRequest(std::u16string_view reason);
// Whether EndRequest ended the calling thread's request: a fault of the request, where a passed
// time limit or a cancellation is the server's.
bool RequestEndedByItself();

// Arms the calling thread for one request (limit <= 0: no time limit, cancellation still counts)
// and disarms it when it goes.
class RequestDeadlineScope {
  public:
    explicit RequestDeadlineScope(std::chrono::milliseconds limit);
    ~RequestDeadlineScope();
    RequestDeadlineScope(const RequestDeadlineScope&) = delete;
    RequestDeadlineScope& operator=(const RequestDeadlineScope&) = delete;
};

// Makes every armed request, now and later, see its deadline passed (a stopping server), or
// lifts that again.
void CancelAllRequests(bool cancel);
