/*
 * Process-wide setup is done lazily here: the registry, the sample file and the open workspace are
 * each built on first use and kept until the process ends. Opening the workspace pulls in writing
 * the file, so callers need not order those two, but the classes must be registered before XML is
 * loaded. A setup failure traps, while bad input only yields a null reader.
 */
#include "fuzz_support.h"

#include <cpl_error.h>

#include <string_view>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "module/exports.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"

namespace fuzz {

std::u16string Text(const uint8_t* data, size_t size) {
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
}

void RegisterOnce() {
    // Both live to the end of the process: every input runs against the same registry.
    static TempRegistry* registry = [] {
        // GDAL's own messages on refused coordinates would only slow every run down.
        CPLSetErrorHandler(CPLQuietErrorHandler);
        // The temporary registry has to exist before the registration call, so that the entries
        // land in it.
        auto* r = new TempRegistry;
        vornDllRegisterServer();
        return r;
    }();
    (void)registry;
}

const std::string& SampleGeoPackage() {
    static TempDir* dir = new TempDir;
    static const std::string path = [] {
        std::string p = dir->Path() + "/fuzz.gpkg";
        std::string error;
        if (!gpkg_fixture::WriteSample(p, &error)) __builtin_trap();
        return p;
    }();
    return path;
}

// The static keeps the reference from opening; callers borrow the pointer and must not release it.
IWorkspace* SampleWorkspace() {
    static IWorkspace* workspace = [] {
        IWorkspace* w = nullptr;
        if (FAILED(KwOpenWorkspace(SampleGeoPackage().c_str(), &w)) || !w) __builtin_trap();
        return w;
    }();
    return workspace;
}

ComPtr<IXMLReader> LoadXml(const std::u16string& text) {
    ComPtr<IXMLTextStream> stream;
    ComPtr<IXMLReader> reader;
    if (FAILED(KwCreateInstance(CLSID_XmlTextStream, stream)) ||
        FAILED(KwCreateInstance(CLSID_XmlReader, reader)))
        __builtin_trap();
    stream->SetText(text.c_str());
    // The test is against S_OK, not FAILED, so a success code such as S_FALSE also counts as no
    // document.
    if (reader->Load(stream.Get()) != S_OK) return nullptr;
    return reader;
}

void ClearError() {
    SetErrorInfo(0, nullptr);
}

}  // namespace fuzz
