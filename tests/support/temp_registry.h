// Points the registry store at a fresh temporary file for the life of a test.
#pragma once

#include <string>

class TempRegistry {
  public:
    TempRegistry();
    ~TempRegistry();
    const std::string& Path() const { return path_; }

  private:
    std::string dir_;
    std::string path_;
};

// A fresh temporary directory, removed with its content when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
