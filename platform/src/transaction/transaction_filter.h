// The rows an Update's or a Delete's filter selects, found by the classic filter translation
// that GetFeature uses, so that a transaction changes what a query with that filter would answer.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "com/types.h"
#include "core/property_set.h"
#include "gdb/table.h"
#include "server/wfs_name_manager_interface.h"
#include "xml/xml_lists.h"

namespace transaction {

struct FilterSelection {
    std::vector<LONG> ids;  // in object-id order
    std::string error;      // set when the filter is refused or the search fails
};

// The object ids of the rows of table that the Filter element selects, among those the layer's
// definition query publishes (empty: all). exposedName is the feature type the action names;
// context and flags are the request's reading context.
FilterSelection SelectFilteredRows(xmlNode* filter, ITable* table, IWFSNameManager2* names,
                                   IUnknown* tableName, const std::string& exposedName,
                                   const std::u16string& definitionQuery, IPropertySet* context,
                                   IXMLFlags* flags);

}  // namespace transaction
