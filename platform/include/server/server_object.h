// The host's server object (one published service), its helper and the map-service interfaces.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/property_set.h"
#include "gdb/workspace.h"

struct ITableInfo;

struct IServerObject : IUnknown {
    KW_IID("B233CAFC-52E4-4733-B2AD-4999366B2635");
    // The service's configuration name (a folder, "/", and the service name, or just the name).
    virtual HRESULT get_ConfigurationName(BSTR* out) = 0;
    // "MapServer" or "GeoDataServer".
    virtual HRESULT get_TypeName(BSTR* out) = 0;
};

// What the host hands to AttachHelper: it gives the server object.
struct IServerObjectHelper : IUnknown {
    KW_IID("69E89AD2-08C9-41BB-85DC-EAB7312CA156");
    virtual HRESULT get_ServerObject(IServerObject** out) = 0;
};

// The helper's second interface: also the server object's own properties (OutputDir and
// VirtualOutputDir, as texts).
struct IServerObjectHelper2 : IServerObjectHelper {
    KW_IID("6EE30361-F7C6-4635-882E-FABC7A772BC4");
    virtual HRESULT get_ServerObjectProperties(IPropertySet** out) = 0;
};

// Answered by the server object of a map service: an ordered list of layers over one workspace.
struct IMapServer : IUnknown {
    KW_IID("B59DEDDD-065F-4C9F-942A-AF79E8AB3FBC");
    virtual HRESULT get_LayerCount(LONG* out) = 0;
    // Layer i (from 0, in map order): published name, dataset, definition query, field settings.
    virtual HRESULT get_Layer(LONG index, ITableInfo** out) = 0;
};

// The workspace behind a map service or a data-server initializer.
struct IServiceDataSource : IUnknown {
    KW_IID("F3B8E8CA-FDCC-4F3B-A581-AB11258CB801");
    virtual HRESULT get_Workspace(IWorkspace** out) = 0;
};
