#include "core/request_deadline.h"

#include <time.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "com/errorinfo.h"
#include "core/server_fault.h"

namespace {

// Calls between two clock reads: a loop of cheap steps reads the clock rarely, a loop of slow
// steps still notices within a few of them.
constexpr unsigned kCallsPerClockRead = 8;

struct ThreadDeadline {
    bool armed = false;
    bool passed = false;
    unsigned countdown = 0;
    int64_t atNs = INT64_MAX;
    std::u16string reason;  // why EndRequest ended it; empty: its time ran out
};

thread_local ThreadDeadline t_deadline;
std::atomic<bool> g_cancelled{false};

// The coarse clock is read from the vDSO page: no system call, a few milliseconds' resolution.
int64_t CoarseNowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

bool RequestDeadlinePassed() {
    ThreadDeadline& d = t_deadline;
    if (!d.armed) return false;
    if (d.passed) return true;
    if (d.countdown-- != 0) return false;
    d.countdown = kCallsPerClockRead - 1;
    d.passed = g_cancelled.load(std::memory_order_relaxed) || CoarseNowNs() >= d.atNs;
    return d.passed;
}

std::chrono::milliseconds RequestTimeLeft() {
    const ThreadDeadline& d = t_deadline;
    if (!d.armed || d.atNs == INT64_MAX) return std::chrono::milliseconds(-1);
    if (d.passed || g_cancelled.load(std::memory_order_relaxed))
        return std::chrono::milliseconds(0);
    const int64_t left = d.atNs - CoarseNowNs();
    return std::chrono::milliseconds(left > 0 ? left / 1000000 : 0);
}

void EndRequest(std::u16string_view reason) {
    ThreadDeadline& d = t_deadline;
    if (!d.armed || d.passed) return;
    d.passed = true;
    d.reason = reason;
}

bool RequestEndedByItself() {
    const ThreadDeadline& d = t_deadline;
    return d.armed && d.passed && !d.reason.empty();
}

HRESULT ReportRequestDeadline() {
    const ThreadDeadline& d = t_deadline;
    // The server ran out of time, not the client out of manners: a lighter moment may serve it.
    if (d.reason.empty()) NoteServerFault(ServerFault::Unavailable);
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Put())) || !create) return E_REQUEST_DEADLINE;
    create->SetSource(u"RequestDeadline");
    create->SetDescription(!d.reason.empty() ? d.reason.c_str()
                           : g_cancelled.load(std::memory_order_relaxed)
                               ? u"The request was cancelled: the server is stopping."
                               : u"The request ran past its time limit.");
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.Get());
    return E_REQUEST_DEADLINE;
}

RequestDeadlineScope::RequestDeadlineScope(std::chrono::milliseconds limit) {
    ThreadDeadline& d = t_deadline;
    d.armed = true;
    d.passed = false;
    d.countdown = 0;
    d.atNs = limit.count() > 0 ? CoarseNowNs() + limit.count() * 1000000 : INT64_MAX;
}

RequestDeadlineScope::~RequestDeadlineScope() {
    t_deadline = ThreadDeadline{};
}

void CancelAllRequests(bool cancel) {
    g_cancelled.store(cancel, std::memory_order_relaxed);
}
