// ZipArchiver: writes a zip archive of files, each stored under its own file name.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct IZipArchiver : IUnknown {
    KW_IID("55DF03AE-B4F8-4387-B8B5-6FB22B15DDAC");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    // Starts a new archive at path (an existing file there is replaced when it is closed).
    virtual HRESULT CreateArchive(BSTR path) = 0;  // 4
    // Writes the archive; a failure leaves no archive file behind.
    virtual HRESULT CloseArchive() = 0;  // 5
    // Adds the file at path under its file name (no folders); read when the archive is closed.
    virtual HRESULT AddFile(BSTR path) = 0;  // 6
};

// The archiver's settings: the compression level from 0 (stored) to 9; -1 the library default.
struct IZipArchiverSettings : IUnknown {
    KW_IID("0E913AE1-E680-4FE9-B28B-63515D112B50");
    virtual HRESULT put_CompressionLevel(LONG level) = 0;  // 3
};

inline constexpr IID IID_IZipArchiver = IZipArchiver::kIid;
inline constexpr CLSID CLSID_ZipArchiver = KwGuid("3C1841DB-3625-464F-B216-41811A7E8A6C");
