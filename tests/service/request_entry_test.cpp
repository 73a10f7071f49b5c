// The request entry: engine choice, response stream and spill file, status, the payload form,
// and what a GET may not do.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "core/server_logger.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// The starting values are ones that a handled request does not leave: a failed result and type -1
// show that the call did not fill them in.
struct Answer {
    HRESULT hr = E_FAIL;
    std::string contentType;
    LONG responseType = -1;
    std::string properties;
    std::string body;      // the response, read from the file for type 1
    std::string filePath;  // type 1
    bool dataNull = true;
};

// Read in binary so that the bytes stay as written. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Escapes each byte outside letters, digits, "-", "." and "_", so "<" (0x3C) becomes "%3C" and a
// multi-byte UTF-8 character becomes several escapes. A plus sign is escaped as well, since the
// decoder would turn a bare one into a space.
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: with a signed char, a byte above 127 would be negative and index
    // outside the digit table.
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// One thread that runs the jobs it is given, one at a time: a service lives on the thread that
// made it, and each thread has its own name registry.
class ServiceThread {
  public:
    ServiceThread() : thread_([this] { Loop(); }) {}
    ~ServiceThread() {
        {
            // The flag is set under the lock, so the loop cannot check it, find it false and then
            // miss the notification that follows.
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Hands over a pointer to the caller's job and blocks until it is done, so the job and all it
    // captures by reference stay alive. There is one slot, so one caller at a time. A job must not
    // call Run itself: the loop holds the mutex while the job runs, and the nested call would wait
    // for it without end.
    void Run(const std::function<void()>& job) {
        std::unique_lock<std::mutex> g(mu_);
        job_ = &job;
        cv_.notify_all();
        // The wait releases the mutex, which lets the loop take the job. A null job_ is the sign
        // that it has finished.
        cv_.wait(g, [this] { return job_ == nullptr; });
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> g(mu_);
        for (;;) {
            cv_.wait(g, [this] { return stop_ || job_ != nullptr; });
            // A waiting job goes before the stop flag, so work that was handed over is still done
            // when the object is being destroyed.
            if (job_) {
                (*job_)();
                job_ = nullptr;
                // Both sides share one condition variable; each checks its own predicate, so
                // waking the wrong side does no harm.
                cv_.notify_all();
            } else if (stop_) {
                return;
            }
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    const std::function<void()>* job_ = nullptr;
    bool stop_ = false;
    // Declared last because members are built in this order: the thread starts in Loop at once and
    // uses the mutex, the condition variable and the flags above.
    std::thread thread_;
};

class RequestEntryTest : public ::testing::Test {
  protected:
    // The threshold belongs to the whole process and not to the fixture, so TearDown has to set it
    // back for the tests that follow.
    void SetUp() override { ServerLogger::SetThreshold(100); }
    void TearDown() override {
        Drop();
        ServerLogger::SetThreshold(5);
    }
    // Takes everything down in the order its parts depend on each other: the service on its own
    // thread, then the thread, then the fixture with its data and folders. It can be called when
    // nothing was made, and Make does so for the first service of a test.
    void Drop() {
        if (thread_)
            thread_->Run([this] {
                // Both references must go before DllCanUnloadNow, and on the thread that made the
                // service.
                handler_.Reset();
                service_.Reset();
                // Lets the thread's name registry go with the thread.
                DllCanUnloadNow();
            });
        thread_.reset();
        fixture_.reset();
    }
    // Runs job on the service's thread.
    void OnService(const std::function<void()>& job) { thread_->Run(job); }

    // A new fixture each time: its own data, so the thread's name registry takes the tables as
    // new ones.
    void Make(std::vector<std::pair<std::string, std::string>> properties = {}) {
        // The old service has to be gone before its fixture is replaced, so one test can call Make
        // repeatedly, each time with other properties.
        Drop();
        fixture_ = std::make_unique<ServiceFixture>();
        thread_ = std::make_unique<ServiceThread>();
        ServiceOptions o;
        o.properties = std::move(properties);
        OnService([&] {
            ASSERT_EQ(fixture_->CreateService(o, &service_), S_OK) << fixture_->LastError();
            ASSERT_EQ(service_.As(handler_), S_OK);
        });
        // The assertions in the job end just the job, so the result is checked once more here on
        // the test's own thread.
        ASSERT_TRUE(handler_);
    }

    // Sends one request through HandleRequestEx and gathers all its results. The strings are built
    // on the test's thread and the call runs on the service's; capturing by reference works
    // because OnService returns after the job is done.
    Answer Call(LONG method, const std::string& query, const std::string& body = "",
                bool nullQuery = false) {
        Answer a;
        BString url(u"http://localhost/wfs");
        // A default BString is a null string, which differs from the empty string that an empty
        // query gives.
        BString q = nullQuery ? BString() : BString::FromUtf8(query);
        BString caps(u"");
        BString data = BString::FromUtf8(body);
        BString contentType, properties;
        SAFEARRAY* array = nullptr;
        OnService([&] {
            a.hr = handler_->HandleRequestEx(method, url, q, caps, data, contentType.Put(),
                                             &a.responseType, properties.Put(), &array);
        });
        a.contentType = contentType.IsNull() ? "<null>" : contentType.Utf8();
        a.properties = properties.Utf8();
        a.dataNull = array == nullptr;
        if (array) {
            void* p = nullptr;
            SafeArrayAccessData(array, &p);
            // The array is copied by its element count, because the response is raw bytes without
            // a closing zero.
            std::string bytes(static_cast<const char*>(p), array->rgsabound[0].cElements);
            // Access is ended first, since an array that is still locked cannot be destroyed. The
            // caller owns the array and has to free it.
            SafeArrayUnaccessData(array);
            SafeArrayDestroy(array);
            // For this type the bytes are the path of the spill file and not the response. The
            // content is read from there, so tests can look at body either way.
            if (a.responseType == kResponseTypeFilePath) {
                a.filePath = bytes;
                a.body = ReadFile(bytes);
            } else {
                a.body = bytes;
            }
        }
        return a;
    }
    Answer Get(const std::string& query) { return Call(kHttpMethodGet, query); }
    Answer Post(const std::string& body) { return Call(kHttpMethodPost, "", body); }

    // Writes the document to the temporary folder and runs the validator on it. Only exit status 0
    // counts, so a validator that cannot be started also gives false. The validator's own output
    // is thrown away, which is why callers print the document.
    bool Valid(const std::string& document) {
        std::string file = fixture_->TempPath() + "/answer.xml";
        std::ofstream(file, std::ios::binary) << document;
        std::string command = TestPath("tools/validate-xml") + " " + file + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Counts the entries directly in the output folder, without going into subfolders. Tests
    // compare it with 0 to show that request files were removed.
    size_t OutputFiles() {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(fixture_->OutputDir())) {
            (void)e;
            ++n;
        }
        return n;
    }
    // Looks in both the text and the tag of each line, whatever its code. That makes it fit for
    // proving that a secret was not logged anywhere, where a check of one code would not do.
    bool LogHolds(const std::string& text) const {
        for (const auto& line : fixture_->Log())
            if (line.text.find(text) != std::string::npos ||
                line.tag.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<ServiceFixture> fixture_;
    std::unique_ptr<ServiceThread> thread_;
    ComPtr<IUnknown> service_;
    ComPtr<IWebRequestHandler2> handler_;
};

// Engine choice: exact, case-sensitive texts. The classic road's status text carries no
// content type, the WFS 2.0 engine's does.
TEST_F(RequestEntryTest, EngineChoice) {
    struct Case {
        const char* key;
        const char* value;
        bool wfs2;
    } cases[] = {
        {"ExtendedWfs", "true", true},
        {"ExtendedWfs", "TRUE", false},
        {"ExtendedWfs", "false", false},
        {"Abstract", "testMode", true},
        {"Abstract", "compliantMode", true},
        {"Abstract", "testmode", false},
        {"Title", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // A new service per case, because the engine follows from the properties the service is
        // started with.
        Make({{c.key, c.value}});
        // An unknown operation makes either engine answer with a report, so the status text can be
        // compared without any data being read.
        Answer a = Get("SERVICE=WFS&REQUEST=NoSuchOperation");
        ASSERT_EQ(a.hr, S_OK);
        EXPECT_EQ(a.properties.find("Content-Type") != std::string::npos, c.wfs2) << a.properties;
        if (!c.wfs2) {
            EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
        }
    }
}

TEST_F(RequestEntryTest, ReportsAnswer400InTheRequestVersionsForm) {
    Make();
    // The closing quote in "ows\"" is part of the check: it keeps the 1.1.0 namespace from also
    // matching "ows/1.1". A query without a version gets the ows/1.1 form. The case with %zz has
    // an operation that exists and fails on its escape; the one with a quote and "<" in the type
    // name checks that the report escapes what it repeats.
    struct Case {
        std::string query;
        std::string root;
    } cases[] = {
        {"SERVICE=WFS&VERSION=1.0.0&REQUEST=NoSuchOperation", "ServiceExceptionReport"},
        {"SERVICE=WFS&VERSION=1.1.0&REQUEST=NoSuchOperation", "http://www.opengis.net/ows\""},
        {"SERVICE=WFS&REQUEST=NoSuchOperation", "http://www.opengis.net/ows/1.1\""},
        {"SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities&X=%zz", "http://www.opengis.net/ows\""},
        {"SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=a\"<&BBOX=1,2,3,4",
         "ServiceExceptionReport"},
        {"", "http://www.opengis.net/ows/1.1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Answer a = Get(c.query);
        ASSERT_EQ(a.hr, S_OK);
        EXPECT_EQ(a.contentType, "text/xml");
        EXPECT_EQ(a.responseType, kResponseTypeBytes);
        EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
        EXPECT_NE(a.body.find(c.root), std::string::npos) << a.body;
        EXPECT_TRUE(Valid(a.body)) << a.body;
    }
    // A null query string is an empty one.
    Answer a = Call(kHttpMethodGet, "", "", true);
    EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
    EXPECT_NE(a.body.find("Unknown operation name."), std::string::npos) << a.body;
}

TEST_F(RequestEntryTest, PostOfJunkIsAReport) {
    Make();
    // Plain text, tags that do not match and an empty body. None of them yields a version, so the
    // report takes the ows/1.1 form.
    for (const char* body : {"this is no XML", "<a><b></a>", ""}) {
        SCOPED_TRACE(body);
        Answer a = Post(body);
        ASSERT_EQ(a.hr, S_OK);
        EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
        EXPECT_NE(a.body.find("http://www.opengis.net/ows/1.1"), std::string::npos) << a.body;
        EXPECT_TRUE(Valid(a.body)) << a.body;
    }
}

TEST_F(RequestEntryTest, BadMethodLeavesThePresets) {
    Make();
    // 2 is not an accepted method. The call itself fails here, instead of succeeding with a report
    // as a bad request does.
    Answer a = Call(2, "REQUEST=GetCapabilities");
    EXPECT_EQ(a.hr, E_INVALIDARG);
    EXPECT_EQ(a.contentType, "<null>");
    // Call starts this value at -1, so the file path type was set by the handler before it turned
    // the method down.
    EXPECT_EQ(a.responseType, kResponseTypeFilePath);
    EXPECT_TRUE(a.dataNull);
}

TEST_F(RequestEntryTest, EndPointIsTheRequestUrl) {
    Make();
    Get("REQUEST=GetCapabilities");
    BString endPoint;
    // Call passes a fixed URL; the property must hold that URL after the request. It is read on
    // the service's thread, like all other use of the service.
    OnService([&] {
        endPoint = ServiceFixture::AsOstrel(service_.Get())->GetServiceProperty(u"EndPoint");
    });
    EXPECT_EQ(endPoint, u"http://localhost/wfs");
}

// A report longer than the memory buffer goes to a spill file in the output folder.
TEST_F(RequestEntryTest, SpillsAtMemoryBufferSize) {
    // The report repeats the type name, so 3000 characters push it past a buffer of 1 KB while it
    // stays well below the default.
    const std::string longName(3000, 'x');
    const std::string query = "REQUEST=GetFeature&TYPENAME=" + longName + "&BBOX=1,2,3,4";
    Make({{"MemoryBufferSize", "1"}});
    Answer a = Get(query);
    ASSERT_EQ(a.responseType, kResponseTypeFilePath) << a.body;
    // A match at position 0 means that the path starts with the output folder.
    EXPECT_EQ(a.filePath.rfind(fixture_->OutputDir(), 0), 0u) << a.filePath;
    EXPECT_NE(a.filePath.find("_zrt_data"), std::string::npos);
    EXPECT_NE(a.body.find(longName), std::string::npos);
    EXPECT_TRUE(Valid(a.body));
    EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");

    Make();  // 100 KB
    a = Get(query);
    EXPECT_EQ(a.responseType, kResponseTypeBytes);
    EXPECT_NE(a.body.find(longName), std::string::npos);

    // With a size of 0 even a short report goes to a file.
    Make({{"MemoryBufferSize", "0"}});
    a = Get("REQUEST=NoSuchOperation");
    ASSERT_EQ(a.responseType, kResponseTypeFilePath);
    EXPECT_TRUE(Valid(a.body)) << a.body;
}

TEST_F(RequestEntryTest, XmlBodyMentioningPayloadIsNotCut) {
    Make();
    const std::string body =
        "<GetCapabilities service=\"WFS\" version=\"1.1.0\" xmlns=\"http://www.opengis.net/wfs\">"
        "<!-- a&payload=b --></GetCapabilities>";
    // Starting the service writes to the log too. Clearing it ties the checks below to this one
    // request.
    fixture_->ClearLog();
    Answer a = Post(body);
    ASSERT_EQ(a.hr, S_OK);
    // The logged request must still hold the whole comment. Had the body been cut after
    // "payload=", it would begin at "b -->".
    EXPECT_TRUE(fixture_->Logged(92006, "<!-- a&payload=b -->")) << a.body;
    EXPECT_TRUE(LogHolds("GetCapabilities"));
}

TEST_F(RequestEntryTest, PayloadFormIsDecodedAndDispatched) {
    Make();
    const std::string request =
        "<GetCapabilities service=\"WFS\" version=\"1.0.0\" xmlns=\"http://www.opengis.net/wfs\"/>";
    fixture_->ClearLog();
    Answer a = Post("payload=" + UrlEncode(request));
    ASSERT_EQ(a.hr, S_OK);
    // The log holds the request in its decoded form, which shows that the form parameter was found
    // and its escapes were undone.
    EXPECT_TRUE(fixture_->Logged(92006, request));
    // A POST takes its version from the root: the 1.0.0 form.
    if (a.properties.find("400") != std::string::npos) {
        EXPECT_NE(a.body.find("ServiceExceptionReport"), std::string::npos) << a.body;
    }
}

TEST_F(RequestEntryTest, TransactionIsRefusedThroughGet) {
    Make();
    // The lock id is a text that can be searched for: wherever it turns up in the log, the
    // request's lock has leaked.
    const std::string transaction =
        "<Transaction service=\"WFS\" version=\"1.1.0\" lockId=\"SECRET-LOCK-42\" "
        "xmlns=\"http://www.opengis.net/wfs\"><Delete typeName=\"places\"/></Transaction>";
    fixture_->ClearLog();
    // The form parameter is accepted in a query string too, so a transaction can arrive by GET and
    // has to be refused by its method.
    Answer a = Get("payload=" + UrlEncode(transaction));
    EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
    EXPECT_NE(a.body.find("Transaction requests are accepted only through HTTP POST."),
              std::string::npos)
        << a.body;
    EXPECT_TRUE(Valid(a.body)) << a.body;
    EXPECT_EQ(OutputFiles(), 0u) << "a request file was left behind";
    EXPECT_FALSE(LogHolds("SECRET-LOCK-42"));

    // Through POST it reaches its handler; its request file goes when the request is done.
    fixture_->ClearLog();
    // The same request by POST. Its result may be a report or an answer, so just the dispatch, the
    // clean-up and the log are checked.
    a = Post(transaction);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_TRUE(LogHolds("Transaction"));
    EXPECT_EQ(OutputFiles(), 0u) << "a request file was left behind";
    EXPECT_FALSE(LogHolds("SECRET-LOCK-42"));
}

TEST_F(RequestEntryTest, RootNamesCompareExactly) {
    Make();
    // Only the case differs from a known operation, and that is enough for the root to be refused.
    Answer a = Post("<getcapabilities service=\"WFS\" version=\"1.1.0\"/>");
    EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
    EXPECT_NE(a.body.find("exceptionCode=\"OperationNotSupported\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("Operation not supported."), std::string::npos);
}

TEST_F(RequestEntryTest, HandleRequestAnswersLikeHandleRequestEx) {
    Make();
    ComPtr<IWebRequestHandler> plain;
    BString url(u"http://localhost/wfs"), q(u"REQUEST=NoSuchOperation&VERSION=1.0.0"), e(u"");
    BString contentType;
    LONG type = -1;
    SAFEARRAY* data = nullptr;
    HRESULT hr = E_FAIL;
    OnService([&] {
        // If the interface is not there, hr keeps its E_FAIL and the assertion after the job
        // reports it.
        if (FAILED(service_.As(plain))) return;
        hr = plain->HandleRequest(kHttpMethodGet, url, q, e, e, contentType.Put(), &type, &data);
        // The reference was taken on the service's thread and is given back there, before the job
        // ends.
        plain.Reset();
    });
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(contentType, u"text/xml");
    EXPECT_EQ(type, kResponseTypeBytes);
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->rgsabound[0].cElements, 0u);
    // The array belongs to the caller here too.
    SafeArrayDestroy(data);
}

}  // namespace

namespace {

// A report replaces what an operation had written, also when that had spilled into a file; the
// dropped file goes, and no timer measurement is left running.
TEST_F(RequestEntryTest, ReportReplacesPartialOutputAndItsFile) {
    Make();
    std::string spill = fixture_->OutputDir() + "partial.xml";
    std::string report;
    bool partialExisted = false;
    LONG activeMeasurements = -1;
    OnService([&] {
        Ostrel* ostrel = ServiceFixture::AsOstrel(service_.Get());
        ComPtr<IStream> stream;
        ComPtr<IOutputBuffer> buffer;
        ASSERT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream), S_OK);
        ASSERT_EQ(stream.As(buffer), S_OK);
        // With 16 given here, the 200 bytes written below are more than enough to make the buffer
        // open its spill file.
        ASSERT_EQ(buffer->Attach(nullptr, 16, BString::FromUtf8(spill)), S_OK);
        const std::string half(200, 'f');
        stream->Write(half.data(), ULONG(half.size()), nullptr);
        // Noted before the report is written. Without it, the later check that the file is gone
        // would also pass if it had never existed.
        partialExisted = std::filesystem::exists(spill);
        // The error is recorded first; WriteExceptionReport then puts this text into the report
        // that takes the place of the partial output.
        ostrel->ReportError(E_INVALIDARG, 0, u"half written", IID_IOstrel);
        BString op(u"GetFeature");
        EXPECT_EQ(ostrel->WriteExceptionReport(E_INVALIDARG, stream.Get(), 3, op), S_OK);
        BString text;
        buffer->GetText(text.Put());
        report = text.Utf8();
        ostrel->Timer()->get_ActiveCount(&activeMeasurements);
    });
    EXPECT_TRUE(partialExisted);
    EXPECT_FALSE(std::filesystem::exists(spill));
    // The partial output was a run of "f", and the error text has no three in a row, so "fff"
    // could come only from output that was not dropped.
    EXPECT_EQ(report.find("fff"), std::string::npos) << report;
    EXPECT_NE(report.find("half written"), std::string::npos) << report;
    EXPECT_TRUE(Valid(report)) << report;
    EXPECT_TRUE(fixture_->Logged(92007, "half written"));

    // One request that ends in a report and one for a known operation, so the count read below
    // covers both ways out.
    Get("REQUEST=NoSuchOperation");
    Post("<GetCapabilities service=\"WFS\" version=\"1.1.0\"/>");
    OnService([&] {
        ServiceFixture::AsOstrel(service_.Get())->Timer()->get_ActiveCount(&activeMeasurements);
    });
    EXPECT_EQ(activeMeasurements, 0);
}

}  // namespace

namespace {

// Long requests are read like short ones and leave no file behind.
TEST_F(RequestEntryTest, LongRequestsLeaveNoFiles) {
    Make();
    // More than the 100 KB default of the memory buffer: 120,000 characters against 102,400 bytes.
    const std::string filler(120000, 'x');
    fixture_->ClearLog();
    Answer a = Post("<GetCapabilities service=\"WFS\" version=\"1.0.0\"><!-- " + filler +
                    " --></GetCapabilities>");
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_TRUE(LogHolds("GetCapabilities"));
    EXPECT_EQ(OutputFiles(), 0u);
    // A transaction is kept in a request file while it runs, so it is checked apart from the
    // capabilities request.
    a = Post("<Transaction service=\"WFS\" version=\"1.1.0\"><!-- " + filler +
             " --></Transaction>");
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(OutputFiles(), 0u);
    // The root tag is not closed, so reading fails at the very end of a long text. The answer must
    // still be a valid report.
    a = Post("<broken " + filler);
    EXPECT_EQ(a.properties, "{\"httpResponseCode\":400}");
    EXPECT_TRUE(Valid(a.body)) << a.body.substr(0, 500);
}

}  // namespace

namespace {

TEST_F(RequestEntryTest, TransactionReportsInTheFormOfItsVersion) {
    Make();
    // The version is taken from the root element. An unknown one such as 7.7.7 is answered in the
    // same form as 2.0.0.
    struct Case {
        const char* version;
        const char* marker;
    } cases[] = {
        {"1.0.0", "ServiceExceptionReport"},
        {"1.1.0", "http://www.opengis.net/ows\""},
        {"2.0.0", "http://www.opengis.net/ows/1.1\""},
        {"7.7.7", "http://www.opengis.net/ows/1.1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Answer a = Post(std::string("<Transaction service=\"WFS\" version=\"") + c.version +
                        "\" xmlns=\"http://www.opengis.net/wfs\"/>");
        ASSERT_EQ(a.hr, S_OK);
        // The form of a report can be checked only if there is one; an answer from the operation
        // itself is accepted as it is.
        if (a.properties.find("400") == std::string::npos) continue;  // the operation answered
        EXPECT_NE(a.body.find(c.marker), std::string::npos) << a.body;
    }
}

}  // namespace
