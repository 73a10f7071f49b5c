// The classic GET conversion: a query string into the XML request the dispatcher reads.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "module/unknown.h"
#include "service/get_to_post.h"

namespace {
struct Errors : UnknownErrorBase {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    Errors errors;
    GetToPostSettings settings;
    settings.appSchemaPrefix = u"app";
    settings.appSchemaUri = u"http://example.org/app";
    settings.reporter = &errors;
    settings.geometryField = [&errors](std::u16string_view typeName, std::u16string* field) {
        if (typeName == u"unknown")
            return errors.ReportError(E_INVALIDARG, 12016, nullptr, IID_IUnknown);
        *field = u"geom";
        return S_OK;
    };
    std::u16string xml;
    LONG version = -1;
    // The dispatcher reads what a conversion gives: read it as it would.
    if (ConvertGetToPost(settings, fuzz::Text(data, size), &xml, &version) == S_OK)
        fuzz::LoadXml(xml);
    fuzz::ClearError();
    return 0;
}
