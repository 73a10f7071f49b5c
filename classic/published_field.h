// A request's property name resolved to the table field it publishes.
#pragma once

#include <string_view>

#include "classic/wfs_name_manager_interface.h"
#include "core/bstring.h"

namespace classic_names {

// The field that the feature type publishes as the property (both names compared without case),
// or a null field when the type publishes no such property or keeps the field hidden, so that a
// hidden field is as unknown as one that does not exist. Fails only when the registry fails.
HRESULT PublishedField(IWFSNameManager2* names, std::u16string_view property,
                       std::u16string_view typeName, BString* field);

}  // namespace classic_names
