// RequestTimer: measures the time of requests. Each Start hands out an id; Elapsed reads and Stop
// ends a measurement. Times are milliseconds of a steady clock.
#pragma once

#include "com/types.h"

// The interface a service keeps.
struct IRequestTimer : IUnknown {
    KW_IID("095AD80D-6326-4919-9C62-17E2025F48FC");
    // Measurements started and not stopped.
    virtual HRESULT get_ActiveCount(LONG* count) = 0;
    // Drops every running measurement.
    virtual HRESULT Reset() = 0;
};
inline constexpr IID IID_IRequestTimer = IRequestTimer::kIid;

struct IRequestMeasurement : IUnknown {
    KW_IID("CCB4375E-6C0D-408B-9CF1-C512F5512CC3");
    virtual HRESULT get_ActiveCount(LONG* count) = 0;  // 3
    // Whether id names a running measurement.
    virtual HRESULT IsRunning(LONG id, VARIANT_BOOL* running) = 0;  // 4
    // Starts id's measurement again from now; E_INVALIDARG for an unknown id.
    virtual HRESULT Restart(LONG id) = 0;  // 5
    // A new measurement; ids are positive and never reused by one timer.
    virtual HRESULT Start(LONG* id) = 0;  // 6
    // Milliseconds since id's start; E_INVALIDARG (and 0) for an unknown id.
    virtual HRESULT Elapsed(LONG id, double* milliseconds) = 0;  // 7
    virtual HRESULT StopAll() = 0;                               // 8
    // Ends id's measurement and gives its milliseconds; E_INVALIDARG (and 0) for an unknown id.
    virtual HRESULT Stop(LONG id, double* milliseconds) = 0;  // 9
};
inline constexpr IID IID_IRequestMeasurement = IRequestMeasurement::kIid;
inline constexpr CLSID CLSID_RequestTimer = KwGuid("7AF90EC5-CDFE-475E-8C32-BCE1C278D001");
