#include "output_cleaner.h"

#include <stdlib.h>

#include <algorithm>

namespace fs = std::filesystem;

bool PrepareOutputFolder(std::string* folder, std::string* temporary, std::string* error) {
    temporary->clear();
    std::error_code ec;
    if (folder->empty()) {
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string templ = (base / "ostrel-output-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            *error = "cannot make a temporary output folder";
            return false;
        }
        *folder = *temporary = templ;
        return true;
    }
    if (!fs::exists(*folder, ec)) {
        fs::create_directories(*folder, ec);
        if (!ec) fs::permissions(*folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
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
        if (!e.is_regular_file(fe) || e.is_symlink(fe)) continue;
        if (e.path().filename().string().rfind("_zrt_", 0) != 0) continue;
        fs::file_time_type written = e.last_write_time(fe);
        if (fe || now - written < maxAge) continue;
        if (fs::remove(e.path(), fe)) ++removed;
    }
    return removed;
}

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

void OutputCleaner::Run() {
    // Often enough that no file outlives its age by much more than half of it.
    auto interval = std::clamp(maxAge_ / 2, std::chrono::seconds(1), std::chrono::seconds(60));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        CleanOutputFolder(folder_, maxAge_);
        lock.lock();
        wake_.wait_for(lock, interval, [&] { return stopping_; });
    }
}
