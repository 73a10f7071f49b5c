/*
 * Proposes a path in a folder for a file that does not exist yet, named by prefix, the 32 hex
 * digits of a new GUID and an optional extension. Prefix and extension are refused if they hold a
 * separator, a NUL or "..", so neither can add a path step. A taken name leads to another GUID, 16
 * tries in all, and failure gives an empty string. The file itself is not created.
 */
#include "core/generate_file_name.h"

#include "core/file.h"
#include "core/file_system_path.h"

namespace {
bool IsFixedText(std::u16string_view t) {
    if (t.find(u"..") != std::u16string_view::npos) return false;
    for (OLECHAR c : t)
        if (c == u'/' || c == u'\\' || c == 0) return false;
    return true;
}
}  // namespace

String GenerateFileName(std::u16string_view folder, std::u16string_view prefix,
                        std::u16string_view extension) {
    if (folder.empty() || !IsFixedText(prefix)) return String();
    // "txt" and ".txt" mean the same; the check follows on what is left.
    if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
    if (!IsFixedText(extension)) return String();
    for (int attempt = 0; attempt < 16; ++attempt) {
        GUID g;
        if (FAILED(CoCreateGuid(&g))) return String();
        std::u16string digits;
        for (OLECHAR c : GuidToU16String(g))
            if (c != u'{' && c != u'}' && c != u'-') digits.push_back(c);
        String name(prefix);
        name += digits;
        if (!extension.empty()) {
            name += u'.';
            name += extension;
        }
        FileSystemPath p(folder);
        if (!p.AppendFile(name.View())) return String();
        String path = p.GetNativePath();
        if (!File::Exists(path.View())) return path;
    }
    return String();
}
