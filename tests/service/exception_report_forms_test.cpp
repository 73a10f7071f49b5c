// The classic exception reports in their three version forms, checked against the OGC schemas.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "service/exception_report_writers.h"
#include "support/temp_registry.h"
#include "wfs2/intake/error_collection.h"

namespace {

// Error info carrying a collection of descriptions.
class CollectedErrors final : public IErrorInfo, public intake::IErrorCollection {
  public:
    explicit CollectedErrors(std::vector<std::u16string> items) : items_(std::move(items)) {}
    // Both bases derive from IUnknown, so the object contains two of them. IUnknown is answered
    // with the IErrorInfo side each time, because COM compares that pointer to tell whether two
    // interfaces belong to one object.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IidOf<IUnknown>() || iid == IidOf<IErrorInfo>())
            *out = static_cast<IErrorInfo*>(this);
        else if (iid == IidOf<intake::IErrorCollection>())
            *out = static_cast<intake::IErrorCollection*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        // The object deletes itself on its last release, so it must be created with new.
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetGUID(GUID* out) override { return *out = GUID{}, S_OK; }
    HRESULT GetSource(BSTR* out) override { return *out = nullptr, S_OK; }
    // A text that differs from the items, so a test can tell whether a report used the description
    // or the collection.
    HRESULT GetDescription(BSTR* out) override { return *out = SysAllocString(u"whole"), S_OK; }
    HRESULT GetHelpFile(BSTR* out) override { return *out = nullptr, S_OK; }
    HRESULT GetHelpContext(DWORD* out) override { return *out = 0, S_OK; }
    HRESULT get_Count(LONG* count) override { return *count = LONG(items_.size()), S_OK; }
    // The index counts from zero and must be below the count; the caller frees the string.
    HRESULT get_Item(LONG i, BSTR* d) override {
        *d = SysAllocString(items_[size_t(i)].c_str());
        return S_OK;
    }

  private:
    // Starts at 1 for the creator's own reference, which the test hands to a ComPtr with Adopt.
    std::atomic<ULONG> refs_{1};
    std::vector<std::u16string> items_;
};

// Replaces the error info of the current thread. SetErrorInfo takes a reference of its own, so the
// object outlives the local pointers here.
void SetError(const OLECHAR* description) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
    create->SetDescription(description);
    ComPtr<IErrorInfo> info;
    create->QueryInterface(IidOf<IErrorInfo>(), info.PutVoid());
    SetErrorInfo(0, info.Get());
}

class ExceptionReportFormsTest : public ::testing::Test {
  protected:
    // Googletest runs this once per test, and tests with several reports call it again before each
    // one. That gives an empty stream and clears error info left by the previous report.
    void SetUp() override {
        SetErrorInfo(0, nullptr);
        ASSERT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream_), S_OK);
        ASSERT_EQ(stream_.As(buffer_), S_OK);
        BString spill = BString::FromUtf8(dir_.Path() + "/spill.xml");
        ASSERT_EQ(buffer_->Attach(nullptr, 1 << 20, spill), S_OK);
    }
    // Tests read the same report several times, also through Valid, so reading must leave the text
    // in the buffer.
    std::string Text() {
        BString text;
        EXPECT_EQ(buffer_->GetText(text.Put()), S_OK);
        return text.Utf8();
    }
    // Whether the schema validator accepts the written report.
    bool Valid() {
        std::string file = dir_.Path() + "/report.xml";
        std::ofstream(file, std::ios::binary) << Text();
        // The verdict is the exit status, 0 for a valid report. The validator's output goes to a
        // log in the temporary directory.
        std::string command = TestPath("tools/validate-xml") + " " + file + " > " + dir_.Path() +
                              "/validate.log 2>&1";
        return std::system(command.c_str()) == 0;
    }
    static size_t Count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
        return n;
    }

    // Declared first and so destroyed last, after the stream and buffer whose spill file lies in
    // it.
    TempDir dir_;
    ComPtr<IStream> stream_;
    ComPtr<IOutputBuffer> buffer_;
};

