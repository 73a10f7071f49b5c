/*
 * Makes, locks, sweeps and empties the folders that hold output files. Given an empty name,
 * PrepareOutputFolder first removes temporary folders no run holds any more, then makes and locks
 * a new one, which RemoveTemporaryOutputFolder later deletes and unlocks. The descriptors holding
 * the locks sit in g_locks under g_locksMutex, so a sweep passes over this process's own folders.
 * OutputCleaner repeats CleanOutputFolder on its thread until its destructor stops it.
 */
#include "output_cleaner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr char kTemporaryPrefix[] = "ostrel-output-";
constexpr char kLockName[] = ".ostrel-run.lock";

// The locks of the folders this process made, held until they are removed.
std::mutex g_locksMutex;
// Maps a folder's path to the descriptor of its lock file, which must stay open because closing it
// drops the lock.
std::map<std::string, int> g_locks;

// Locks the new folder through a file that becomes visible under its name only once it is
// locked, so a starting run never sees it unlocked.
bool LockFolder(const std::string& folder) {
    std::string pending = folder + "/.ostrel-run.lock-pending";
    int fd = open(pending.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The lock belongs to the open file and not to its name, so it survives the rename.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        rename(pending.c_str(), (folder + "/" + kLockName).c_str()) != 0) {
        close(fd);
        unlink(pending.c_str());
        return false;
    }
    std::lock_guard lock(g_locksMutex);
    g_locks[folder] = fd;
    return true;
}

// sizeof counts the closing null, so a match has 14 prefix characters plus the 6 that mkdtemp
// fills in, 20 in all.
bool IsTemporaryName(const std::string& name) {
    return name.size() == sizeof kTemporaryPrefix - 1 + 6 && name.rfind(kTemporaryPrefix, 0) == 0;
}

}  // namespace

int RemoveStaleOutputFolders(const fs::path& base, std::chrono::seconds unlockedAge) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(base, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!IsTemporaryName(path.filename().string())) continue;
        struct stat st {};
        // lstat: a link by that name is not a folder of ours, whatever it points to.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        {
            std::lock_guard lock(g_locksMutex);
            if (g_locks.count(path.string())) continue;
        }
        std::string lockPath = (path / kLockName).string();
        // A link under the lock's name fails here with an error other than ENOENT, so stale stays
        // false and the folder is kept.
        int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (fd >= 0) {
            stale = flock(fd, LOCK_EX | LOCK_NB) == 0;
        } else if (errno == ENOENT) {
            auto age = std::chrono::system_clock::now() -
                       std::chrono::system_clock::from_time_t(st.st_mtime);
            stale = age > unlockedAge;
        }
        if (stale) {
            std::error_code re;
            if (fs::remove_all(path, re) > 0 && !re) ++removed;
        }
        // Closing drops the lock, so it waits until the removal is over.
        if (fd >= 0) close(fd);
    }
    return removed;
}

void RemoveTemporaryOutputFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
    std::lock_guard lock(g_locksMutex);
    auto it = g_locks.find(folder);
    if (it != g_locks.end()) {
        close(it->second);
        g_locks.erase(it);
    }
}

bool PrepareOutputFolder(std::string* folder, std::string* temporary, std::string* error) {
    temporary->clear();
    std::error_code ec;
    if (folder->empty()) {
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        RemoveStaleOutputFolders(base);
        std::string templ = (base / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
        // mkdtemp writes the name it chose over the six X's in templ, so templ is the real path
        // from here on.
        if (!mkdtemp(templ.data())) {
            *error = "cannot make a temporary output folder";
            return false;
        }
        if (!LockFolder(templ)) {
            fs::remove_all(templ, ec);
            *error = "cannot lock the temporary output folder " + templ;
            return false;
        }
        *folder = *temporary = templ;
        return true;
    }
    if (!fs::exists(*folder, ec)) {
        fs::create_directories(*folder, ec);
        // Only a folder made just now has its mode set; one that already existed keeps its own.
        if (!ec) fs::permissions(*folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // Catches both a failed creation and a name that already belongs to a file.
    if (!fs::is_directory(*folder, ec)) {
        *error = "the output folder " + *folder + " cannot be made";
        return false;
    }
    return true;
}

int CleanOutputFolder(const std::string& folder, std::chrono::seconds maxAge,
                      fs::file_time_type now) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code fe;
        // is_regular_file follows links, so links need the second test.
        if (!e.is_regular_file(fe) || e.is_symlink(fe)) continue;
        if (e.path().filename().string().rfind("_zrt_", 0) != 0) continue;
        fs::file_time_type written = e.last_write_time(fe);
        // A file exactly maxAge old goes; one dated later than now has a negative age and stays.
        if (fe || now - written < maxAge) continue;
        if (fs::remove(e.path(), fe)) ++removed;
    }
    return removed;
}

// Members are initialised in the order the class declares them; thread_ must stay last there,
// since Run uses the others at once.
OutputCleaner::OutputCleaner(std::string folder, std::chrono::seconds maxAge)
    : folder_(std::move(folder)), maxAge_(maxAge), thread_(&OutputCleaner::Run, this) {}

OutputCleaner::~OutputCleaner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// A maxAge of 30 seconds gives a pass every 15, 600 is capped at 60, and 1 halves to 0 and is
// raised to 1.
void OutputCleaner::Run() {
    // Often enough that no file outlives its age by much more than half of it.
    auto interval = std::clamp(maxAge_ / 2, std::chrono::seconds(1), std::chrono::seconds(60));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The folder is cleaned without the mutex, so the destructor can set stopping_ meanwhile;
        // its join still waits for the pass to end.
        lock.unlock();
        CleanOutputFolder(folder_, maxAge_);
        lock.lock();
        // The predicate is tested before sleeping, so a stop set during the pass is not missed.
        wake_.wait_for(lock, interval, [&] { return stopping_; });
    }
}
