// Shared fixture of the filter-root tests: a published sample GeoPackage, a name registry that
// publishes some of its fields, and the road a query takes: read the Filter element, build the
// query filter of the table, run it through the platform cursor.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "classic/ogc_filter_interface.h"
#include "classic/ogc_filter_test_support.h"
#include "classic/wfs_name_manager_interface.h"
#include "gdb/gdb.h"
#include "platform/gdb/gdb_test_support.h"

namespace ogc_filter_test {

// What one filter gave on the table.
struct Outcome {
    HRESULT hr = E_FAIL;      // reading, then building the query filter
    HRESULT search = E_FAIL;  // running it
    std::u16string where;
    LONG relation = -1;  // spatial relation set, -1 when none
    std::vector<LONG> ids;
    ErrorSeen error;
};

class FilterQueryTest : public FilterNodeTest {
  protected:
    void SetUp() override {
        FilterNodeTest::SetUp();
        workspace_ = gdb_test::OpenSample();
        names_ = ComPtr<FakeNameManager>::Adopt(new FakeNameManager);
        // Unpublished on purpose: places.photo, places.uid, places.big.
        names_->Publish(u"places", {u"name", u"pop", u"area_km", u"ratio", u"rank", u"capital",
                                    u"founded", u"updated", u"note", u"code", u"geom"});
        names_->Publish(u"parcels", {u"label", u"value", u"geom"});
        names_->Publish(u"roads", {u"name", u"lanes", u"geom"});
        names_->Publish(u"owners", {u"owner", u"since", u"share"});
    }

    // The reading context as the query builds it for the type.
    ComPtr<IPropertySet> Context(const std::u16string& type, bool withNames = true) {
        ComPtr<IPropertySet> context;
        EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
        if (withNames) {
            Variant manager;
            manager.vt = VT_UNKNOWN;
            manager.punkVal = static_cast<IUnknown*>(static_cast<IWFSNameManager3*>(names_.Get()));
            names_->AddRef();
            context->SetProperty(BString(u"NameManager"), manager);
        }
        context->SetProperty(BString(u"TypeName"), Variant(type.c_str()));
        ComPtr<ITable> table = Table(type);
        ComPtr<IGeoDataset> geo;
        if (table && SUCCEEDED(table.As(geo)) && geo) {
            ComPtr<ISpatialReference> sr;
            geo->get_SpatialReference(sr.Put());
            Variant value;
            value.vt = VT_UNKNOWN;
            value.punkVal = sr.Detach();
            context->SetProperty(BString(u"spatialRef"), value);
        }
        return context;
    }

    ComPtr<ITable> Table(const std::u16string& type) {
        return gdb_test::OpenTable(workspace_.Get(), BString(type).Utf8().c_str());
    }

    // Reads the Filter element into a new filter; the result of Deserialize in *hr.
    ComPtr<IOGCFilter2> ReadFilter(const std::u16string& xml, IPropertySet* context, HRESULT* hr) {
        ComPtr<IXMLReader> reader = Load(xml);
        ComPtr<IXMLSerializer> serializer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
        SetErrorInfo(0, nullptr);
        ComPtr<IUnknown> object;
        *hr = serializer->ReadObject(reader.Get(), context, nullptr, c_xml_ns_ogc, u"OGCFilter",
                                     object.Put());
        ComPtr<IOGCFilter2> filter;
        if (object) object.As(filter);
        return filter;
    }

    // The whole road of one filter on one table.
    Outcome Run(const std::u16string& type, const std::u16string& xml, bool withNames = true,
                IStringList* sortNames = nullptr, IStringList* sortOrders = nullptr) {
        Outcome out;
        ComPtr<IPropertySet> context = Context(type, withNames);
        ComPtr<IOGCFilter2> filter = ReadFilter(xml, context.Get(), &out.hr);
        if (FAILED(out.hr) || !filter) {
            out.error = TakeError();
            return out;
        }
        if (sortNames) filter.As<IWFSQuerySortBy>()->SetSortBy(sortNames, sortOrders);
        ComPtr<ITable> table = Table(type);
        ComPtr<IQueryFilter> query;
        out.hr = filter->CreateQueryFilterForTable(workspace_.Get(), table.Get(), nullptr, nullptr,
                                                   query.Put());
        out.error = TakeError();
        if (out.hr != S_OK || !query) return out;
        BString where;
        query->get_WhereClause(where.Put());
        out.where = std::u16string(where.View());
        ComPtr<ISpatialFilter> spatial;
        if (SUCCEEDED(query.As(spatial)) && spatial) {
            ComPtr<IGeometry> geometry;
            spatial->get_Geometry(geometry.Put());
            if (geometry) spatial->get_SpatialRel(&out.relation);
        }
        out.ids = gdb_test::Oids(table.Get(), query.Get(), &out.search);
        return out;
    }

    static ComPtr<IStringList> List(std::initializer_list<const char16_t*> items) {
        ComPtr<IStringList> list;
        EXPECT_EQ(KwCreateInstance(CLSID_StringList, list), S_OK);
        for (const char16_t* item : items) list->Add(BString(item).Get());
        return list;
    }

    ComPtr<IWorkspace> workspace_;
    ComPtr<FakeNameManager> names_;
};

// "@" in a template stands for the encoding's filter prefix (ogc or fes).
inline std::u16string WithPrefix(std::u16string text, const std::u16string& prefix) {
    for (size_t at = text.find(u'@'); at != std::u16string::npos; at = text.find(u'@', at)) {
        text.replace(at, 1, prefix + u":");
        at += prefix.size() + 1;
    }
    return text;
}

inline std::u16string FilterOf(const std::u16string& prefix, const std::u16string& body) {
    return u"<" + prefix + u":Filter xmlns:gml32=\"http://www.opengis.net/gml/3.2\">" +
           WithPrefix(body, prefix) + u"</" + prefix + u":Filter>";
}

}  // namespace ogc_filter_test