using Writer = HRESULT (*)(HRESULT, IStream*);
using CodedWriter = HRESULT (*)(const OLECHAR*, const OLECHAR*, IStream*);

// Ties the two writers of a version to the pieces its root element must show, so each test can run
// the same steps over the three forms.
struct Form {
    const char* name;
    Writer write;
    CodedWriter writeCoded;
    std::vector<std::string> rootPieces;
};

// The 1.1.0 and 2.0.0 forms share a root name but not its namespace, and give the language as
// language and xml:lang respectively. The 1.0.0 form has report version 1.2.0.
const Form kForms[] = {
    {"1.0.0",
     WriteExceptionReport100,
     WriteCodedExceptionReport100,
     {"ServiceExceptionReport", "xmlns:ogc=\"http://www.opengis.net/ogc\"", "version=\"1.2.0\""}},
    {"1.1.0",
     WriteExceptionReport110,
     WriteCodedExceptionReport110,
     {"ows:ExceptionReport", "xmlns:ows=\"http://www.opengis.net/ows\"", "version=\"1.1.0\"",
      "language=\"en\""}},
    {"2.0.0",
     WriteExceptionReport200,
     WriteCodedExceptionReport200,
     {"ows:ExceptionReport", "xmlns:ows=\"http://www.opengis.net/ows/1.1\"", "version=\"2.0.0\"",
      "xml:lang=\"en\""}},
};

// A locator names the parameter at fault, only in the report of the error info it was set on.
TEST_F(ExceptionReportFormsTest, LocatorOfItsErrorInfoOnlyAndSchemaValid) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        SetUp();
        SetError(u"The resource F7__2 is not a feature of the types named in TYPENAMES.");
        // Must come after SetError, because the locator belongs to the error info current at this
        // moment.
        SetErrorLocator(u"RESOURCEID");
        EXPECT_EQ(f.write(E_INVALIDARG, stream_.Get()), S_OK);
        std::string text = Text();
        EXPECT_NE(text.find("locator=\"RESOURCEID\""), std::string::npos) << text;
        EXPECT_TRUE(Valid()) << text;

        // A later error, or one set before the locator, carries none.
        SetUp();
        SetError(u"first");
        SetErrorLocator(u"RESOURCEID");
        // The second error replaces the first on the thread, and the locator must go with the one
        // it was set on.
        SetError(u"second");
        EXPECT_EQ(f.write(E_INVALIDARG, stream_.Get()), S_OK);
        EXPECT_EQ(Text().find("locator="), std::string::npos) << Text();
        SetUp();
        // No locator is set in this round, so one found in the report would have leaked from the
        // rounds before.
        SetError(u"third");
        EXPECT_EQ(f.write(E_INVALIDARG, stream_.Get()), S_OK);
        EXPECT_EQ(Text().find("locator="), std::string::npos) << Text();
    }
}

TEST_F(ExceptionReportFormsTest, InvalidArgumentReportIsSchemaValidInEachForm) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        SetUp();
        // Holds three characters that XML text has to escape and an apostrophe that may stay as it
        // is; the check below expects exactly that.
        SetError(u"Table called <a&b> wasn't found.");
        EXPECT_EQ(f.write(E_INVALIDARG, stream_.Get()), S_OK);
        std::string text = Text();
        for (const std::string& piece : f.rootPieces)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        EXPECT_NE(text.find("InvalidParameterValue"), std::string::npos) << text;
        EXPECT_NE(text.find("Table called &lt;a&amp;b&gt; wasn't found."), std::string::npos);
        EXPECT_TRUE(Valid()) << text;
        // The error info was taken.
        ComPtr<IErrorInfo> left;
        // S_FALSE means that nothing is set any more, so a later report on this thread cannot
        // repeat this error.
        EXPECT_EQ(GetErrorInfo(0, left.Put()), S_FALSE);
    }
}

