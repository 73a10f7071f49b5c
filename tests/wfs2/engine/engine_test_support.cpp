/*
 * Turns one request into plain values that a test can compare. MakeConfig and ServerObjectForData
 * build the two inputs of an engine, and AnswerRequest creates the engine, runs Init before
 * HandleRequest and copies the results out, so an answer outlives the engine and its array. Failed
 * calls along the way are mostly recorded as test failures without stopping the test.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "com/bstr.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"

ComPtr<IPropertySet> MakeConfig(const ConfigPairs& pairs) {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, set), S_OK);
    for (const auto& [key, value] : pairs) {
        BString name(key);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        // The variant owns this string; VariantClear below frees it once the property is set.
        v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        set->SetProperty(name.Get(), v);
        VariantClear(&v);
    }
    return set;
}

ComPtr<IServerObject> ServerObjectForData(const std::string& data) {
    ComPtr<IServerObjectHelper> helper;
    EXPECT_EQ(server_config::CreateServerObjectHelper(
                  server_config::ServiceConfig::ForDataSource(data), helper.Put()),
              S_OK);
    ComPtr<IServerObject> serverObject;
    if (helper) helper->get_ServerObject(serverObject.Put());
    return serverObject;
}

EngineAnswer AnswerRequest(IUnknown* serverObject, IPropertySet* config, bool get,
                           const std::u16string& text) {
    WFS2Server server;
    server.Init(serverObject, nullptr, config, nullptr);
    BString input(text);
    BString contentType, properties;
    // Starts at 1 so that a 0 in the answer was written by the engine.
    LONG responseType = 1;
    SAFEARRAY* data = nullptr;
    EXPECT_EQ(server.HandleRequest(get ? 1 : 2, nullptr, get ? input.Get() : nullptr, nullptr,
                                   get ? nullptr : input.Get(), contentType.Put(), properties.Put(),
                                   &responseType, &data),
              S_OK);
    EngineAnswer answer;
    answer.contentType = std::u16string(contentType.View());
    answer.responseProperties = std::u16string(properties.View());
    answer.responseType = responseType;
    if (data) {
        answer.hasBody = true;
        void* bytes = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(data, &bytes))) {
            answer.body.assign(static_cast<const char*>(bytes), data->rgsabound[0].cElements);
            SafeArrayUnaccessData(data);
        }
        SafeArrayDestroy(data);
    }
    return answer;
}

std::string FirstExceptionText(const std::string& body) {
    const char* tag = "ExceptionText>";
    size_t open = body.find(tag);
    // The assignment inside the call switches tag as well, so the length added below fits the
    // element that was found.
    if (open == std::string::npos) open = body.find(tag = "ServiceException>");
    if (open == std::string::npos) return {};
    const size_t start = open + std::strlen(tag);
    const size_t end = body.find("</", start);
    std::string text = body.substr(start, end == std::string::npos ? end : end - start);
    // The opening marker has 9 characters and the closing one 3, hence 9 and 12.
    if (text.starts_with("<![CDATA[") && text.ends_with("]]>"))
        text = text.substr(9, text.size() - 12);
    return text;
}

const std::string& FixturePath() {
    // Both statics last until the program ends, so the file stays available to every test.
    static TempDir dir;
    static const std::string path = [] {
        std::string p = dir.Path() + "/engine.gpkg";
        std::string error;
        EXPECT_TRUE(gpkg_fixture::WriteSample(p, &error)) << error;
        return p;
    }();
    return path;
}
