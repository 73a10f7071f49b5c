/*
 * Checks how the XML serializer turns elements into objects and objects into XML, using two small
 * record classes registered here. For reading, the serializer finds a class by name, creates it
 * and hands it the reader on its element; for writing, it asks the object to write itself. One
 * record moves the cursor about carelessly and the other fails, so the tests can see that the
 * caller's place in the document and the error details survive. The fixture gives each test a
 * temporary registry for the name lookups.
 */
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "com/kw_object.h"
#include "support/temp_registry.h"
#include "xml_test_util.h"

namespace {

constexpr CLSID kTestClass = KwGuid("3F1C2B6E-7A55-4B8E-9C0D-2E4F6A8B0C11");
constexpr CLSID kFailingClass = KwGuid("3F1C2B6E-7A55-4B8E-9C0D-2E4F6A8B0C12");
constexpr IID kTestIid = KwGuid("3F1C2B6E-7A55-4B8E-9C0D-2E4F6A8B0C13");

// Lets a test look inside an object that the serializer created, since ReadObject returns it only
// as IUnknown.
struct ITestRecord : IUnknown {
    KW_IID("3F1C2B6E-7A55-4B8E-9C0D-2E4F6A8B0C13");
    virtual std::u16string Name() = 0;
    virtual std::u16string ChildNames() = 0;
};

// Reads its element's name attribute and the names of its children (wandering off inside them),
// writes itself as <record name=...>.
class TestRecord final : public KwObject<ITestRecord, IXMLObjectElement> {
  public:
    std::u16string Name() override { return name_; }
    std::u16string ChildNames() override { return children_; }
    HRESULT Serialize(IXMLWriter* writer, IPropertySet*, IXMLFlags*, LPCOLESTR name,
                      LPCOLESTR ns) override {
        ComPtr<IXMLAttributes> attrs;
        KwCreateInstance(CLSID_XmlAttributes, attrs);
        // The ampersand makes it visible in the output that attribute values are escaped.
        attrs->Add(u"name", nullptr, u"R&D");
        // The last argument closes the element at once, so no end call follows. A caller that
        // gives no name gets record.
        HRESULT hr =
            writer->StartElement(name ? name : u"record", ns, attrs.Get(), nullptr, VARIANT_TRUE);
        return hr;
    }
    HRESULT Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags* flags) override {
        ComPtr<IXMLAttributes> attrs;
        reader->get_Attributes(attrs.Put());
        BString name;
        // Without the attribute, name_ simply ends up empty; a missing name is not an error here.
        if (attrs) XmlUtils::GetAttribute(attrs.Get(), u"name", nullptr, name.Put());
        name_ = name.View();
        if (flags) {
            // Starts as false so that a flag set without this entry means a shallow read.
            VARIANT_BOOL deep = VARIANT_FALSE;
            flags->Get(u"deep", &deep);
            if (deep && SUCCEEDED(reader->EnterChildren())) {
                do {
                    children_ += xmltest::LocalName(reader);
                } while (SUCCEEDED(reader->NextSibling()));
                // Ends inside its element, never going back, and even climbs out of it: the
                // serializer puts the cursor and the caller's walk back.
                reader->EnterChildren();
                // For the first record in the test, the cursor is on z with one enter open, and
                // the failed enter above added another. The three calls stay on z, climb to record
                // and then leave it for list, one level further than this method came in.
                reader->BackToParent();
                reader->BackToParent();
                reader->BackToParent();
            }
        }
        return S_OK;
    }

  private:
    std::u16string name_, children_;
};

// Fails in both directions. Reading also leaves a description behind, so a test can check that the
// serializer passes on both the code and the text.
class FailingRecord final : public KwObject<IXMLObjectElement> {
  public:
    HRESULT Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR, LPCOLESTR) override {
        return E_NOTIMPL;
    }
    HRESULT Deserialize(IXMLReader*, IPropertySet*, IXMLFlags*) override {
        ComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(create.Put());
        create->SetDescription(u"bad record");
        ComPtr<IErrorInfo> info;
        // The object that takes the description also offers the reading interface, which is what
        // SetErrorInfo wants.
        create.As(info);
        SetErrorInfo(0, info.Get());
        return E_INVALIDARG;
    }
};

// Each class is registered under a dotted name, while the tests ask ReadObject only for the part
// after the dot.
KW_PLATFORM_CLASS(TestRecord, kTestClass, u"vornGeoDatabaseDistributed.XmlTestRecord");
KW_PLATFORM_CLASS(FailingRecord, kFailingClass, u"vornGeoDatabaseDistributed.XmlFailingRecord");

// Class lookups by name read the registry: keep them off the user's store.
class XmlSerializer : public ::testing::Test {
  protected:
    TempRegistry registry;
};

