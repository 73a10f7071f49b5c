// One constructed service object, driven through its host interfaces only. Created, called and
// released on one thread: the service's classes are apartment-threaded.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "com/types.h"
#include "host_config.h"
#include "host_request.h"
#include "soe/soe.h"

// Makes the server-object helper a service object is attached to; called on the service's
// thread. A null helper is allowed (the service then has no server object).
using HelperFactory =
    std::function<HRESULT(const HostConfig& config, ComPtr<IUnknown>* helper, std::string* error)>;

class ServiceObject {
  public:
    // Creates the service class, attaches the helper and constructs the object with the
    // configuration's extension properties. On failure *error holds the service's error text.
    static std::unique_ptr<ServiceObject> Create(const HostConfig& config,
                                                 const HelperFactory& helpers, std::string* error);
    ~ServiceObject();
    ServiceObject(const ServiceObject&) = delete;
    ServiceObject& operator=(const ServiceObject&) = delete;

    // One request. A failing entry answers 500 with the service's error text.
    HostResponse Handle(const HostRequest& request, const std::string& capabilities);

  private:
    ServiceObject() = default;

    ComPtr<IServerObjectExtension> extension_;
    ComPtr<IWebRequestHandler2> handler_;
    ComPtr<IWebRequestHandler> plainHandler_;  // a class without the second entry
    std::string outputDir_;
};

// Whether the service class can be created at all (the registry names a library that offers
// it): S_OK, or the creation failure.
HRESULT ProbeServiceClass();
// A sentence on why the service class cannot be created.
std::string ServiceClassError(HRESULT hr);

// What the service's library keeps per thread (its name registry) is freed when the thread asks
// it whether it can be unloaded, as a COM host does before a thread ends. Call it on a thread
// whose service objects are all released.
void ReleaseServiceThreadState();

// The calling thread's COM error text (taken and cleared), or a text naming hr.
std::string TakeErrorText(HRESULT hr);
// The extension property set built from the configuration.
HRESULT MakePropertySet(const HostConfig& config, ComPtr<IPropertySet>* out);
