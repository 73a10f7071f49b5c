// The parsed GetFeature and GetFeatureWithLock requests of the classic engine and their queries.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/interface_array.h"
#include "core/string_list.h"

struct IOGCFilter;

struct IWFSQuery : IUnknown {
    KW_IID("1FA199CD-B57C-4065-AA55-2D98E61F1936");
    virtual HRESULT get_Handle(BSTR* handle) = 0;
    // The type names without namespace prefix, in request order (the query's own list).
    virtual HRESULT get_TypeNames(IStringList** typeNames) = 0;
    // A copy of the srsName; empty when the query names none.
    virtual HRESULT get_SrsName(BSTR* srsName) = 0;
    // The geodatabase field names of the requested properties (the query's own list); an entry
    // is null for a property the registry does not know.
    virtual HRESULT get_PropertyNames(IStringList** propertyNames) = 0;
    // The query's filter; always present (a filter that holds no condition when none was read).
    virtual HRESULT get_Filter(IOGCFilter** filter) = 0;
};

struct IWFSGetFeature : IUnknown {
    KW_IID("55D49C7E-1D96-4179-8530-DB69F34465E4");
    // 1 results, 0 hits.
    virtual HRESULT get_ResultType(LONG* resultType) = 0;
    // The output format keyword as written, else the default of the request's version.
    virtual HRESULT get_OutputFormat(BSTR* outputFormat) = 0;
    // -1 when absent (likewise the other numbers).
    virtual HRESULT get_MaxFeatures(LONG* maxFeatures) = 0;
    // A new array holding the queries in document order.
    virtual HRESULT get_Queries(IInterfaceArray** queries) = 0;
    // Lock expiry in minutes.
    virtual HRESULT get_Expiry(LONG* expiry) = 0;
    virtual HRESULT get_StartIndex(LONG* startIndex) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_StoredQueryID(BSTR* storedQueryId) = 0;
};

struct IWFSGetFeature2 : IWFSGetFeature {
    KW_IID("D01D947F-4EF5-4966-BA9F-BF1C60DBCF8F");
    // Appends a query after those already held.
    virtual HRESULT AddQuery(IWFSQuery* query) = 0;
};

inline constexpr IID IID_IWFSQuery = IWFSQuery::kIid;
inline constexpr IID IID_IWFSGetFeature = IWFSGetFeature::kIid;
inline constexpr IID IID_IWFSGetFeature2 = IWFSGetFeature2::kIid;