// The first record collects x and z but not y, which lies one level deeper. The caller entered
// list once, so after both reads a single BackToParent must bring it back there, however far the
// record climbed.
TEST_F(XmlSerializer, ReadObjectCreatesTheClassByNameAndLeavesTheCursorOnTheElement) {
    auto reader = xmltest::ReaderOn(
        u"<list><record name='a'><x><y/></x><z/></record><record name='b'/></list>");
    ASSERT_EQ(reader->EnterChildren(), S_OK);
    ComPtr<IXMLSerializer> serializer;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
    ComPtr<IXMLFlags> flags;
    KwCreateInstance(CLSID_XmlFlags, flags);
    flags->Set(u"deep", VARIANT_TRUE);
    ComPtr<IUnknown> object;
    ASSERT_EQ(serializer->ReadObject(reader.Get(), nullptr, flags.Get(), u"urn:any",
                                     u"XmlTestRecord", object.Put()),
              S_OK);
    ComPtr<ITestRecord> record;
    ASSERT_EQ(object.As(record), S_OK);
    EXPECT_EQ(record->Name(), u"a");
    EXPECT_EQ(record->ChildNames(), u"xz");
    // The caller's walk goes on from the element read.
    ASSERT_EQ(reader->NextSibling(), S_OK);
    // This time flags and namespace are null, which the call accepts; the record then reads only
    // its name.
    ASSERT_EQ(serializer->ReadObject(reader.Get(), nullptr, nullptr, nullptr, u"XmlTestRecord",
                                     object.Put()),
              S_OK);
    object.As(record);
    EXPECT_EQ(record->Name(), u"b");
    ASSERT_EQ(reader->BackToParent(), S_OK);
    EXPECT_EQ(xmltest::LocalName(reader.Get()), u"list");
}

TEST_F(XmlSerializer, FailuresAndTheirErrorInfoPassThrough) {
    auto reader = xmltest::ReaderOn(u"<record/>");
    ComPtr<IXMLSerializer> serializer;
    KwCreateInstance(CLSID_XmlSerializer, serializer);
    ComPtr<IUnknown> object;
    EXPECT_EQ(serializer->ReadObject(reader.Get(), nullptr, nullptr, nullptr, u"XmlFailingRecord",
                                     object.Put()),
              E_INVALIDARG);
    // A failed read hands out no half-filled object, although one was created and asked to read.
    EXPECT_FALSE(object);
    EXPECT_EQ(xmltest::ErrorText(), u"bad record");
    EXPECT_TRUE(
        FAILED(serializer->ReadObject(reader.Get(), nullptr, nullptr, nullptr, u"", object.Put())));
    EXPECT_TRUE(FAILED(
        serializer->ReadObject(reader.Get(), nullptr, nullptr, nullptr, nullptr, object.Put())));
    EXPECT_TRUE(FAILED(serializer->ReadObject(reader.Get(), nullptr, nullptr, nullptr,
                                              u"NoSuchClass", object.Put())));
    // The unknown name is part of the message, so the user can see which class could not be found.
    EXPECT_NE(xmltest::ErrorText().find(u"NoSuchClass"), std::u16string::npos);
    EXPECT_EQ(
        serializer->ReadObject(nullptr, nullptr, nullptr, nullptr, u"XmlTestRecord", object.Put()),
        E_POINTER);
}

TEST_F(XmlSerializer, WritesObjectsIntoAWriterAndAsText) {
    ComPtr<IUnknown> object;
    ASSERT_EQ(KwCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()),
              S_OK);
    ComPtr<IXMLSerializer> serializer;
    KwCreateInstance(CLSID_XmlSerializer, serializer);
    BString text;
    // The record needs no writer or stream from the caller here; the finished text comes back
    // directly.
    ASSERT_EQ(serializer->WriteToText(object.Get(), nullptr, nullptr, text.Put()), S_OK);
    EXPECT_EQ(text, u"<record name=\"R&amp;D\"/>");

    ComPtr<IXMLStringStream> stream;
    ComPtr<IXMLWriter> writer;
    KwCreateInstance(CLSID_XmlStringStream, stream);
    KwCreateInstance(CLSID_XmlWriter, writer);
    // The writer needs its output before an object is written to it.
    writer->SetOutput(stream.Get());
    // The record passes this name and namespace on to the writer. No prefix is bound to urn:i, so
    // the writer makes up ns1 and declares it on the element.
    ASSERT_EQ(
        serializer->WriteObject(writer.Get(), nullptr, nullptr, u"item", u"urn:i", object.Get()),
        S_OK);
    const BYTE* data = nullptr;
    ULONG size = 0;
    stream->GetContent(&data, &size);
    // The bytes are copied with their size, without relying on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size),
              "<ns1:item xmlns:ns1=\"urn:i\" name=\"R&amp;D\"/>");
    // Any object that lacks the serializing interface will do; a flag set is one at hand.
    ComPtr<IXMLFlags> notAnElement;
    KwCreateInstance(CLSID_XmlFlags, notAnElement);
    EXPECT_EQ(serializer->WriteObject(writer.Get(), nullptr, nullptr, nullptr, nullptr,
                                      notAnElement.Get()),
              E_NOINTERFACE);
}

}  // namespace
