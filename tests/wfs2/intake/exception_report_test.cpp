/*
 * Checks how collected error entries become the XML error document of a web feature service and
 * the HTTP status sent with it. Entries reach an ExceptionReport through Add or AddFromErrorInfo,
 * m_version picks one of three document forms, and DocumentText, HttpStatus and Write read the
 * result. The ErrorInfoTest tests cover entries drawn from the COM error info, which belongs to
 * the thread and is cleared by reading it. Expected documents are compared as whole strings where
 * the layout matters and otherwise searched for fragments, parsed or validated.
 */
#include "wfs2/intake/exception_report.h"

#include <gtest/gtest.h>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "com/kw_object.h"
#include "core/bstring.h"
#include "wfs2/intake/error_collection.h"
#include "xml/xml_streams.h"
#include "xml_test_support.h"

namespace {

// The arguments of Add are source, code, locator, text and status. The first entry is given status
// 200 although its code stands for a faulty request, so tests can tell a status taken from the
// code from one taken as passed.
ExceptionReport ThreeEntries(std::u16string version) {
    ExceptionReport report;
    report.m_version = std::move(version);
    report.Add(u"verifyOutputFormat", u"InvalidParameterValue", u"Unknown", u"first", u"200");
    report.Add(u"KvpParser", u"MissingParameterValue", u"Unknown", u"second", u"400");
    report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown", u"third", u"403");
    return report;
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t CountOf(const std::u16string& text, std::u16string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExceptionReport, FormCForVersion200WithOneEntry) {
    // m_version stays as constructed and the expected root says 2.0.0, so this pins the default
    // form as well. The source, UnknownMethod, appears nowhere in the document.
    ExceptionReport report;
    report.Add(u"UnknownMethod", u"OperationNotSupported", u"Unknown",
               u"Unknown operation is not supported.", u"400");
    EXPECT_EQ(report.DocumentText(),
              u"\n<ExceptionReport\n"
              u" version=\"2.0.0\" xmlns=\"http://www.opengis.net/ows/1.1\"\n"
              u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
              u" xsi:schemaLocation=\"http://www.opengis.net/ows/1.1 "
              u"http://schemas.opengis.net/ows/1.1.0/owsAll.xsd\"\n"
              u">\n"
              u"  <Exception exceptionCode=\"OperationNotSupported\" locator=\"Unknown\">\n"
              u"    <ExceptionText><![CDATA[Unknown operation is not supported.]]>"
              u"</ExceptionText>\n"
              u"  </Exception>\n"
              u"</ExceptionReport>\n");
    EXPECT_EQ(report.HttpStatus(), u"400");
}

TEST(ExceptionReport, FormAKeepsOnlyTheTexts) {
    // The root carries version 1.2.0 although m_version is 1.0.0. Codes and locators are dropped
    // in this form, so the texts are all a client learns.
    ExceptionReport report = ThreeEntries(u"1.0.0");
    EXPECT_EQ(report.DocumentText(),
              u"\n<ogc:ServiceExceptionReport xmlns:ogc=\"http://www.opengis.net/ogc\" "
              u"version=\"1.2.0\">\n"
              u"  <ogc:ServiceException><![CDATA[first]]></ogc:ServiceException>\n"
              u"  <ogc:ServiceException><![CDATA[second]]></ogc:ServiceException>\n"
              u"  <ogc:ServiceException><![CDATA[third]]></ogc:ServiceException>\n"
              u"</ogc:ServiceExceptionReport>\n");
}

TEST(ExceptionReport, FormBIsOwsPrefixed) {
    ExceptionReport report = ThreeEntries(u"1.1.0");
    // Only the head, one entry and the tail are compared. The entry is matched with the line feed
    // before it, which pins that it starts at the left margin, unlike the indented entries of the
    // 2.0.0 form.
    const std::u16string doc = report.DocumentText();
    EXPECT_TRUE(doc.starts_with(u"\n<ows:ExceptionReport\n  xmlns:xs="));
    EXPECT_NE(doc.find(u"\n<ows:Exception exceptionCode=\"MissingParameterValue\" "
                       u"locator=\"Unknown\">\n  <ows:ExceptionText><![CDATA[second]]>"
                       u"</ows:ExceptionText>\n</ows:Exception>\n"),
              std::u16string::npos);
    EXPECT_TRUE(doc.ends_with(u"</ows:ExceptionReport>\n"));
}

TEST(ExceptionReport, VersionChoosesTheForm) {
    struct Case {
        std::u16string version;
        std::u16string_view root;
    };
    // An empty version and one that has no form of its own, such as 1.5.0, fall back to the
    // unprefixed 2.0.0 form.
    const Case cases[] = {{u"1.0.0", u"<ogc:ServiceExceptionReport"},
                          {u"1.1.0", u"<ows:ExceptionReport"},
                          {u"2.0.0", u"<ExceptionReport"},
                          {u"", u"<ExceptionReport"},
                          {u"1.5.0", u"<ExceptionReport"}};
    for (const Case& c : cases) {
        ExceptionReport report = ThreeEntries(c.version);
        const std::u16string doc = report.DocumentText();
        EXPECT_TRUE(doc.starts_with(u"\n" + std::u16string(c.root)))
            << BstrToUtf8(const_cast<OLECHAR*>(c.version.c_str()));
        // Entries in the order added; the first entry's status answers, as its code says.
        EXPECT_LT(doc.find(u"first"), doc.find(u"second"));
        EXPECT_LT(doc.find(u"second"), doc.find(u"third"));
        EXPECT_EQ(report.HttpStatus(), u"400");
    }
}

TEST(ExceptionReport, EveryLineEndsWithALineFeed) {
    // Each form must begin with a line feed as well: the XML declaration is put directly in front
    // of the document, and the feed keeps the root on its own line.
    for (const char16_t* version : {u"1.0.0", u"1.1.0", u"2.0.0"}) {
        const std::u16string doc = ThreeEntries(version).DocumentText();
        ASSERT_FALSE(doc.empty());
        EXPECT_EQ(doc.front(), u'\n');
        EXPECT_EQ(doc.back(), u'\n');
    }
}

TEST(ExceptionReport, EmptyReportIsTheRootAloneWithStatus200) {
    ExceptionReport report;
    const std::u16string doc = report.DocumentText();
    // The blank at the end of the pattern matters: without it the root element ExceptionReport
    // would be counted too.
    EXPECT_EQ(CountOf(doc, u"<Exception "), 0u);
    EXPECT_TRUE(doc.ends_with(u">\n</ExceptionReport>\n"));
    // With no entry to take a status from, the answer is 200.
    EXPECT_EQ(report.HttpStatus(), u"200");
}

TEST(ExceptionReport, TextsCannotBreakOutOfTheDocument) {
    ExceptionReport report;
    // A raw quote would end the attribute value and a raw less-than sign is not allowed in one, so
    // both must come out as entities.
    report.Add(u"validateTypeName", u"Invalid\"Code<", u"a\"b", u"", u"400");
    report.Add(u"validateTypeName", u"InvalidParameterValue", u"Unknown",
               u"TypeName has invalid value 'x]]><script>alert(1)</script>&'.", u"400");
    // XML 1.0 does not allow U+0001 even inside CDATA, so the parse at the end succeeds only if
    // the character is not written as it is.
    report.Add(u"x", u"InvalidParameterValue", u"Unknown", std::u16string(u"ctl\x01z"), u"400");
    const std::u16string doc = report.DocumentText();
    // Empty text: an empty CDATA section.
    EXPECT_NE(doc.find(u"<ExceptionText><![CDATA[]]></ExceptionText>"), std::u16string::npos);
    EXPECT_NE(doc.find(u"exceptionCode=\"Invalid&quot;Code&lt;\" locator=\"a&quot;b\""),
              std::u16string::npos);
    // CDATA cannot hold its own end mark, so the mark is split over two sections: x]]> leaves x]]
    // in the first and > in the second, and a parser joins them back to the original text.
    EXPECT_NE(doc.find(u"x]]]]><![CDATA[><script>alert(1)</script>&'."), std::u16string::npos);
    EXPECT_EQ(CountOf(doc, u"<script>"), 1u);
    EXPECT_EQ(XmlParseProblem(doc), "");
}

TEST(ExceptionReport, MisspeltSystemCodeIsWrittenAsTheOwsCode) {
    ExceptionReport report = ThreeEntries(u"2.0.0");
    // The list keeps the spelling that was passed in and the correction happens only in the
    // written document, so code that compares m_exceptionCodes has to expect the misspelt form.
    EXPECT_EQ(report.m_exceptionCodes[2], u"OpearationProcessingFailed");
    EXPECT_NE(report.DocumentText().find(u"exceptionCode=\"OperationProcessingFailed\""),
              std::u16string::npos);
}

TEST(ExceptionReport, AllThreeFormsValidate) {
    for (const char16_t* version : {u"1.0.0", u"1.1.0", u"2.0.0"}) {
        ExceptionReport report = ThreeEntries(version);
        // This text holds the CDATA end mark, both kinds of quote, an ampersand and a less-than
        // sign, so each form is validated with the characters that need care.
        report.Add(u"x", u"InvalidParameterValue", u"typeName", u"a ]]> b < & \" '", u"400");
        std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        AppendUtf16ToUtf8(report.DocumentText(), utf8);
        ValidationResult result = ValidateXml(utf8);
        EXPECT_TRUE(result.valid) << result.output;
    }
}

class ErrorInfoTest : public ::testing::Test {
  protected:
    // GetErrorInfo hands over the thread's error object and clears it, so an error left by an
    // earlier test cannot become an entry in the next one.
    void SetUp() override {
        ComPtr<IErrorInfo> none;
        GetErrorInfo(0, none.Put());
    }
    // Sets an error as a failing COM call would: the object is filled through ICreateErrorInfo and
    // its IErrorInfo side is given to the thread. SetErrorInfo takes its own reference, so the
    // local pointers may go. A failed ASSERT leaves only this helper, not the calling test.
    static void SetDescription(const char16_t* text) {
        ComPtr<ICreateErrorInfo> create;
        ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
        create->SetDescription(text);
        ComPtr<IErrorInfo> info;
        ASSERT_TRUE(SUCCEEDED(create.As(info)));
        SetErrorInfo(0, info.Get());
    }
};

TEST_F(ErrorInfoTest, WithoutErrorInfoOneUnknownSystemError) {
    ExceptionReport report;
    report.AddFromErrorInfo();
    ASSERT_EQ(report.Count(), 1u);
    EXPECT_EQ(report.m_sources[0], u"Unknown");
    EXPECT_EQ(report.m_exceptionCodes[0], u"OpearationProcessingFailed");
    EXPECT_EQ(report.m_texts[0], u"Unknown system error.");
    EXPECT_EQ(report.m_httpStatuses[0], u"500");
}

TEST_F(ErrorInfoTest, AFaultOfTheRequestKeepsItsCodeAndLocator) {
    ExceptionReport report;
    // Code and locator are stored as given even though no error info is set, and 400 follows from
    // the code because no status is passed.
    report.AddFromErrorInfo(u"InvalidParameterValue", u"filter");
    ASSERT_EQ(report.Count(), 1u);
    EXPECT_EQ(report.m_exceptionCodes[0], u"InvalidParameterValue");
    EXPECT_EQ(report.m_locators[0], u"filter");
    EXPECT_EQ(report.m_httpStatuses[0], u"400");
}

TEST_F(ErrorInfoTest, DescriptionBecomesTheTextAndIsTaken) {
    SetDescription(u"table is locked");
    ExceptionReport report;
    report.AddFromErrorInfo();
    ASSERT_EQ(report.Count(), 1u);
    EXPECT_EQ(report.m_texts[0], u"table is locked");
    EXPECT_EQ(report.m_locators[0], u"Unknown");
    // Taking the error info cleared it.
    report.AddFromErrorInfo();
    ASSERT_EQ(report.Count(), 2u);
    EXPECT_EQ(report.m_texts[1], u"Unknown system error.");
}

// An error info carrying the platform's collection of descriptions.
class CollectedErrors : public KwObject<IErrorInfo, intake::IErrorCollection> {
  public:
    HRESULT GetGUID(GUID* out) override { return *out = GUID_NULL, S_OK; }
    HRESULT GetSource(BSTR* out) override { return *out = nullptr, S_OK; }
    // This text must not reach a report: when the object also offers IErrorCollection, the items
    // replace it.
    HRESULT GetDescription(BSTR* out) override { return *out = SysAllocString(u"joined"), S_OK; }
    HRESULT GetHelpFile(BSTR* out) override { return *out = nullptr, S_OK; }
    HRESULT GetHelpContext(DWORD* out) override { return *out = 0, S_OK; }
    HRESULT get_Count(LONG* count) override { return *count = 2, S_OK; }
    // Indexes count from zero. A caller starting at one would get the second text twice.
    HRESULT get_Item(LONG index, BSTR* out) override {
        *out = SysAllocString(index == 0 ? u"first problem" : u"second problem");
        return S_OK;
    }
};

TEST_F(ErrorInfoTest, CollectionGivesOneEntryPerItem) {
    ComPtr<IErrorInfo> info;
    *info.Put() = new CollectedErrors();
    SetErrorInfo(0, info.Get());
    ExceptionReport report;
    report.AddFromErrorInfo();
    ASSERT_EQ(report.Count(), 2u);
    EXPECT_EQ(report.m_texts[0], u"first problem");
    EXPECT_EQ(report.m_texts[1], u"second problem");
    EXPECT_EQ(report.m_httpStatuses[1], u"500");
}

TEST_F(ErrorInfoTest, AGivenStatusIsEveryCollectedEntrysStatus) {
    ComPtr<IErrorInfo> info;
    *info.Put() = new CollectedErrors();
    SetErrorInfo(0, info.Get());
    ExceptionReport report;
    // The empty status is filled in from the code, so this entry reads 500 below.
    report.Add(u"before", u"OpearationProcessingFailed", u"Unknown", u"earlier", u"");
    // The status argument goes to the entries made from this one error info, two here, and is
    // stored for them although the code alone would give 500.
    report.AddFromErrorInfo(ExceptionReport::kServerFault, u"Unknown", u"400");
    ASSERT_EQ(report.Count(), 3u);
    EXPECT_EQ(report.m_httpStatuses[0], u"500") << "an earlier entry keeps its status";
    EXPECT_EQ(report.m_httpStatuses[1], u"400");
    EXPECT_EQ(report.m_httpStatuses[2], u"400");
    EXPECT_EQ(report.m_exceptionCodes[2], u"OpearationProcessingFailed");
}

// The status of an answer follows from the code of its first entry, whatever status the
// caller guessed, except a server fault the caller classified itself (5xx).
TEST(ExceptionReport, StatusFollowsTheCode) {
    // given is what the caller passes to Add and status is what HttpStatus must answer.
    // LockHasExpired given 400 answers 403, for example, and a processing failure turns 403 into
    // 500 but keeps 503.
    struct Case {
        const char16_t* code;
        const char16_t* given;
        const char16_t* status;
    };
    const Case cases[] = {
        {u"InvalidParameterValue", u"200", u"400"},
        {u"MissingParameterValue", u"403", u"400"},
        {u"OperationNotSupported", u"403", u"400"},
        {u"OperationParsingFailed", u"400", u"400"},
        {u"NotFound", u"200", u"404"},
        {u"LockHasExpired", u"400", u"403"},
        {u"OpearationProcessingFailed", u"403", u"500"},
        {u"OperationProcessingFailed", u"403", u"500"},
        {u"OpearationProcessingFailed", u"503", u"503"},
        {u"NoApplicableCode", u"", u"500"},
    };
    for (const Case& c : cases) {
        ExceptionReport report;
        report.Add(u"test", c.code, u"Unknown", u"text", c.given);
        // A later entry must not influence the answer; if it were the one read, each case would
        // answer 404.
        report.Add(u"test", u"NotFound", u"Unknown", u"later", u"404");
        EXPECT_EQ(report.HttpStatus(), c.status) << BstrToUtf8(const_cast<OLECHAR*>(c.code));
    }
}

TEST(ExceptionReportWrite, DocumentGoesToTheStreamAsUtf8) {
    ComPtr<IXMLStringStream> stream;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    ExceptionReport report;
    report.m_version = u"1.1.0";
    report.Add(u"validateTypeName", u"InvalidParameterValue", u"Unknown",
               u"TypeName has invalid value 'St\u00e4dte'.", u"400");
    std::u16string status;
    // Write returns the status through its first argument and puts the encoded document on the
    // stream.
    report.Write(status, stream.Get());
    EXPECT_EQ(status, u"400");
    const BYTE* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(stream->GetContent(&data, &size), S_OK);
    std::string written(reinterpret_cast<const char*>(data), size);
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Write adds the XML declaration itself, as DocumentText has none, so the expected bytes are
    // put together from both.
    AppendUtf16ToUtf8(report.DocumentText(), expected);
    EXPECT_EQ(written, expected);
    // U+00E4 is C3 A4 in UTF-8. The literal is in two pieces because d is a hexadecimal digit and
    // would otherwise be read as part of the escape before it.
    EXPECT_NE(written.find("St\xC3\xA4"
                           "dte"),
              std::string::npos);
}

}  // namespace
