// The classic request readers through the serializer: a GetFeature, Query or Filter root (or any
// filter element) is read as the service reads it, over the sample's published tables.
#include <cstddef>
#include <cstdint>

#include "classic/ogc_filter_element.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "fuzz_support.h"
#include "module/class_ids.h"
#include "gdb/gdb.h"
#include "server/wfs_name_manager_interface.h"

namespace {

// The thread's name manager with every field of the sample's tables published; the queries read
// through it, and a Filter root finds it in the context as the query would put it there.
IWFSNameManager2* Names() {
    static IWFSNameManager2* names = [] {
        IWFSNameManager2* n = nullptr;
        if (FAILED(KwCreateInstance(CLSID_WFSNameManager, &n))) __builtin_trap();
        ComPtr<IFeatureWorkspace> features;
        ComPtr<IWorkspace>(fuzz::SampleWorkspace()).As(features);
        for (const char16_t* tableName : {u"places", u"roads", u"owners"}) {
            ComPtr<ITable> table;
            if (!features || FAILED(features->OpenTable(BString(tableName).Get(), table.Put())))
                __builtin_trap();
            ComPtr<IName> name;
            table.As<IDataset>()->get_FullName(name.Put());
            n->AddTable(name.Get(), nullptr);
            ComPtr<IFields> fields;
            table->get_Fields(fields.Put());
            LONG count = 0;
            fields->get_FieldCount(&count);
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IField> field;
                fields->get_Field(i, field.Put());
                BString fieldName;
                field->get_Name(fieldName.Put());
                n->AddField(name.Get(), fieldName.Get(), nullptr, VARIANT_TRUE);
            }
        }
        return n;
    }();
    return names;
}

const OLECHAR* ClassOf(BSTR localName, const OLECHAR** ns) {
    const std::u16string_view name = BstrView(localName);
    *ns = c_xml_ns_wfs;
    if (name == u"GetFeature") return u"WFSGetFeature";
    if (name == u"Query") return u"WFSQuery";
    *ns = c_xml_ns_ogc;
    if (name == u"Filter") return u"OGCFilter";
    return FilterElementClassName(localName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    ComPtr<IXMLReader> reader = fuzz::LoadXml(fuzz::Text(data, size));
    if (!reader) return 0;
    BString localName;
    reader->get_LocalName(localName.Put());
    const OLECHAR* ns = nullptr;
    const OLECHAR* className = ClassOf(localName.Get(), &ns);
    if (!className) return 0;

    ComPtr<IPropertySet> context;
    ComPtr<IXMLFlags> flags;
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(KwCreateInstance(CLSID_PropertySet, context)) ||
        FAILED(KwCreateInstance(CLSID_XmlFlags, flags)) ||
        FAILED(KwCreateInstance(CLSID_XmlSerializer, serializer)))
        __builtin_trap();
    Variant manager;
    manager.vt = VT_UNKNOWN;
    manager.punkVal = Names();
    Names()->AddRef();
    context->SetProperty(BString(u"NameManager"), manager);
    context->SetProperty(BString(u"TypeName"), Variant(u"places"));

    ComPtr<IUnknown> object;
    serializer->ReadObject(reader.Get(), context.Get(), flags.Get(), ns, className, object.Put());
    fuzz::ClearError();
    return 0;
}
