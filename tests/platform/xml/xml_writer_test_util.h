// Writers on the platform's output buffer, for the writer tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace xmltest {

// A writer on an output buffer of `memory` bytes and no spill file.
struct MemoryWriter {
    explicit MemoryWriter(LONG memory) {
        EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, buffer), S_OK);
        EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
        EXPECT_EQ(buffer->Attach(nullptr, memory, nullptr), S_OK);
        EXPECT_EQ(writer->SetOutput(buffer.Get()), S_OK);
    }
    std::string Text() {
        BString out;
        EXPECT_EQ(buffer->GetText(out.Put()), S_OK);
        return out.Utf8();
    }
    ComPtr<IOutputBuffer> buffer;
    ComPtr<IXMLWriter> writer;
};

// A writer on an output buffer of `memory` bytes that spills to a file, with a namespace list
// and an attribute list to fill.
struct SpillingWriter {
    explicit SpillingWriter(LONG memory) {
        auto& [writer, declared, attrs] = parts;
        EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, buffer), S_OK);
        EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
        EXPECT_EQ(KwCreateInstance(CLSID_XmlNamespaces, declared), S_OK);
        EXPECT_EQ(KwCreateInstance(CLSID_XmlAttributes, attrs), S_OK);
        EXPECT_EQ(buffer->Attach(nullptr, memory, BString::FromUtf8(dir.Path() + "/spill.xml")),
                  S_OK);
        EXPECT_EQ(writer->SetOutput(buffer.Get()), S_OK);
    }
    std::string Text() {
        BString out;
        EXPECT_EQ(buffer->GetText(out.Put()), S_OK);
        return out.Utf8();
    }
    TempDir dir;
    ComPtr<IOutputBuffer> buffer;
    struct {
        ComPtr<IXMLWriter> writer;
        ComPtr<IXMLNamespaces> declared;
        ComPtr<IXMLAttributes> attrs;
    } parts;
};

}  // namespace xmltest
