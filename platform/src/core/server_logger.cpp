#include "core/server_logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "com/bstr.h"

namespace {
int InitialThreshold() {
    const char* e = std::getenv("OSTREL_LOG_LEVEL");
    return e && *e ? std::atoi(e) : 5;
}
std::atomic<int> g_threshold{InitialThreshold()};
std::mutex g_mu;
ServerLogger::Sink& TheSink() {
    static ServerLogger::Sink* s = new ServerLogger::Sink();
    return *s;
}
}  // namespace

void ServerLogger::LogMessage(int level, const OLECHAR* tag, int code, const OLECHAR* text) {
    if (level > g_threshold.load()) return;
    std::string t = tag ? Utf16ToUtf8(tag) : std::string();
    std::string m = text ? Utf16ToUtf8(text) : std::string();
    // One line each: line breaks inside a message would split it.
    for (char& c : m)
        if (c == '\n' || c == '\r') c = ' ';
    std::lock_guard<std::mutex> g(g_mu);
    if (TheSink()) {
        TheSink()(level, t, code, m);
        return;
    }
    std::fprintf(stderr, "ostrel [%d] %s %d: %s\n", level, t.c_str(), code, m.c_str());
}

void ServerLogger::SetThreshold(int level) { g_threshold = level; }
int ServerLogger::Threshold() { return g_threshold.load(); }
void ServerLogger::SetSink(Sink sink) {
    std::lock_guard<std::mutex> g(g_mu);
    TheSink() = std::move(sink);
}
