// The feature collection of a classic GetFeature answer: its sources (one table and query filter
// each), the request settings and, for GetFeatureWithLock, the lock settings.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "gdb/query_filter.h"
#include "gdb/table.h"

struct IGMLFeatureCollection : IUnknown {
    KW_IID("BF7607B6-4411-4EE7-87EA-F4A73C841ED0");
    virtual HRESULT AddSource(ITable* table, IQueryFilter* queryFilter) = 0;
    // E_INVALIDARG, and nothing stored, when the schema URI, prefix or end point is empty.
    virtual HRESULT SetRequestInfo(BSTR appSchemaURI, BSTR appSchemaPrefix, BSTR endPoint,
                                   LONG resultType, LONG maxFeatures, LONG outputFormat,
                                   BSTR outputDir, LONG wfsVersion, LONG srsFormat, LONG axisOrder,
                                   VARIANT_BOOL determineAxisOrder) = 0;
    // The versioned workspace and the lock manager (IWFSLockManager) of GetFeatureWithLock.
    virtual HRESULT SetLockInfo(IUnknown* workspace, IUnknown* lockManager, LONG expiry) = 0;
    virtual HRESULT put_StartIndex(LONG startIndex) = 0;
    virtual HRESULT put_Count(LONG count) = 0;
};

struct IGMLFeatureCollection2 : IGMLFeatureCollection {
    KW_IID("7E1286A7-38FF-40D9-B3B1-F899927ACB1D");
    // The answer is one feature alone, the root of its own document, as a request by feature id
    // has it. When no feature matches, the document is not begun and Serialize answers S_FALSE.
    virtual HRESULT put_BareFeature(VARIANT_BOOL bare) = 0;
};

inline constexpr IID IID_IGMLFeatureCollection = IGMLFeatureCollection::kIid;
inline constexpr IID IID_IGMLFeatureCollection2 = IGMLFeatureCollection2::kIid;
