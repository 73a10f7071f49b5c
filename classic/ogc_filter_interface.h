// The filter root of a classic query: it builds the geodatabase query filter of one table from
// the parsed filter tree, the sort settings and the layer's definition query. Its two root
// interfaces are declared with the platform, which evaluates transaction filters through them.
#pragma once

#include "classic/ogc_filter_logical_interface.h"
#include "classic/ogc_filter_node_interface.h"
#include "server/ogc_filter_interface.h"
#include "com/bstr.h"
#include "com/types.h"
#include "core/string_list.h"
#include "gdb/query_filter.h"

// The sort settings of the query: field names and, parallel to them, "ASC" or "DESC".
struct IWFSQuerySortBy : IUnknown {
    KW_IID("280FB2FF-D8CD-4402-BDFF-9111B4F7FD04");
    virtual HRESULT SetSortBy(IStringList* propertyNames, IStringList* sortOrders) = 0;
};

// The definition query of the queried layer (item 0 of the list is used); set before the query
// filter is built, it replaces the one the name manager keeps.
struct IOGCFilterDefinitionQueries : IUnknown {
    KW_IID("74A88230-557F-4776-911B-5D470816796B");
    virtual HRESULT SetDefinitionQueries(IStringList* definitionQueries) = 0;
};

inline constexpr IID IID_IOGCFilter = IOGCFilter::kIid;
inline constexpr IID IID_IOGCFilter2 = IOGCFilter2::kIid;
inline constexpr IID IID_IWFSQuerySortBy = IWFSQuerySortBy::kIid;
inline constexpr IID IID_IOGCFilterDefinitionQueries = IOGCFilterDefinitionQueries::kIid;
