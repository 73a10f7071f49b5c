// The version of a request read from its root element.
#include <gtest/gtest.h>

#include "com/factory.h"
#include "gml/gml_utils.h"
#include "xml/xml.h"

namespace {

// The reader is handed over right after loading, with no step to the root element, so the tests
// put no demand for one on callers of GetWFSVersion.
ComPtr<IXMLReader> ReaderOn(const char16_t* text) {
    ComPtr<IXMLTextStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text);
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    EXPECT_EQ(reader->Load(stream.Get()), S_OK);
    return reader;
}

// Two overloads are held to the same results, one taking the reader and one its attributes. A
// refused version still writes 1 to the output, as the text-based function does.
TEST(GetWFSVersion, FromTheRootElement) {
    struct Case {
        const char16_t* xml;
        HRESULT hr;
        LONG version;
    };
    for (Case c : {
             Case{u"<GetFeature xmlns='http://www.opengis.net/wfs' version='1.1.0'/>", S_OK, 3},
             Case{u"<GetFeature version='1.0.0' service='WFS'/>", S_OK, 2},
             Case{u"<GetCapabilities service='WFS'/>", S_OK, 4},  // no version: the default
             Case{u"<GetCapabilities/>", S_OK, 4},
             Case{u"<GetFeature version='3.0.0'/>", E_INVALIDARG, 1},
             // Only the unqualified attribute is the request's version.
             Case{u"<GetFeature xmlns:x='urn:x' x:version='1.0.0' version='2.0.0'/>", S_OK, 4},
         }) {
        auto reader = ReaderOn(c.xml);
        LONG version = -1;
        EXPECT_EQ(GMLUtils::GetWFSVersion(reader.Get(), &version), c.hr);
        EXPECT_EQ(version, c.version);
        // The attributes are fetched after the first overload has run, so that call must leave the
        // reader where the root's attributes can still be read.
        ComPtr<IXMLAttributes> attributes;
        reader->get_Attributes(attributes.Put());
        version = -1;
        EXPECT_EQ(GMLUtils::GetWFSVersion(attributes.Get(), &version), c.hr);
        EXPECT_EQ(version, c.version);
    }
    LONG version = 0;
    // The cast picks the reader overload; a bare nullptr would fit both pointer types and not
    // compile.
    EXPECT_EQ(GMLUtils::GetWFSVersion(static_cast<IXMLReader*>(nullptr), &version), E_POINTER);
}

}  // namespace
