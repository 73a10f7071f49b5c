/*
 * Checks URL coding, fetching and downloading through file URLs, and the string stream that loads
 * a file as bytes. One object offers the coding, fetch and settings interfaces, and a fetched
 * stream can go straight into the XML reader. The tests write their own files to a temporary
 * directory, so they need no network, and they compare bytes instead of parsed content where
 * nothing may be converted.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_registry.h"
#include "xml_test_util.h"

namespace {

std::string Slurp(const std::string& path) {
    // Opened as binary so that line ends come back as they are in the file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ReadStream(IStream* stream) {
    std::string out;
    char buf[7];  // small on purpose: several reads
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buf, sizeof buf, &got);
        // Appended before the result is checked, because a read that reaches the end may still
        // bring bytes. With got reset to 0 on each round, a failed read adds nothing stale.
        out.append(buf, got);
        if (FAILED(hr) || got == 0) break;
    }
    return out;
}

TEST(WebUtility, UrlDecoding) {
    ComPtr<IUrlCoding> coding;
    ASSERT_EQ(KwCreateInstance(CLSID_WebUtility, coding), S_OK);
    // Decoding turns "+" into a blank, so a real plus arrives as %2B. Escapes with wrong or
    // missing digits stay as they are. The %00 case builds its expected text with a length,
    // because a literal would end at the zero.
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"a+b", u"a b"},
        {u"a%2Bb", u"a+b"},
        {u"%3Cwfs%3AQuery%20typeName%3D%22x%22%2F%3E", u"<wfs:Query typeName=\"x\"/>"},
        {u"Z%C3%BCrich", u"Zürich"},
        {u"%e2%82%ac", u"€"},
        {u"caf%E9", u"café"},  // not UTF-8: read as ISO-8859-1
        {u"50%", u"50%"},      // a lone percent stays
        {u"%zz%4", u"%zz%4"},
        {u"a%26b=c%3Dd", u"a&b=c=d"},
        {u"%00x", std::u16string(1, u'\0') + u"x"},
    };
    for (const Case& c : cases) {
        BString out;
        ASSERT_EQ(coding->UrlDecode(c.in.c_str(), out.Put()), S_OK);
        EXPECT_EQ(out.View(), c.out) << Utf16ToUtf8(c.in);
    }
    BString encoded, decoded;
    coding->UrlEncode(u"a b&c=d/é~", encoded.Put());
    // A blank becomes %20 and not "+", "~" stays, and the accented letter is written as its two
    // UTF-8 bytes.
    EXPECT_EQ(encoded, u"a%20b%26c%3Dd%2F%C3%A9~");
    coding->UrlDecode(encoded, decoded.Put());
    EXPECT_EQ(decoded, u"a b&c=d/é~");
}

TEST(WebUtility, FetchesAndDownloadsFileUrls) {
    TempDir dir;
    std::string path = dir.Path() + "/caps.xml";
    std::string body = "<WFS_Capabilities version=\"1.1.0\">caf\xC3\xA9</WFS_Capabilities>";
    std::ofstream(path, std::ios::binary) << body;
    ComPtr<IWebFetch> fetch;
    ASSERT_EQ(KwCreateInstance(CLSID_WebUtility, fetch), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(fetch->Fetch(Utf8ToUtf16("file://" + path).c_str(), stream.Put()), S_OK);
    EXPECT_EQ(ReadStream(stream.Get()), body);

    // The fetched stream loads a reader directly.
    ComPtr<IWebUtility> web;
    // Both interfaces belong to the same object, and the fetch is repeated because the first
    // stream has been read to its end.
    ASSERT_EQ(fetch.As(web), S_OK);
    ASSERT_EQ(web->Fetch(Utf8ToUtf16("file://" + path).c_str(), stream.Put()), S_OK);
    ComPtr<IXMLReader> reader;
    KwCreateInstance(CLSID_XmlReader, reader);
    ASSERT_EQ(reader->Load(stream.Get()), S_OK);
    // After Load the reader already stands on the root element.
    EXPECT_EQ(xmltest::LocalName(reader.Get()), u"WFS_Capabilities");

    std::string copy = dir.Path() + "/copy.xml";
    ComPtr<IWebUtilitySettings> settings;
    ASSERT_EQ(web.As(settings), S_OK);
    // A very large limit has to be accepted and must not disturb the download.
    settings->put_Timeout(864000);
    ASSERT_EQ(web->Download(Utf8ToUtf16("file://" + path).c_str(), Utf8ToUtf16(copy).c_str()),
              S_OK);
    EXPECT_EQ(Slurp(copy), body);
}

TEST(WebUtility, FailuresSayWhatFailedAndLeaveNoFile) {
    TempDir dir;
    ComPtr<IWebUtility> web;
    ASSERT_EQ(KwCreateInstance(CLSID_WebUtility, web), S_OK);
    ComPtr<IStream> stream;
    EXPECT_TRUE(FAILED(
        web->Fetch(Utf8ToUtf16("file://" + dir.Path() + "/missing.xml").c_str(), stream.Put())));
    EXPECT_FALSE(stream);
    // The message names the address that failed, not only the code.
    EXPECT_NE(xmltest::ErrorText().find(u"missing.xml"), std::u16string::npos);
    // Only http, https and file are fetched.
    EXPECT_TRUE(FAILED(web->Fetch(u"gopher://example.invalid/x", stream.Put())));
    EXPECT_TRUE(FAILED(web->Fetch(u"", stream.Put())));
    std::string target = dir.Path() + "/out.xml";
    EXPECT_TRUE(FAILED(web->Download(Utf8ToUtf16("file://" + dir.Path() + "/missing.xml").c_str(),
                                     Utf8ToUtf16(target).c_str())));
    EXPECT_FALSE(std::ifstream(target).good()) << "a failed download leaves no file behind";
}

TEST(XmlStringStream, LoadsPathsAndFileUrlsAsBytes) {
    TempDir dir;
    std::string path = dir.Path() + "/doc.xml";
    // The length counts three bytes of byte order mark, four of the element and one line end.
    std::string body = std::string("\xEF\xBB\xBF<a/>\n", 8);
    std::ofstream(path, std::ios::binary) << body;
    for (const std::string& location : {path, "file://" + path}) {
        ComPtr<IXMLStringStream> stream;
        ASSERT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
        ASSERT_EQ(stream->Load(Utf8ToUtf16(location).c_str()), S_OK) << location;
        const BYTE* data = nullptr;
        ULONG size = 0;
        stream->GetContent(&data, &size);
        // The content is copied into a string here, before Clear empties the stream it came from.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), body)
            << "bytes pass through unchanged";
        stream->Clear();
        stream->GetContent(&data, &size);
        EXPECT_EQ(size, 0u);
    }
}

}  // namespace
