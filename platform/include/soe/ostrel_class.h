// The class id by which a host creates the service. The library's object map carries the same
// id; this header is for hosts, which see only the platform declarations.
#pragma once

#include "com/types.h"

namespace soe {
inline constexpr CLSID CLSID_Ostrel = KwGuid("E3743059-D297-4C6A-9A4A-30BDF5035F2D");
inline constexpr const char16_t* kOstrelProgId = u"vornGeoDatabaseDistributed.Ostrel";
}  // namespace soe
