/*
 * Runs one blocking libcurl transfer per call and hands the bytes to memory or to a file. FetchUrl
 * and DownloadUrl each fill in a Sink and pass it to Transfer, which sets up the handle, lets
 * OnData feed the sink while curl_easy_perform runs, and turns curl's result into an HRESULT with
 * a text. The ceiling set through KwSetWebTimeoutCeiling is read at the start of a transfer, so a
 * change does not touch one that is already running.
 */
#include "xml/web_fetch.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "com/bstr.h"

namespace kwxml {

namespace {

// Zero or less means no ceiling. Atomic because it can be set on one thread while another starts a
// transfer.
std::atomic<long> timeoutCeilingMs{0};

// The ceiling can only shorten a time-out: with a ceiling of 5000, a request of 0 becomes the
// default 120000 and then 5000, while 3000 stays 3000.
long EffectiveTimeout(long timeoutMs) {
    long t = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    long ceiling = timeoutCeilingMs.load();
    return ceiling > 0 && ceiling < t ? ceiling : t;
}

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
    std::string* body = nullptr;
    FILE* file = nullptr;
    bool tooLarge = false;
};

// Any return value other than the byte count makes curl abort with a write error, which is how a
// short fwrite and an oversized body both end the transfer. The size limit applies to bodies in
// memory only.
size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->file) return std::fwrite(data, 1, n, sink->file);
    if (sink->body->size() + n > kMaxFetchBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

HRESULT Transfer(const std::string& url, long timeoutMs, Sink& sink, std::u16string& error) {
    EnsureCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return E_OUTOFMEMORY;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    const long timeout = EffectiveTimeout(timeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout < 30000L ? timeout : 30000L);
    // Keeps curl from using signals for its time-outs, which does not work with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An HTTP status of 400 or more fails the transfer, so an error page is not taken for the
    // document.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "ostrel");
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return S_OK;
    std::string text = "Cannot fetch " + url + ": ";
    // The sink's flag comes first because curl itself knows only that the write failed.
    text += sink.tooLarge ? "the document is too large"
            : message[0]  ? message
                          : curl_easy_strerror(rc);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    error = Utf8ToUtf16(text);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return HRESULT_FROM_WIN32(1460);  // ERROR_TIMEOUT
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return E_INVALIDARG;
        case CURLE_FILE_COULDNT_READ_FILE:
            return STG_E_FILENOTFOUND;
        default:
            return E_FAIL;
    }
}

}  // namespace

bool IsFetchableUrl(std::u16string_view s) {
    auto starts = [&](std::u16string_view p) {
        if (s.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i) {
            char16_t c = s[i];
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            if (c != p[i]) return false;
        }
        return true;
    };
    return starts(u"http:") || starts(u"https:") || starts(u"file:");
}

HRESULT FetchUrl(const std::string& url, long timeoutMs, std::string& body, std::u16string& error) {
    body.clear();
    Sink sink;
    sink.body = &body;
    return Transfer(url, timeoutMs, sink, error);
}

HRESULT DownloadUrl(const std::string& url, long timeoutMs, const std::string& path,
                    std::u16string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = Utf8ToUtf16("Cannot create the file " + path + ".");
        return STG_E_WRITEFAULT;
    }
    Sink sink;
    sink.file = f;
    HRESULT hr = Transfer(url, timeoutMs, sink, error);
    // fclose flushes the last buffered bytes, so a full disk may show only here. An earlier
    // transfer error keeps its own text and code.
    if (std::fclose(f) != 0 && SUCCEEDED(hr)) {
        error = Utf8ToUtf16("Cannot write the file " + path + ".");
        hr = STG_E_WRITEFAULT;
    }
    if (FAILED(hr)) std::remove(path.c_str());
    return hr;
}

}  // namespace kwxml

void KwSetWebTimeoutCeiling(long milliseconds) {
    kwxml::timeoutCeilingMs.store(milliseconds);
}
