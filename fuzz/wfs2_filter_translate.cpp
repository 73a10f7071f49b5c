// The WFS 2.0 filter translator: a Filter element translated for a sample layer into its query
// filter (where clause and spatial constraint); the query is not run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bstring.h"
#include "fuzz_support.h"
#include "gdb/gdb.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/wfs2_filter_translator.h"

namespace {

// Built once and then only read, so every input is translated against the same layers. It is never
// deleted.
const LayerCatalog& Catalog() {
    static const LayerCatalog* catalog = [] {
        auto* c = new LayerCatalog;
        ComPtr<IFeatureWorkspace> features;
        ComPtr<IWorkspace> workspace(fuzz::SampleWorkspace());
        if (FAILED(workspace.As(features))) __builtin_trap();
        // Opens the table and adds it as a layer under the table's own name. Both members of a
        // field description get the same string, so no field is renamed.
        auto add = [&](const char16_t* table, std::vector<const char16_t*> fields) {
            ComPtr<IFeatureClass> featureClass;
            if (FAILED(features->OpenFeatureClass(BString(table).Get(), featureClass.Put())))
                __builtin_trap();
            std::vector<LayerCatalog::FieldDescription> described;
            for (const char16_t* f : fields) described.push_back({f, f});
            c->AddLayer(table, featureClass.Get(), described);
        };
        add(u"places", {u"name", u"pop", u"big", u"area_km", u"ratio", u"rank", u"capital",
                        u"founded", u"updated", u"uid", u"note", u"code", u"geom"});
        // A second, smaller layer beside places, which is the one the translator below is given.
        add(u"roads", {u"name", u"lanes", u"geom"});
        return c;
    }();
    return *catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Registration comes first: loading the XML creates registered classes.
    fuzz::RegisterOnce();
    const LayerCatalog& catalog = Catalog();
    ComPtr<IXMLReader> reader = fuzz::LoadXml(fuzz::Text(data, size));
    if (!reader) return 0;
    // Declared before the translator, which keeps or uses its address, so it is destroyed after
    // it. A new report for each input keeps errors from piling up.
    ExceptionReport report;
    WFS2FilterTranslator translator(&catalog, nullptr, u"2.0.0", u"places", u"", &report);
    ComPtr<IQueryFilter> filter;
    // Neither the result nor the report is looked at, since a refused filter is a normal outcome.
    translator.readFilter(reader.Get(), filter);
    fuzz::ClearError();
    return 0;
}
