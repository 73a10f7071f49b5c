// The classic filter's root interfaces live with the platform, whose transaction reader turns an
// Update's or a Delete's filter into the rows it selects through them (the service's OGCFilter
// implements them). The filter tree's own node interfaces stay with the classic engine.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/string_list.h"
#include "gdb/query_filter.h"

struct ITable;
struct IOGCFilterOperation;
struct IOGCFilterObjectIDs;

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
