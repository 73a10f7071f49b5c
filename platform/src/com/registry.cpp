// The registry store: one tree per root, written back to its file after every change. Writers of
// several processes take an advisory lock on "<file>.lock" around read-modify-write.
#include "com/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "com/bstr.h"

// An open key holds a root and a path, not a pointer to a node: Refresh rebuilds the trees, so
// calls look the path up again. Reading or setting a value of a key deleted meanwhile answers
// ERROR_FILE_NOT_FOUND.
struct KwRegKey {
    int root = 0;
    std::vector<std::u16string> path;
    // Set for the static keys in g_predefined, which RegCloseKey must not delete.
    bool predefined = false;
};

namespace {

// The position here is the root number in KwRegKey, roots_ and g_predefined, so all of them must
// keep this order and kRootCount entries. The names also begin the section headers of the file, so
// changing one would orphan stored keys.
const char16_t* const kRootNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",
                                      u"HKEY_LOCAL_MACHINE"};
constexpr int kRootCount = 3;

// Folds ASCII letters only, so names that differ in the case of an accented letter are different
// keys.
std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
    return r;
}

// Maps are keyed by the folded name for lookup, while the name as first written is kept beside it
// for the file and for enumeration.
struct Node {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Node>> children;  // by lower-case name
    std::map<std::u16string, std::pair<std::u16string, std::u16string>>
        values;  // lower -> (name, data)
};

// Empty parts are dropped, so leading, doubled and trailing backslashes do not matter: "\a\\b\"
// gives a and b. An empty text gives no parts, which Find and Create take as the root itself.
std::vector<std::u16string> SplitPath(std::u16string_view p) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string_view::npos) j = p.size();
        if (j > i) parts.emplace_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

class Store {
  public:
    // Locked by the callers, not by the methods of Store. Refresh, Create, Save and the batch
    // calls need it exclusively. It is taken before the file lock throughout; the opposite order
    // in one place could deadlock two threads.
    std::shared_mutex mu;  // shared by readers of a fresh store

