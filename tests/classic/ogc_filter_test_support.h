// Shared fixture of the filter-node tests: reads a filter element through the serializer, as the
// filter root does, and keeps what the failure left as error info.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "classic/ogc_filter_element.h"
#include "classic/wfs_name_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/interface_array.h"
#include "core/property_set.h"
#include "core/string_list.h"
#include "core/variant.h"
#include "module/exports.h"
#include "support/fake_name_manager.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace ogc_filter_test {

inline constexpr char16_t kNamespaces[] =
    u" xmlns:ogc=\"http://www.opengis.net/ogc\" xmlns:fes=\"http://www.opengis.net/fes/2.0\""
    u" xmlns:gml=\"http://www.opengis.net/gml\" xmlns:app=\"urn:app\"";

// The root element of xml with the test namespaces declared on it.
inline std::u16string WithNamespaces(std::u16string xml) {
    size_t at = xml.find_first_of(u" />", 1);
    xml.insert(at, kNamespaces);
    return xml;
}

// What a failed read left on the thread.
struct ErrorSeen {
    bool present = false;
    std::u16string description;
    std::u16string source;
    GUID guid{};
};

inline ErrorSeen TakeError() {
    ErrorSeen seen;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return seen;
    seen.present = true;
    BString text;
    info->GetDescription(text.Put());
    seen.description = std::u16string(text.View());
    info->GetSource(text.Put());
    seen.source = std::u16string(text.View());
    info->GetGUID(&seen.guid);
    return seen;
}

inline std::u16string Text(BSTR s) {
    return std::u16string(BstrView(s));
}

class FilterNodeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vornDllRegisterServer(), S_OK); }

    // Loads xml (test namespaces added to its root) and leaves the reader on the root.
    ComPtr<IXMLReader> Load(const std::u16string& xml) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        std::u16string text = WithNamespaces(xml);
        stream->SetText(text.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(stream.Get()), S_OK);
        return reader;
    }

    // Reads the root element as className, or as the dispatch gives it for the root's name.
    HRESULT Read(const std::u16string& xml, const OLECHAR* className = nullptr) {
        ComPtr<IXMLReader> reader = Load(xml);
        if (!className) {
            BString name;
            reader->get_LocalName(name.Put());
            className = FilterElementClassName(name.Get());
        }
        ComPtr<IXMLSerializer> serializer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
        SetErrorInfo(0, nullptr);
        object_.Reset();
        HRESULT hr = serializer->ReadObject(reader.Get(), context_.Get(), nullptr, c_xml_ns_ogc,
                                            className, object_.Put());
        error_ = TakeError();
        return hr;
    }

    template <class I>
    ComPtr<I> Node() {
        ComPtr<I> node;
        if (object_) object_.As(node);
        EXPECT_TRUE(node) << "the node does not answer the interface";
        return node;
    }

    // A reading context as the query builds it: the name manager and the type name.
    void UseNameManager(const OLECHAR* typeName) {
        manager_ = ComPtr<FakeNameManager>::Adopt(new FakeNameManager);
        ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, context_), S_OK);
        Variant manager;
        manager.vt = VT_UNKNOWN;
        manager.punkVal = static_cast<IUnknown*>(manager_.Get());
        manager_->AddRef();
        context_->SetProperty(BString(u"NameManager"), manager);
        if (typeName) context_->SetProperty(BString(u"TypeName"), Variant(typeName));
    }

    static std::vector<ComPtr<IUnknown>> Items(IInterfaceArray* array) {
        std::vector<ComPtr<IUnknown>> items;
        LONG n = 0;
        array->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            ComPtr<IUnknown> item;
            array->get_Element(i, item.Put());
            items.push_back(item);
        }
        return items;
    }

    TempRegistry registry_;
    ComPtr<IPropertySet> context_;
    ComPtr<FakeNameManager> manager_;
    ComPtr<IUnknown> object_;
    ErrorSeen error_;
};

// A formatted message with its detail, as the nodes raise it.
inline std::u16string Message(const std::u16string& pattern, const std::u16string& detail) {
    std::u16string text = pattern;
    size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, detail);
    return text;
}

}  // namespace ogc_filter_test
