// Keeps the output folder clean: response, spill and request files the service leaves there are
// removed once they are older than the configured age, as a server cleans its directories.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

// Makes sure *folder exists: an empty one becomes a fresh temporary folder (named back in
// *temporary, for the caller to give to RemoveTemporaryOutputFolder). A folder made here is the
// owner's alone, since request files may hold lock ids. Before it makes one, it removes the
// temporary folders that earlier runs left behind (RemoveStaleOutputFolders). False with the
// reason.
bool PrepareOutputFolder(std::string* folder, std::string* temporary, std::string* error);
// Removes a temporary folder PrepareOutputFolder made, and lets go of its lock.
void RemoveTemporaryOutputFolder(const std::string& folder);

// A temporary output folder is held by its run through a lock on a file inside it, which the
// system drops however the run ends. This removes the folders in base named as the host names
// them ("ostrel-output-" and six characters), owned by this user, whose lock nobody holds; a
// folder without a lock file (a run that died while making it) goes once it is older than
// unlockedAge. Returns how many were removed.
int RemoveStaleOutputFolders(const std::filesystem::path& base,
                             std::chrono::seconds unlockedAge = std::chrono::hours(1));

// Removes the service's files ("_zrt_" names) older than maxAge at time now; other files and
// folders are left alone. Returns how many were removed.
int CleanOutputFolder(
    const std::string& folder, std::chrono::seconds maxAge,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

// Runs CleanOutputFolder now and then on a thread of its own while it lives.
class OutputCleaner {
  public:
    OutputCleaner(std::string folder, std::chrono::seconds maxAge);
    ~OutputCleaner();
    OutputCleaner(const OutputCleaner&) = delete;
    OutputCleaner& operator=(const OutputCleaner&) = delete;

  private:
    void Run();

    std::string folder_;
    std::chrono::seconds maxAge_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
