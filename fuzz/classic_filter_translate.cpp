// The classic filter translator: a Filter element read for a sample table and translated into
// its query filter (where clause and spatial constraint); the query is not run.
#include <cstddef>
#include <cstdint>

#include "classic/ogc_filter_interface.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "fuzz_support.h"
#include "gdb/gdb.h"
#include "support/fake_name_manager.h"

using ogc_filter_test::FakeNameManager;

namespace {

// What the inputs share. The name manager is a raw pointer whose first reference is never given
// up, while the table and spatial reference are held by ComPtr.
struct Sample {
    FakeNameManager* names = new FakeNameManager;
    ComPtr<ITable> table;
    ComPtr<ISpatialReference> sr;
};

// Built on the first call and never deleted, so no COM object in it is released while the process
// shuts down.
const Sample& TheSample() {
    static const Sample* sample = [] {
        auto* s = new Sample;
        // This list is shorter than the columns the WFS 2.0 filter target describes for the same
        // table: big and uid are not published here.
        s->names->Publish(u"places", {u"name", u"pop", u"area_km", u"ratio", u"rank", u"capital",
                                      u"founded", u"updated", u"note", u"code", u"geom"});
        ComPtr<IFeatureWorkspace> features;
        ComPtr<IWorkspace> workspace(fuzz::SampleWorkspace());
        // A broken fixture stops the process at once, so no input runs without a table.
        if (FAILED(workspace.As(features)) ||
            FAILED(features->OpenTable(BString(u"places").Get(), s->table.Put())))
            __builtin_trap();
        ComPtr<IGeoDataset> geo;
        // The spatial reference is optional: sr stays null when the table is no geo dataset, and
        // the context then gets no spatialRef.
        if (SUCCEEDED(s->table.As(geo)) && geo) geo->get_SpatialReference(s->sr.Put());
        return s;
    }();
    return *sample;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    const Sample& sample = TheSample();
    ComPtr<IXMLReader> reader = fuzz::LoadXml(fuzz::Text(data, size));
    if (!reader) return 0;

    ComPtr<IPropertySet> context;
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(KwCreateInstance(CLSID_PropertySet, context)) ||
        FAILED(KwCreateInstance(CLSID_XmlSerializer, serializer)))
        __builtin_trap();
    Variant manager;
    manager.vt = VT_UNKNOWN;
    // Assigning punkVal adds no reference, so the AddRef below gives the variant one of its own to
    // release. The inner cast names the path to IUnknown.
    manager.punkVal = static_cast<IUnknown*>(static_cast<IWFSNameManager3*>(sample.names));
    sample.names->AddRef();
    context->SetProperty(BString(u"NameManager"), manager);
    context->SetProperty(BString(u"TypeName"), Variant(u"places"));
    if (sample.sr) {
        Variant sr;
        sr.vt = VT_UNKNOWN;
        sr.punkVal = sample.sr.Get();
        sample.sr->AddRef();
        context->SetProperty(BString(u"spatialRef"), sr);
    }

    ComPtr<IUnknown> object;
    ComPtr<IOGCFilter2> filter;
    // Fuzzed text may fail to read or give another kind of object; only a filter goes on to
    // translation.
    if (SUCCEEDED(serializer->ReadObject(reader.Get(), context.Get(), nullptr, c_xml_ns_ogc,
                                         u"OGCFilter", object.Put())) &&
        object && SUCCEEDED(object.As(filter)) && filter) {
        ComPtr<IQueryFilter> query;
        // The result is ignored because refusing a filter is an ordinary outcome here.
        filter->CreateQueryFilterForTable(fuzz::SampleWorkspace(), sample.table.Get(), nullptr,
                                          nullptr, query.Put());
    }
    // The name manager outlives this input, so its keys are emptied to keep one run from affecting
    // the next.
    sample.names->keys.clear();
    fuzz::ClearError();
    return 0;
}
