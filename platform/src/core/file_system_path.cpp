/*
 * Edits and takes apart the path held in path_, as text alone and without looking at the disk.
 * Both slash and backslash separate entries.
 */
#include "core/file_system_path.h"

namespace {
bool IsSep(OLECHAR c) {
    return c == u'/' || c == u'\\';
}
// Start of the last entry of path.
size_t LastEntry(std::u16string_view p) {
    size_t i = p.find_last_of(u"/\\");
    return i == std::u16string_view::npos ? 0 : i + 1;
}
}  // namespace

bool FileSystemPath::IsSingleName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (OLECHAR c : name)
        if (IsSep(c) || c == 0) return false;
    return true;
}

bool FileSystemPath::AppendFile(std::u16string_view name) {
    if (!IsSingleName(name)) return false;
    // An empty path gets no separator, which would turn a relative name into one under the root.
    if (!path_.IsEmpty() && !IsSep(path_[path_.Length() - 1])) path_ += u'/';
    path_ += name;
    return true;
}

bool FileSystemPath::SetExtension(std::u16string_view extension) {
    std::u16string_view p = path_.View();
    size_t entry = LastEntry(p);
    // A path that is empty or ends in a separator has no last entry to change.
    if (entry >= p.size()) return false;
    if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
    for (OLECHAR c : extension)
        if (IsSep(c) || c == 0) return false;
    // The dot must lie inside the last entry: in "a.b/c" it belongs to the folder, so the
    // extension is appended.
    size_t dot = p.find_last_of(u'.');
    // A leading dot names a hidden file, not an extension.
    size_t cut = (dot != std::u16string_view::npos && dot > entry) ? dot : p.size();
    // Built apart from path_, because p still views its text. An empty extension removes the
    // present one.
    String r(p.substr(0, cut));
    if (!extension.empty()) {
        r += u'.';
        r += extension;
    }
    path_ = std::move(r);
    return true;
}

// The result includes the dot, and SetExtension accepts it in that form.
String FileSystemPath::GetExtension() const {
    std::u16string_view p = path_.View();
    size_t entry = LastEntry(p);
    size_t dot = p.find_last_of(u'.');
    if (dot == std::u16string_view::npos || dot <= entry) return String();
    return String(p.substr(dot));
}

String FileSystemPath::GetFileName() const {
    return String(path_.View().substr(LastEntry(path_.View())));
}

String FileSystemPath::GetFolder() const {
    std::u16string_view p = path_.View();
    size_t entry = LastEntry(p);
    if (entry == 0) return String();
    if (entry == 1) return String(p.substr(0, 1));  // the root folder
    // Drops the separator as well: "a/b" gives "a".
    return String(p.substr(0, entry - 1));
}

String FileSystemPath::GetNativePath() const {
    String r;
    for (OLECHAR c : path_.View()) {
        if (IsSep(c)) {
            // Runs of separators collapse into one slash: "a\\b//c" becomes "a/b/c".
            if (r.IsEmpty() || r[r.Length() - 1] != u'/') r += u'/';
        } else {
            r += c;
        }
    }
    return r;
}
