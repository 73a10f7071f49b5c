// FileSystemPath: a file or folder path built piece by piece. Pieces appended as files or folders
// must be single names, so no text can step out of the folder it is appended to.
#pragma once

#include "core/string.h"

class FileSystemPath {
  public:
    FileSystemPath() = default;
    explicit FileSystemPath(std::u16string_view path) : path_(path) {}

    // Appends name as an entry of the current folder; false (path unchanged) when name is empty,
    // ".", "..", or holds '/', '\\' or a NUL.
    bool AppendFile(std::u16string_view name);
    bool AppendFolder(std::u16string_view name) { return AppendFile(name); }
    // Replaces the extension of the last entry (the text from its last '.') by extension, with
    // or without its leading '.'; an empty extension removes it. False when there is no entry or
    // the extension holds a separator.
    bool SetExtension(std::u16string_view extension);
    // The last entry's extension with its '.', or empty.
    String GetExtension() const;
    // The last entry.
    String GetFileName() const;
    // Everything before the last entry, without the trailing separator.
    String GetFolder() const;

    const String& GetPath() const { return path_; }
    // The path with '/' separators ('\\' becomes '/'), repeated separators collapsed.
    String GetNativePath() const;
    std::string GetNativePathUtf8() const { return GetNativePath().Utf8(); }

    static bool IsSingleName(std::u16string_view name);

  private:
    String path_;
};
