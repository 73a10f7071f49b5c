// Helpers of the classic GetFeature operation (Ostrel::GetFeature, which reads the request or
// expands its stored query, settles output format, result type, paging, the feature limit and
// the srsName form, and has a GMLFeatureCollection write one source per query).
#pragma once

#include "classic/ogc_filter_node_interface.h"
#include "classic/wfs_get_feature_interface.h"
#include "com/types.h"
#include "core/interface_array.h"
#include "gdb/query_filter.h"
#include "gdb/table.h"
#include "gml/gml_geometry.h"

class Ostrel;

// 2 (URN form) when the srsName says latitude first for a geographic code (the URN and the OGC
// definition-URL forms), 1 otherwise.
LONG SrsFormatOfName(const OLECHAR* srsName);

// The srsName form the queries decide: S_OK with the form of the first query that has an
// srsName or a filter geometry with one; S_FALSE and 0 when none does.
HRESULT GetSrsFormat(Ostrel& service, IInterfaceArray* queries, LONG* format);

// The first geometry of a spatial operation in the tree, depth first; S_FALSE when none.
HRESULT FindFilterGeometry(Ostrel& service, IOGCFilterOperation* operation,
                           IGmlGeometry** geometry);

// The one table a query names.
HRESULT GetQueryTable(Ostrel& service, IWFSQuery* query, ITable** table);

// The geodatabase query filter of a query on its table.
HRESULT MakeQueryFilter(Ostrel& service, IWFSQuery* query, ITable* table, bool withLock,
                        IQueryFilter** queryFilter);
