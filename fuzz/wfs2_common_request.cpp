// The WFS 2.0 common request reading: root attributes, then the query and transaction readers
// of every child, over a server publishing the sample GeoPackage.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "com/factory.h"
#include "core/property_set.h"
#include "fuzz_support.h"
#include "server/server.h"
#include "server/service_config.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/exception_report.h"

namespace {

IServerObject* SampleServerObject() {
    static IServerObject* object = [] {
        ComPtr<IServerObjectHelper> helper;
        if (FAILED(server_config::CreateServerObjectHelper(
                server_config::ServiceConfig::ForDataSource(fuzz::SampleGeoPackage()),
                helper.Put())))
            __builtin_trap();
        IServerObject* o = nullptr;
        helper->get_ServerObject(&o);
        if (!o) __builtin_trap();
        return o;
    }();
    return object;
}

// One engine for the process: publishing the sample is the costly part, reading is per input.
WFS2Server& Server() {
    static WFS2Server* server = [] {
        ComPtr<IPropertySet> config;
        if (FAILED(KwCreateInstance(CLSID_PropertySet, config))) __builtin_trap();
        auto* s = new WFS2Server;
        s->Init(SampleServerObject(), nullptr, config.Get(), nullptr);
        return s;
    }();
    return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    ExceptionReport report;
    WFS2CommonRequest request;
    std::vector<std::unique_ptr<WFS2Query>> queries;
    Server().readCommonRequest(fuzz::Text(data, size), report, request, queries);
    fuzz::ClearError();
    return 0;
}
