// Side-by-side installations: which installation of the product this process belongs to. The
// registry path mapper of self-registration files the maker's keys under its key name.
#pragma once

#include <string>

namespace VORNSxS {

struct Installation {
    std::u16string product;  // the key name is product followed by version
    std::u16string version;
};

// Fills out with the current installation; false when there is none.
bool GetCurrentInstallation(Installation* out);

}  // namespace VORNSxS
