// RequestTimer: numbered time measurements.
#include "core/request_timer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "com/kw_object.h"
#include "util/request_timer_clock.h"

namespace {

// Measures elapsed time for callers that hold only a number. Start stores the clock's reading
// under a new id, Elapsed and Stop subtract it from the current reading, and Stop also forgets the
// id. One mutex per timer object guards its table and id counter, while the clock is shared by all
// timers and can be swapped through KwSetRequestTimerClock.
double SteadyMilliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Atomic because a clock may be replaced while other threads are measuring.
std::atomic<KwMillisecondClock> g_clock{&SteadyMilliseconds};

double Now() {
    return g_clock.load()();
}

class RequestTimer final : public KwObject<IRequestTimer, IRequestMeasurement> {
  public:
    HRESULT get_ActiveCount(LONG* count) override {
        if (!count) return E_POINTER;
        std::lock_guard<std::mutex> g(mu_);
        *count = static_cast<LONG>(starts_.size());
        return S_OK;
    }
    HRESULT Reset() override { return StopAll(); }
    HRESULT IsRunning(LONG id, VARIANT_BOOL* running) override {
        if (!running) return E_POINTER;
        std::lock_guard<std::mutex> g(mu_);
        *running = starts_.count(id) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Moves the start to now and keeps the id; an unknown or stopped id is refused, not created.
    HRESULT Restart(LONG id) override {
        std::lock_guard<std::mutex> g(mu_);
        auto it = starts_.find(id);
        if (it == starts_.end()) return E_INVALIDARG;
        it->second = Now();
        return S_OK;
    }
    HRESULT Start(LONG* id) override {
        if (!id) return E_POINTER;
        std::lock_guard<std::mutex> g(mu_);
        *id = ++lastId_;
        starts_[*id] = Now();
        return S_OK;
    }
    HRESULT Elapsed(LONG id, double* milliseconds) override {
        if (!milliseconds) return E_POINTER;
        *milliseconds = 0;
        std::lock_guard<std::mutex> g(mu_);
        auto it = starts_.find(id);
        if (it == starts_.end()) return E_INVALIDARG;
        *milliseconds = Now() - it->second;
        return S_OK;
    }
    HRESULT StopAll() override {
        std::lock_guard<std::mutex> g(mu_);
        starts_.clear();
        return S_OK;
    }
    // The result pointer may be null when only the stop matters. Started at 1000 and stopped at
    // 1250, a measurement gives 250, and a second Stop returns E_INVALIDARG.
    HRESULT Stop(LONG id, double* milliseconds) override {
        if (milliseconds) *milliseconds = 0;
        std::lock_guard<std::mutex> g(mu_);
        auto it = starts_.find(id);
        if (it == starts_.end()) return E_INVALIDARG;
        if (milliseconds) *milliseconds = Now() - it->second;
        starts_.erase(it);
        return S_OK;
    }

  private:
    std::mutex mu_;
    std::unordered_map<LONG, double> starts_;
    LONG lastId_ = 0;
};

KW_PLATFORM_CLASS(RequestTimer, CLSID_RequestTimer, u"Ostrel.Platform.RequestTimer");

}  // namespace

// Measurements already running keep the start read from the old clock, so replace the clock before
// starting any.
void KwSetRequestTimerClock(KwMillisecondClock clock) {
    g_clock = clock ? clock : &SteadyMilliseconds;
}
