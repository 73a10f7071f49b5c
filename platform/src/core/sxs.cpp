#include "core/sxs.h"

namespace VORNSxS {

// One installation per machine here: the product and its major version.
bool GetCurrentInstallation(Installation* out) {
    if (!out) return false;
    out->product = u"Ostrel";
    out->version = u"1.0";
    return true;
}

}  // namespace VORNSxS
