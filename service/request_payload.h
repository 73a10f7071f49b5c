// The payload form of a request: a form-encoded parameter "payload" whose value is the whole
// URL-encoded XML request.
#pragma once

#include <string>
#include <string_view>

// Where the encoded request starts: just after "payload=" at the start of text or after an "&"
// (the name compared without case). npos when text holds no such parameter; an XML text is never
// taken as one, whatever its content says.
size_t FindPayload(std::u16string_view text);
