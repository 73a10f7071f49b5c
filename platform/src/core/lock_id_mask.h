// Masking of lock ids in log texts: lock ids are bearer tokens for editing locked features.
#pragma once

#include <string>
#include <string_view>

// text with the values of lockId attributes, LockId elements, LOCKID parameters and LockID
// columns compared in SQL replaced by "***".
std::u16string KwMaskLockIds(std::u16string_view text);
