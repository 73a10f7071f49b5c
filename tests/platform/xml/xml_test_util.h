// Helpers of the XML service tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "xml/xml.h"

namespace xmltest {

// Hands back the reader even when loading failed, so a test can check how it behaves without a
// document. The load result goes to the optional pointer and is otherwise dropped.
inline ComPtr<IXMLReader> ReaderOn(const std::u16string& text, HRESULT* result = nullptr) {
    ComPtr<IXMLTextStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text.c_str());
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    HRESULT hr = reader->Load(stream.Get());
    if (result) *result = hr;
    return reader;
}

inline std::u16string LocalName(IXMLReader* r) {
    BString s;
    r->get_LocalName(s.Put());
    return std::u16string(s.View());
}

// Gives an empty string when no error is recorded, which GetErrorInfo reports with S_FALSE, itself
// a success code.
inline std::u16string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
    BString d;
    info->GetDescription(d.Put());
    return std::u16string(d.View());
}

}  // namespace xmltest