TEST_F(ExceptionReportFormsTest, OtherFailuresCarryNoCode) {
    SetError(u"broken");
    WriteExceptionReport100(E_FAIL, stream_.Get());
    // The code is optional in the 1.0.0 form and is left out. The 1.1.0 schema requires
    // exceptionCode, so that form falls back to NoApplicableCode.
    EXPECT_EQ(Text().find("code="), std::string::npos) << Text();
    EXPECT_TRUE(Valid());
    SetUp();
    SetError(u"broken");
    WriteExceptionReport110(E_FAIL, stream_.Get());
    EXPECT_NE(Text().find("exceptionCode=\"NoApplicableCode\""), std::string::npos) << Text();
    EXPECT_TRUE(Valid());
}

TEST_F(ExceptionReportFormsTest, ErrorCollectionGivesOneEntryPerItem) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        SetUp();
        // Adopt takes over the reference the object starts with; SetErrorInfo adds its own.
        ComPtr<IErrorInfo> info =
            ComPtr<IErrorInfo>::Adopt(new CollectedErrors({u"one", u"two", u"three"}));
        SetErrorInfo(0, info.Get());
        f.write(E_INVALIDARG, stream_.Get());
        std::string text = Text();
        // Each of the three items becomes an entry with its own code, in collection order, and the
        // overall description is not used beside them.
        EXPECT_EQ(Count(text, "InvalidParameterValue"), 3u) << text;
        EXPECT_LT(text.find("one"), text.find("two"));
        EXPECT_LT(text.find("two"), text.find("three"));
        EXPECT_EQ(text.find("whole"), std::string::npos);
        EXPECT_TRUE(Valid()) << text;
    }
}

// A report without any entry says nothing and is not valid; it gets the generic text.
TEST_F(ExceptionReportFormsTest, NoErrorInfoStillGivesOneEntry) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        SetUp();
        // SetUp has just cleared the error info, so the writer has only the result code to work
        // from.
        f.write(E_FAIL, stream_.Get());
        std::string text = Text();
        EXPECT_EQ(Count(text, "Generic WFS service error."), 1u) << text;
        EXPECT_TRUE(Valid()) << text;
    }
    SetUp();
    SetError(u"");
    WriteExceptionReport110(E_INVALIDARG, stream_.Get());
    EXPECT_EQ(Count(Text(), "Generic WFS service error."), 1u) << Text();
}

TEST_F(ExceptionReportFormsTest, CodedReports) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        SetUp();
        f.writeCoded(u"Operation not supported.", u"OperationNotSupported", stream_.Get());
        std::string text = Text();
        // The attribute name depends on the form: code in 1.0.0, exceptionCode in the other two.
        EXPECT_NE(text.find(f.write == WriteExceptionReport100
                                ? "code=\"OperationNotSupported\""
                                : "exceptionCode=\"OperationNotSupported\""),
                  std::string::npos)
            << text;
        // The angle brackets make sure the message is the whole content of its element.
        EXPECT_NE(text.find(">Operation not supported.<"), std::string::npos) << text;
        EXPECT_TRUE(Valid()) << text;
    }
    SetUp();
    // Null for both arguments falls back to the defaults, the generic text and NoApplicableCode,
    // and still gives a valid report.
    WriteCodedExceptionReport200(nullptr, nullptr, stream_.Get());
    EXPECT_NE(Text().find("exceptionCode=\"NoApplicableCode\""), std::string::npos);
    EXPECT_NE(Text().find("Generic WFS service error."), std::string::npos);
    EXPECT_TRUE(Valid()) << Text();
}

TEST(ExceptionCodeOf, Codes) {
    // Wrapped in a string so that the characters are compared and not the pointers. That is
    // possible only where a code exists: E_FAIL gives null, which callers must check for.
    EXPECT_EQ(std::u16string(ExceptionCodeOf(E_INVALIDARG)), u"InvalidParameterValue");
    EXPECT_EQ(std::u16string(ExceptionCodeOf(E_NOTIMPL)), u"OperationNotSupported");
    EXPECT_EQ(ExceptionCodeOf(E_FAIL), nullptr);
}

}  // namespace