    // The override wins, then the variable naming the file, then a state directory. With only
    // HOME=/home/u set, the result is /home/u/.local/state/ostrel/registry. It is worked out on
    // each call, so a changed environment leads to another file at the next Refresh.
    std::string FilePath() {
        if (!overridePath_.empty()) return overridePath_;
        if (const char* e = std::getenv("OSTREL_REGISTRY"); e && *e) return e;
        std::string base;
        if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x)
            base = x;
        else if (const char* h = std::getenv("HOME"); h && *h)
            base = std::string(h) + "/.local/state";
        else
            base = "/tmp";
        return base + "/ostrel/registry";
    }
    void SetOverride(const std::string& p) {
        overridePath_ = p;
        // Forgetting the loaded path makes the next Refresh read the new file even if its stamp
        // happens to equal the old one.
        loadedPath_.clear();
    }

    // The file is as last read: the store can be read as it is.
    bool Fresh() {
        // Changes no member, which is why ReadStore may call it while other readers hold the lock
        // too.
        const std::string path = FilePath();
        return path == loadedPath_ && StampOf(path, nullptr) == stamp_;
    }
    // Re-reads the file when it changed since the last read.
    void Refresh() {
        std::string path = FilePath();
        bool exists = false;
        // The stamp is taken before parsing. If another process replaces the file in between, the
        // stored stamp is the older one and the next Refresh reads again, rather than missing the
        // change.
        auto stamp = StampOf(path, &exists);
        if (path == loadedPath_ && stamp == stamp_) return;
        // Starting from empty trees lets keys deleted by another process disappear. It also ends
        // the life of every Node, so a Node pointer must not be kept across a Refresh.
        for (auto& r : roots_) r = std::make_unique<Node>();
        if (exists) Parse(path);
        loadedPath_ = path;
        stamp_ = stamp;
    }

    // A stamp is the modification time in nanoseconds and the size; the size helps to tell apart
    // two writes that fall on the same clock tick. A missing file gives -1, -1, so its absence is
    // remembered like any other state.
    static std::pair<int64_t, int64_t> StampOf(const std::string& path, bool* exists) {
        struct stat st {};
        const bool found = ::stat(path.c_str(), &st) == 0;
        if (exists) *exists = found;
        return found ? std::make_pair(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                      int64_t(st.st_size))
                     : std::make_pair(int64_t(-1), int64_t(-1));
    }

    Node* Root(int i) { return roots_[i].get(); }

    // Looks up without inserting, so it suits readers that share the lock. An empty path gives the
    // root; a missing part gives null.
    Node* Find(int root, const std::vector<std::u16string>& path) {
        Node* n = roots_[root].get();
        for (auto& part : path) {
            auto it = n->children.find(Lower(part));
            if (it == n->children.end()) return nullptr;
            n = it->second.get();
        }
        return n;
    }

    // Makes the missing levels on the way down and leaves the spelling of existing ones alone. The
    // flag is set if at least one level was new: for a\b\c with only a present, b and c are made.
    Node* Create(int root, const std::vector<std::u16string>& path, bool* created) {
        Node* n = roots_[root].get();
        *created = false;
        for (auto& part : path) {
            auto& slot = n->children[Lower(part)];
            if (!slot) {
                slot = std::make_unique<Node>();
                slot->name = part;
                *created = true;
            }
            n = slot.get();
        }
        return n;
    }

    // Inside a batch a change only marks the store; the outermost batch's end writes it.
    bool Save() {
        if (batchDepth_ > 0) {
            dirty_ = true;
            return true;
        }
        return WriteFile();
    }

    void BeginBatch() {
        // Only the outermost batch locks and reads. The lock comes before Refresh, so the batch
        // starts from the last writer's result and other processes that take the lock wait until
        // EndBatch.
        if (batchDepth_++ == 0) {
            batchLock_ = std::make_unique<WriteLock>(FilePath());
            Refresh();
        }
    }
    bool EndBatch() {
        // An inner batch only lowers the depth: after two begins, the first end goes from 2 to 1
        // and returns true without writing, and the second one writes.
        if (batchDepth_ == 0 || --batchDepth_ > 0) return true;
        bool ok = !dirty_ || WriteFile();
        dirty_ = false;
        // Released only after the write, or another process could read the old file and later
        // overwrite this batch.
        batchLock_.reset();
        return ok;
    }

    // Writes the whole store to a temporary file and renames it over the real one, so a reader in
    // another process sees either the old text or the new, not half of it. The caller holds the
    // write lock.
    bool WriteFile() {
        std::string path = FilePath();
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::string text = "; ostrel registry store (UTF-8)\n";
        for (int r = 0; r < kRootCount; ++r)
            Write(*roots_[r], Utf16ToUtf8(kRootNames[r]), text, true);
        // Beside the target, because rename does not work across file systems.
        std::string tmp = path + ".tmp." + std::to_string(::getpid());
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            if (!f) return false;
            f << text;
            if (!f.flush()) return false;
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::remove(tmp.c_str());
            return false;
        }
        // Taking over the stamp of the file just written keeps the next Refresh from parsing our
        // own output again.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            stamp_ = {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      int64_t(st.st_size)};
        loadedPath_ = path;
        return true;
    }

    // Holds the cross-process write lock for its lifetime; inside a batch the batch holds it.
    class WriteLock {
      public:
        // Inside a batch the path is empty and nothing is locked. A second open of the lock file
        // counts as another owner for flock, so locking again would wait forever for the batch's
        // own lock.
        explicit WriteLock(Store& s)
            : WriteLock(s.batchDepth_ > 0 ? std::string() : s.FilePath()) {}
        explicit WriteLock(const std::string& path) {
            if (path.empty()) return;
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // Waits until the present holder lets go. The lock sits on a separate file because
            // WriteFile replaces the registry file, and a lock on that would stay with the old
            // one.
            if (fd_ >= 0) ::flock(fd_, LOCK_EX);
        }
        ~WriteLock() {
            if (fd_ >= 0) {
                ::flock(fd_, LOCK_UN);
                ::close(fd_);
            }
        }

      private:
        int fd_ = -1;
    };

  private:
    // The file is read line by line, so a line feed in a text must become the two characters \n;
    // backslashes and quotes get a backslash in front so that Quoted finds the true end.
    static std::string Escape(const std::string& s) {
        std::string r;
        for (char c : s) {
            if (c == '\\' || c == '"') r.push_back('\\');
            if (c == '\n') {
                r += "\\n";
                continue;
            }
            r.push_back(c);
        }
        return r;
    }
    // Undoes Escape. A backslash before a character other than n yields that character, and a lone
    // one at the end stays.
    static std::string Unescape(std::string_view s) {
        std::string r;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                ++i;
                r.push_back(s[i] == 'n' ? '\n' : s[i]);
            } else {
                r.push_back(s[i]);
            }
        }
        return r;
    }
    // Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
    static bool Quoted(std::string_view s, size_t& i, std::string& out) {
        if (i >= s.size() || s[i] != '"') return false;
        // A backslash skips the next character too, so an escaped quote does not end the text. For
        // "a\"b" the scan visits positions 1, 2, 4 and stops at 5; the result is a"b and i becomes
        // 6.
        size_t j = i + 1;
        while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
        if (j >= s.size()) return false;
        out = Unescape(s.substr(i + 1, j - i - 1));
        i = j + 1;
        return true;
    }

    // Keys without values still get a header, or they would be lost at the next read; a root
    // exists anyway and gets one only when it has values. A value with an empty name is written as
    // @.
    void Write(const Node& n, const std::string& path, std::string& out, bool isRoot) {
        if (!isRoot || !n.values.empty()) {
            out.append("[").append(path).append("]\n");
            for (auto& [k, v] : n.values) {
                if (v.first.empty())
                    out.append("@");
                else
                    out.append("\"").append(Escape(Utf16ToUtf8(v.first))).append("\"");
                out.append("=\"").append(Escape(Utf16ToUtf8(v.second))).append("\"\n");
            }
        }
        for (auto& [k, c] : n.children) {
            std::string child = path;
            child += '\\';
            AppendUtf16ToUtf8(c->name, child);
            Write(*c, child, out, false);
        }
    }

    // Lenient by design of its checks: a line that does not fit the format is skipped and reading
    // goes on. A later value of the same folded name replaces the earlier one.
    void Parse(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::string line;
        Node* current = nullptr;
        while (std::getline(f, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[' && line.back() == ']') {
                auto parts = SplitPath(Utf8ToUtf16(line.substr(1, line.size() - 2)));
                current = nullptr;
                if (parts.empty()) continue;
                for (int r = 0; r < kRootCount; ++r) {
                    if (Lower(parts[0]) == Lower(kRootNames[r])) {
                        parts.erase(parts.begin());
                        bool created;
                        current = Create(r, parts, &created);
                    }
                }
                continue;
            }
            // Values ahead of the first header, or below an unknown root, have no key to go to.
            if (!current) continue;
            size_t i = 0;
            std::string name, value;
            if (line[0] == '@')
                i = 1;
            else if (!Quoted(line, i, name))
                continue;
            if (i >= line.size() || line[i] != '=') continue;
            ++i;
            if (!Quoted(line, i, value)) continue;
            std::u16string wname = Utf8ToUtf16(name);
            current->values[Lower(wname)] = {wname, Utf8ToUtf16(value)};
        }
    }

    int batchDepth_ = 0;
    bool dirty_ = false;
    std::unique_ptr<WriteLock> batchLock_;
    std::unique_ptr<Node> roots_[kRootCount] = {std::make_unique<Node>(), std::make_unique<Node>(),
                                                std::make_unique<Node>()};
    std::string overridePath_;
    std::string loadedPath_;
    // Matches neither a real file's usual stamp nor the -1, -1 of a missing one.
    std::pair<int64_t, int64_t> stamp_{-2, -2};
};

