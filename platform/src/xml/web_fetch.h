// URL transfers with libcurl: http, https and file only, redirects among http and https only,
// with a time-out over the whole transfer.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

namespace kwxml {
inline constexpr long kDefaultTimeoutMs = 120000;
// Largest body fetched into memory.
inline constexpr size_t kMaxFetchBytes = size_t(512) << 20;
// Whether a location is a URL this platform fetches ("http:", "https:" or "file:", any case).
bool IsFetchableUrl(std::u16string_view location);
// The body of a URL; error gets a text for the caller's error info.
HRESULT FetchUrl(const std::string& url, long timeoutMs, std::string& body, std::u16string& error);
// The body of a URL saved into a file (removed again on failure).
HRESULT DownloadUrl(const std::string& url, long timeoutMs, const std::string& path,
                    std::u16string& error);
}  // namespace kwxml
