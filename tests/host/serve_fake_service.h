// A stand-in for the service class, registered under its class id in the test process, so the
// host drives it exactly as it drives the real one. It echoes what it is given, records the
// threads it is called on, and answers as the query string asks:
//   status=N      response properties with that status, Content-Type application/xml, X-Test
//   badheader=1   a response-properties header whose value would end the header line
//   file=1        the echo written to a file in the output folder, answered by its path
//   file=2        the same in a subfolder of the output folder
//   fail=1        the entry fails with error text "handler failed"
// Construct fails with the text of its "FailConstruct" property when that is set, BeforeStart
// with the text of "RefuseStart".
#pragma once

#include <string>
#include <vector>

#include "com/types.h"
#include "host/service_object.h"

struct FakeServiceRecord {
    DWORD constructThread = 0;
    DWORD destroyThread = 0;
    std::vector<DWORD> handleThreads;
    bool helperAttached = false;
    bool helperDetached = false;
};

// Registers the fake under the service's class id (idempotent).
void RegisterFakeService();
// Every fake object made so far in this process, in order of creation.
std::vector<FakeServiceRecord> FakeServiceRecords();
// While closed, Construct waits on objects whose "WaitAtGate" property is set.
void CloseFakeGate();
void OpenFakeGate();
// How often BeforeStart has passed.
int FakeBeforeStartCalls();
// A helper factory whose helper tells the fake its output folder.
HelperFactory FakeHelperFactory();