Store& TheStore() {
    static Store* s = new Store();  // never destroyed: registry calls may come from exit handlers
    return *s;
}

// Readers of a fresh store share it, so that the workers' lookups of classes do not queue behind
// one another's check of the file; a changed file is read again by one reader alone.
template <class Read>
auto ReadStore(Read&& read) {
    Store& s = TheStore();
    {
        std::shared_lock<std::shared_mutex> g(s.mu);
        if (s.Fresh()) return read(s);
    }
    // Between the two locks another thread may have read the file already; Refresh then finds the
    // stamp equal and does nothing.
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.Refresh();
    return read(s);
}

KwRegKey g_predefined[kRootCount] = {{0, {}, true}, {1, {}, true}, {2, {}, true}};

// A null sub names the base key itself.
std::vector<std::u16string> FullPath(HKEY base, LPCOLESTR sub) {
    std::vector<std::u16string> p = base->path;
    if (sub)
        for (auto& part : SplitPath(sub)) p.push_back(part);
    return p;
}

bool ValidKey(HKEY k) {
    return k && k->root >= 0 && k->root < kRootCount;
}

// Resolves "HKEY_CLASSES_ROOT\a\b" into a root and a path.
bool ParseFullPath(const std::u16string& keyPath, int* root, std::vector<std::u16string>* path) {
    auto parts = SplitPath(keyPath);
    if (parts.empty()) return false;
    for (int r = 0; r < kRootCount; ++r) {
        if (Lower(parts[0]) == Lower(kRootNames[r])) {
            *root = r;
            path->assign(parts.begin() + 1, parts.end());
            return true;
        }
    }
    return false;
}

}  // namespace

