// The server log: one line per message on standard error, with a level threshold. Tests can
// capture the lines instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "com/types.h"

class ServerLogger {
  public:
    // Levels: 1 error, 2 warning, 3 and 5 information, 100 detail.
    void LogMessage(int level, const OLECHAR* tag, int code, const OLECHAR* text);
    // One information line (level 5, tag = operation, code 0) framing a request: the request
    // text cut to 2,048 characters, with lock ids masked.
    void LogRequest(const OLECHAR* operation, const OLECHAR* requestText);
    // One information line (level 5, tag = source, code 0) for a response: the operation, the
    // elapsed milliseconds, and the feature count, the size and the note when given (count < 0,
    // size < 0 and a null note are left out).
    void LogResponse(const OLECHAR* source, const OLECHAR* operation, double elapsed, int64_t count,
                     double size, const OLECHAR* note);

    // Lines of a level above the threshold are dropped (default 5; OSTREL_LOG_LEVEL sets it).
    static void SetThreshold(int level);
    static int Threshold();
    // Sends every line (level, tag, code, text in UTF-8) to sink instead of standard error; an
    // empty sink restores standard error.
    using Sink =
        std::function<void(int level, const std::string& tag, int code, const std::string& text)>;
    static void SetSink(Sink sink);
};
