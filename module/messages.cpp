#include "module/messages.h"

#include <string>

#include "core/server_logger.h"
#include "module/module_state.h"

BString LoadFormattedMessage(unsigned messageId, const OLECHAR* argument) {
    const std::u16string format = KwLoadString(ResourceModule, messageId);
    const std::u16string_view arg =
        argument ? std::u16string_view(argument) : std::u16string_view();
    // Only "%s" (also written "%ls") and "%%" are expanded: the one argument is a text, and any
    // other directive stays as it is rather than reading an argument that is not there.
    std::u16string out;
    out.reserve(format.size() + arg.size());
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out.push_back(format[i]);
            continue;
        }
        if (format[i + 1] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        size_t n = format[i + 1] == u's' ? 1 : format.compare(i + 1, 2, u"ls") == 0 ? 2 : 0;
        if (n == 0) {
            out.push_back(format[i]);
            continue;
        }
        if (!used) out.append(arg);
        used = true;
        i += n;
    }
    return BString(std::u16string_view(out));
}

void LogServerMessage(const OLECHAR* tag, const OLECHAR* text) {
    ServerLogger logger;
    logger.LogMessage(100, tag, 92008, text);
}