// The argument is a position in kRootNames, from 0 to 2.
HKEY KwPredefinedKey(int which) {
    return &g_predefined[which];
}

LONG RegCreateKeyExW(HKEY root, LPCOLESTR subKey, DWORD, LPOLESTR, DWORD, DWORD, void*, HKEY* out,
                     DWORD* disposition) {
    if (!ValidKey(root) || !out) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    // Each change keeps this order: the mutex, the file lock, Refresh, the edit, Save. Refreshing
    // before the lock would let a write by another process slip in and be undone by ours.
    Store::WriteLock lock(s);
    s.Refresh();
    auto path = FullPath(root, subKey);
    bool created = false;
    s.Create(root->root, path, &created);
    // Opening a key that already exists does not touch the file.
    if (created && !s.Save()) return ERROR_WRITE_FAULT;
    *out = new KwRegKey{root->root, path, false};
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY root, LPCOLESTR subKey, DWORD, DWORD, HKEY* out) {
    if (!ValidKey(root) || !out) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.Refresh();
    auto path = FullPath(root, subKey);
    if (!s.Find(root->root, path)) return ERROR_FILE_NOT_FOUND;
    *out = new KwRegKey{root->root, path, false};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (!key->predefined) delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCOLESTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
    std::u16string value;
    if (data) {
        // The size counts bytes and may include the ending null, which is not stored: 6 bytes
        // holding a, b and null become "ab". Null data stores an empty text.
        value.assign(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
        while (!value.empty() && value.back() == 0) value.pop_back();
    }
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    Store::WriteLock lock(s);
    s.Refresh();
    Node* n = s.Find(key->root, key->path);
    if (!n) return ERROR_FILE_NOT_FOUND;
    std::u16string wname = name ? std::u16string(name) : std::u16string();
    n->values[Lower(wname)] = {wname, value};
    return s.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegQueryValueExW(HKEY key, LPCOLESTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.Refresh();
    Node* n = s.Find(key->root, key->path);
    if (!n) return ERROR_FILE_NOT_FOUND;
    auto it = n->values.find(Lower(name ? std::u16string(name) : std::u16string()));
    if (it == n->values.end()) return ERROR_FILE_NOT_FOUND;
    const std::u16string& v = it->second.second;
    // Bytes with the ending null, so "ab" needs 6. Callers can ask with null data first, then pass
    // a buffer of that size; a smaller one is left unfilled and gets the needed size back.
    DWORD need = DWORD((v.size() + 1) * sizeof(char16_t));
    if (type) *type = REG_SZ;
    if (!data) {
        if (size) *size = need;
        return ERROR_SUCCESS;
    }
    if (!size) return ERROR_INVALID_PARAMETER;
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.c_str(), need);
    *size = need;
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPOLESTR name, DWORD* chars, DWORD*, LPOLESTR, DWORD*,
                   void*) {
    if (!ValidKey(key) || !name || !chars) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.Refresh();
    Node* n = s.Find(key->root, key->path);
    if (!n) return ERROR_FILE_NOT_FOUND;
    if (index >= n->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = n->children.begin();
    // The index counts in the order of folded names and is applied to the present tree, so adding
    // or deleting keys between calls shifts what it means.
    std::advance(it, index);
    const std::u16string& nm = it->second->name;
    // On entry the count includes room for the null, on return it does not: "abc" needs 4 and
    // reports 3.
    if (nm.size() + 1 > *chars) return ERROR_MORE_DATA;
    std::memcpy(name, nm.c_str(), (nm.size() + 1) * sizeof(char16_t));
    *chars = DWORD(nm.size());
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY root, LPCOLESTR subKey) {
    if (!ValidKey(root)) return ERROR_INVALID_HANDLE;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    Store::WriteLock lock(s);
    s.Refresh();
    auto path = FullPath(root, subKey);
    // An empty path means a root, which has no parent to be removed from.
    if (path.empty()) return ERROR_ACCESS_DENIED;
    Node* n = s.Find(root->root, path);
    if (!n) return ERROR_FILE_NOT_FOUND;
    // Subkeys are not deleted along with their parent; callers must work from the leaves up.
    if (!n->children.empty()) return ERROR_ACCESS_DENIED;
    std::u16string last = Lower(path.back());
    path.pop_back();
    // Cannot be null, since the child was just found beneath it under the same lock.
    Node* parent = s.Find(root->root, path);
    parent->children.erase(last);
    return s.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegDeleteValueW(HKEY key, LPCOLESTR name) {
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    Store::WriteLock lock(s);
    s.Refresh();
    Node* n = s.Find(key->root, key->path);
    if (!n) return ERROR_FILE_NOT_FOUND;
    // A null name stands for the default value, stored under the empty name.
    if (n->values.erase(Lower(name ? std::u16string(name) : std::u16string())) == 0)
        return ERROR_FILE_NOT_FOUND;
    return s.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

bool KwRegistryGetString(const std::u16string& keyPath, const std::u16string& valueName,
                         std::u16string* out) {
    int root;
    std::vector<std::u16string> path;
    if (!ParseFullPath(keyPath, &root, &path)) return false;
    // Folded before the lock is taken, to keep the locked part short.
    const std::u16string name = Lower(valueName);
    return ReadStore([&](Store& s) {
        Node* n = s.Find(root, path);
        if (!n) return false;
        auto it = n->values.find(name);
        if (it == n->values.end()) return false;
        // Callers may pass null to ask only whether the value exists.
        if (out) *out = it->second.second;
        return true;
    });
}

bool KwRegistryKeyExists(const std::u16string& keyPath) {
    int root;
    std::vector<std::u16string> path;
    if (!ParseFullPath(keyPath, &root, &path)) return false;
    return ReadStore([&](Store& s) { return s.Find(root, path) != nullptr; });
}

// Gives the direct children as first spelled, in the order of their folded names; an unknown root
// or a missing key gives an empty list.
std::vector<std::u16string> KwRegistrySubkeys(const std::u16string& keyPath) {
    std::vector<std::u16string> r;
    int root;
    std::vector<std::u16string> path;
    if (!ParseFullPath(keyPath, &root, &path)) return r;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.Refresh();
    if (Node* n = s.Find(root, path))
        for (auto& [k, c] : n->children) r.push_back(c->name);
    return r;
}

std::string KwRegistryFilePath() {
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    return s.FilePath();
}

void KwRegistrySetFilePath(const std::string& path) {
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.SetOverride(path);
}

// The mutex is held only during this call, but the file lock stays until the outermost Commit.
// Changes by other threads of this process meanwhile join the batch and are written with it.
KwRegistryBatch::KwRegistryBatch() {
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    s.BeginBatch();
}

KwRegistryBatch::~KwRegistryBatch() {
    // The result is lost here; a caller that must know about a failed write calls Commit itself.
    Commit();
}

LONG KwRegistryBatch::Commit() {
    // Keeps the destructor from ending the batch twice after an explicit Commit, which would lower
    // the depth of an enclosing batch.
    if (done_) return ERROR_SUCCESS;
    done_ = true;
    Store& s = TheStore();
    std::lock_guard<std::shared_mutex> g(s.mu);
    return s.EndBatch() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}
