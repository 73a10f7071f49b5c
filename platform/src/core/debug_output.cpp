/*
 * Writes a text to stderr as one UTF-8 line, passed through KwMaskLockIds first, if
 * OSTREL_DEBUG_OUTPUT is set.
 */
#include "core/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/bstr.h"
#include "core/lock_id_mask.h"

void KwOutputDebugString(std::u16string_view text) {
    if (!std::getenv("OSTREL_DEBUG_OUTPUT")) return;
    const std::string utf8 = Utf16ToUtf8(KwMaskLockIds(text));
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fputc('\n', stderr);
}
