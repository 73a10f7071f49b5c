// Shared pieces of the geodatabase tests: the sample GeoPackage written once per test program,
// opened tables, and reading rows and error texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/gdb.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"

namespace gdb_test {

// The sample GeoPackage of the fixture, written on first use into a folder kept for the run.
inline const std::string& SamplePath() {
    static TempDir dir;  // removed at exit
    static const std::string path = [] {
        std::string p = dir.Path() + "/sample.gpkg";
        std::string error;
        if (!gpkg_fixture::WriteSample(p, &error)) ADD_FAILURE() << error;
        return p;
    }();
    return path;
}

inline ComPtr<IWorkspace> OpenSample() {
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(KwOpenWorkspace(SamplePath().c_str(), ws.Put()), S_OK);
    return ws;
}

inline ComPtr<ITable> OpenTable(IWorkspace* ws, const char* name) {
    ComPtr<IFeatureWorkspace> fws = ComPtr<IWorkspace>(ws).As<IFeatureWorkspace>();
    ComPtr<ITable> table;
    BString n = BString::FromUtf8(name);
    EXPECT_EQ(fws->OpenTable(n.Get(), table.Put()), S_OK) << name;
    return table;
}

inline ComPtr<IQueryFilter> Filter(const char16_t* where = u"", const char16_t* subFields = u"*",
                                   const char16_t* postfix = nullptr, bool spatial = false) {
    ComPtr<IQueryFilter> f;
    EXPECT_EQ(KwCreateInstance(spatial ? CLSID_SpatialFilter : CLSID_QueryFilter, f), S_OK);
    BString w(where), s(subFields);
    f->put_WhereClause(w.Get());
    f->put_SubFields(s.Get());
    if (postfix) {
        BString p(postfix);
        f.As<IQueryFilterDefinition>()->put_PostfixClause(p.Get());
    }
    return f;
}

// The object ids a search gives, in cursor order; the HRESULT of Search in *hr.
inline std::vector<LONG> Oids(ITable* table, IQueryFilter* filter, HRESULT* hr = nullptr) {
    std::vector<LONG> ids;
    ComPtr<ICursor> cursor;
    HRESULT r = table->Search(filter, VARIANT_TRUE, cursor.Put());
    if (hr) *hr = r;
    if (FAILED(r)) return ids;
    ComPtr<IRow> row;
    while (cursor->NextRow(row.Put()) == S_OK) {
        LONG oid = -1;
        row->get_OID(&oid);
        ids.push_back(oid);
    }
    return ids;
}

// The description of the calling thread's error info (cleared by reading it).
inline std::string LastError() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
    BString text;
    info->GetDescription(text.Put());
    return text.Utf8();
}

inline std::string Text(const VARIANT& v) {
    return v.vt == VT_BSTR ? BstrToUtf8(v.bstrVal) : std::string("<not text>");
}

}  // namespace gdb_test
