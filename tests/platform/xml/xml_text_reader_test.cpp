/*
 * Tests the forward-only reader, which steps through a document element by element instead of
 * walking up and down it. The fixture writes a small feature collection to a temporary file and
 * opens it; ReadNext then returns S_OK for each further element and S_FALSE at the end. A feature
 * can be taken out as markup and parsed by the other reader. The remaining tests cover refused
 * input, the attribute limit and the request deadline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/request_deadline.h"

#include <fstream>

#include "support/temp_registry.h"
#include "xml_test_util.h"

namespace {

// Prefixes are declared only on the root, so a feature cut out of the file must bring them along.
const char kCollection[] =
    "<wfs:FeatureCollection xmlns:wfs='http://www.opengis.net/wfs' "
    "xmlns:gml='http://www.opengis.net/gml' "
    "xmlns:app='urn:app'>"
    "<gml:featureMember><app:roads gml:id='r1'><app:name>A1</app:name>"
    "<app:geom><gml:Point><gml:pos>1 "
    "2</gml:pos></gml:Point></app:geom></app:roads></gml:featureMember>"
    "<gml:featureMember><app:roads "
    "gml:id='r2'><app:name>A2</app:name></app:roads></gml:featureMember>"
    "</wfs:FeatureCollection>";

class XmlTextReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = Utf8ToUtf16(dir.Path() + "/features.xml");
        std::ofstream(Utf16ToUtf8(path)) << kCollection;
        ASSERT_EQ(KwCreateInstance(CLSID_XmlTextReader, reader), S_OK);
        ASSERT_EQ(reader->Open(path.c_str()), S_OK);
    }
    std::u16string Name() {
        BString s;
        reader->get_LocalName(s.Put());
        return std::u16string(s.View());
    }
    TempDir dir;
    std::u16string path;
    ComPtr<IXMLTextReader> reader;
};

// Open already stands on the root, so the loop starts with its first child. Elements come in
// document order at every depth, and the end can be asked for repeatedly.
TEST_F(XmlTextReaderTest, OpensOnTheRootAndVisitsElementsInOrder) {
    EXPECT_EQ(Name(), u"FeatureCollection");
    BString ns;
    reader->get_NamespaceURI(ns.Put());
    EXPECT_EQ(ns, u"http://www.opengis.net/wfs");
    std::u16string seen;
    while (reader->ReadNext() == S_OK) seen += Name() + u" ";
    EXPECT_EQ(seen, u"featureMember roads name geom Point pos featureMember roads name ");
    EXPECT_EQ(reader->ReadNext(), S_FALSE);
}

TEST_F(XmlTextReaderTest, OuterXmlSkipsTheSubtreeAndParsesOnItsOwn) {
    std::u16string ids;
    while (reader->ReadNext() == S_OK) {
        if (Name() != u"featureMember") continue;
        ASSERT_EQ(reader->ReadNext(), S_OK);
        ComPtr<IXMLAttributes> attrs;
        // The id is read before the markup is taken, while the reader still stands on the feature.
        reader->get_Attributes(attrs.Put());
        BString id;
        ASSERT_EQ(
            XmlUtils::GetAttribute(attrs.Get(), u"id", u"http://www.opengis.net/gml", id.Put()),
            S_OK);
        ids += id.View();
        BString xml;
        ASSERT_EQ(reader->get_OuterXml(xml.Put()), S_OK);
        HRESULT hr = E_FAIL;
        auto feature = xmltest::ReaderOn(std::u16string(xml.View()), &hr);
        ASSERT_EQ(hr, S_OK) << xml.Utf8();
        EXPECT_TRUE(XmlUtils::ValidateElement(feature.Get(), u"roads", u"urn:app"));
    }
    EXPECT_EQ(ids, u"r1r2") << "the features' own children were skipped";
}

// Fully expanded, the entity would be only 4 times 8, or 32, characters, so the declaration is
// refused whatever its size.
TEST(XmlTextReader, RefusesEntityDeclarationsAndMissingFiles) {
    TempDir dir;
    std::string path = dir.Path() + "/bomb.xml";
    std::ofstream(path)
        << "<!DOCTYPE a [<!ENTITY b 'bbbbbbbb'><!ENTITY c '&b;&b;&b;&b;'>]><a>&c;</a>";
    ComPtr<IXMLTextReader> reader;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlTextReader, reader), S_OK);
    EXPECT_TRUE(FAILED(reader->Open(Utf8ToUtf16(path).c_str())));
    EXPECT_TRUE(FAILED(reader->Open(Utf8ToUtf16(dir.Path() + "/none.xml").c_str())));
    // After failed opens there is nothing to read, which is an error and not the S_FALSE of a
    // finished document.
    EXPECT_TRUE(FAILED(reader->ReadNext()));
}

}  // namespace

namespace {

ComPtr<IXMLTextReader> TextReaderOn(const std::u16string& text, HRESULT* hr) {
    ComPtr<IXMLTextStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text.c_str());
    ComPtr<IXMLTextReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextReader, reader), S_OK);
    *hr = reader->OpenStream(stream.Get());
    return reader;
}

// 1100 attributes exceed the limit of 1024. The second document is opened before the deadline
// starts, so the failure can only come from reading.
TEST(XmlTextReaderLimits, RefusesTooManyAttributesAndStopsPastTheDeadline) {
    std::u16string many = u"<r";
    for (int i = 0; i < 1100; ++i) many += u" a" + Utf8ToUtf16(std::to_string(i)) + u"='v'";
    HRESULT hr = S_OK;
    TextReaderOn(many + u"/>", &hr);
    EXPECT_EQ(hr, E_INVALIDARG);

    std::u16string list = u"<r>";
    for (int i = 0; i < 100; ++i) list += u"<c/>";
    auto reader = TextReaderOn(list + u"</r>", &hr);
    ASSERT_EQ(hr, S_OK);
    RequestDeadlineScope deadline(std::chrono::milliseconds(1));
    // Sleeping 20 ms makes certain that the 1 ms deadline has passed before the first read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The deadline need not be noticed on the first read, but must be within 16. With 100 children
    // the document cannot end before that.
    for (int i = 0; i < 16 && hr == S_OK; ++i) hr = reader->ReadNext();
    EXPECT_EQ(hr, E_REQUEST_DEADLINE);
}

}  // namespace
