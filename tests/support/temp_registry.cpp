/*
 * Makes throwaway directories with mkdtemp and, for registry tests, points the registry store at a
 * file inside one until the object goes.
 */
#include "support/temp_registry.h"

#include <stdlib.h>

#include <filesystem>

#include "com/registry.h"

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    if (char* d = ::mkdtemp(tmpl.data())) path_ = d;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

TempRegistry::TempRegistry() {
    static TempDir* holder = nullptr;
    (void)holder;
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-reg-XXXXXX").string();
    if (char* d = ::mkdtemp(tmpl.data())) dir_ = d;
    path_ = dir_ + "/registry";
    KwRegistrySetFilePath(path_);
}

TempRegistry::~TempRegistry() {
    KwRegistrySetFilePath("");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}
