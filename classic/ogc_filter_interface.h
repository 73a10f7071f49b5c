// The filter root of a classic query: it builds the geodatabase query filter of one table from
// the parsed filter tree, the sort settings and the layer's definition query.
#pragma once

#include "classic/ogc_filter_logical_interface.h"
#include "classic/ogc_filter_node_interface.h"
#include "com/bstr.h"
#include "com/types.h"
#include "core/string_list.h"
#include "gdb/query_filter.h"

struct ITable;

struct IOGCFilter : IUnknown {
    KW_IID("36B9DE11-306C-479A-9DFB-EA188DE609A5");
    // Opens the one table the list names through the workspace (IFeatureWorkspace) and builds its
    // query filter as CreateQueryFilterForTable does. A list of any other length fails with
    // message 12022. propertyNames (field names) may be null.
    virtual HRESULT CreateQueryFilterForTypeNames(IUnknown* workspace, IStringList* typeNames,
                                                  BSTR srsName, IStringList* propertyNames,
                                                  IQueryFilter** queryFilter) = 0;
    // The root operation read from the Filter element (null when none, or when it held ids).
    virtual HRESULT get_Operation(IOGCFilterOperation** operation) = 0;
    // The object-id list read from the Filter element (null when none).
    virtual HRESULT get_ObjectIDs(IOGCFilterObjectIDs** objectIds) = 0;
};

struct IOGCFilter2 : IOGCFilter {
    KW_IID("E5D01FD2-C2E8-482A-BFAA-1BC063E16A2B");
    // A SpatialFilter for a feature class, a QueryFilter for a plain table, carrying: the output
    // spatial reference of srsName (feature classes, non-empty srsName), the sub-fields (the
    // mandatory fields plus the requested ones; null list: none set), ORDER BY of the sort
    // settings, the where clause (object ids or the translated tree, with the definition query)
    // and the spatial constraint. The filter is validated against the workspace before it is
    // handed out; every failure comes with error info and leaves *queryFilter null.
    virtual HRESULT CreateQueryFilterForTable(IUnknown* workspace, ITable* table, BSTR srsName,
                                              IStringList* propertyNames,
                                              IQueryFilter** queryFilter) = 0;
};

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
