// Debugger output: the diagnostic channel of the host. Here it goes to standard error, and only
// when OSTREL_DEBUG_OUTPUT is set, so normal runs stay quiet. Lock ids are masked as in the
// server log: the channel is read by whoever reads the host's standard error.
#pragma once

#include <string_view>

void KwOutputDebugString(std::u16string_view text);
