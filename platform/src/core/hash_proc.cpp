/*
 * Hashes text with 32-bit FNV-1a, each UTF-16 unit's low byte first.
 */
#include "core/hash_proc.h"

ULONG HashProc(std::u16string_view text) {
    uint32_t h = 2166136261u;
    for (char16_t c : text) {
        h = (h ^ (c & 0xFFu)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    return h;
}
