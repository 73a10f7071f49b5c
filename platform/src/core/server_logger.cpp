/*
 * Writes log lines to a sink, or to stderr when none is set. LogRequest and LogResponse build
 * their text and pass it to LogMessage at level 5, which converts it to UTF-8, masks lock ids in
 * the message and writes under g_mu. A message passes when its level is not above the threshold,
 * so a higher threshold lets more through.
 */
#include "core/server_logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "com/bstr.h"
#include "core/lock_id_mask.h"
#include "core/string.h"

namespace {
int InitialThreshold() {
    const char* e = std::getenv("OSTREL_LOG_LEVEL");
    // Unset or empty means 5, which lets requests and responses through; text that is no number
    // gives 0 from atoi.
    return e && *e ? std::atoi(e) : 5;
}
std::atomic<int> g_threshold{InitialThreshold()};
std::mutex g_mu;
ServerLogger::Sink& TheSink() {
    // Not deleted, so that logging from destructors at program exit still finds it.
    static ServerLogger::Sink* s = new ServerLogger::Sink();
    return *s;
}
}  // namespace

void ServerLogger::LogMessage(int level, const OLECHAR* tag, int code, const OLECHAR* text) {
    if (level > g_threshold.load()) return;
    std::string t = tag ? Utf16ToUtf8(tag) : std::string();
    // Lock ids are bearer tokens: no line shows one.
    std::string m = text ? Utf16ToUtf8(KwMaskLockIds(text)) : std::string();
    // One line each: line breaks inside a message would split it.
    for (char& c : m)
        if (c == '\n' || c == '\r') c = ' ';
    std::lock_guard<std::mutex> g(g_mu);
    if (TheSink()) {
        // The sink runs while g_mu is held, so it must not log or call SetSink itself: the mutex
        // is not recursive.
        TheSink()(level, t, code, m);
        return;
    }
    std::fprintf(stderr, "ostrel [%d] %s %d: %s\n", level, t.c_str(), code, m.c_str());
}

void ServerLogger::SetThreshold(int level) {
    g_threshold = level;
}
int ServerLogger::Threshold() {
    return g_threshold.load();
}
void ServerLogger::SetSink(Sink sink) {
    std::lock_guard<std::mutex> g(g_mu);
    TheSink() = std::move(sink);
}

namespace {
constexpr size_t kRequestTextLimit = 2048;

std::u16string View(const OLECHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}
}  // namespace

void ServerLogger::LogRequest(const OLECHAR* operation, const OLECHAR* requestText) {
    // Checked here too, so that a suppressed request costs no copying.
    if (5 > g_threshold.load()) return;
    std::u16string_view text =
        requestText ? std::u16string_view(requestText) : std::u16string_view();
    bool cut = text.size() > kRequestTextLimit;
    std::u16string line = u"request: ";
    line += cut ? text.substr(0, kRequestTextLimit) : text;
    if (cut) line += u" ...";
    LogMessage(5, operation, 0, line.c_str());
}

void ServerLogger::LogResponse(const OLECHAR* source, const OLECHAR* operation, double elapsed,
                               int64_t count, double size, const OLECHAR* note) {
    if (5 > g_threshold.load()) return;
    String line = String::Format(u"response: %s elapsed %.3f ms", View(operation), elapsed);
    // A negative count or size is left out of the line; zero is printed.
    if (count >= 0) line.AppendFormat(u" count %lld", count);
    if (size >= 0) line.AppendFormat(u" size %.0f", size);
    if (note) line.AppendFormat(u" %s", note);
    LogMessage(5, source, 0, line.c_str());
}
