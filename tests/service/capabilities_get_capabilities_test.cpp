// The GetCapabilities operation: version negotiation and the operator's custom documents.
#include <gtest/gtest.h>

#include "support/loopback_http_server.h"
#include <unistd.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "com/factory.h"
#include "core/bstring.h"
#include "module/exports.h"
#include "service/get_capabilities.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"
#include "xml/xml.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Runs the body on a new thread and joins it, so locals the body captured by reference stay valid
// until it is done. DllCanUnloadNow comes after the body on the same thread, when the interface
// pointers declared inside the body have already been released.
void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

// A loopback HTTP server that answers one path with a body and everything else with 404.
LoopbackHttpServer::Handler OneDocument(std::string path, std::string body) {
    // The closure takes over both strings, because the server calls it after OneDocument has
    // returned.
    return [path = std::move(path), body = std::move(body)](const std::string& head) {
        return LoopbackHttpServer::PathOf(head) == path
                   ? LoopbackHttpServer::Response("200 OK", "", body)
                   : LoopbackHttpServer::Response("404 Not Found", "", "no");
    };
}

class GetCapabilitiesOperation : public ::testing::Test {
  protected:
    // A failed ASSERT leaves just the inner lambda: the body is skipped, the thread still ends
    // normally and the failure stays recorded. The service is a local of that lambda, so it is
    // released before DllCanUnloadNow runs.
    void WithService(const std::function<void(Ostrel&)>& body) {
        OnFreshThread([&] {
            ComPtr<IUnknown> service;
            ASSERT_EQ(fixture_.CreateService(ServiceOptions{}, &service), S_OK)
                << fixture_.LastError();
            Ostrel* ostrel = ServiceFixture::AsOstrel(service.Get());
            Set(*ostrel, u"EndPoint", u"http://127.0.0.1/wfs");
            // Creating the service writes log lines of its own; clearing here lets a body look for
            // what its requests logged.
            fixture_.ClearLog();
            body(*ostrel);
        });
    }
    static void Set(Ostrel& service, const OLECHAR* key, const std::u16string& value) {
        BString k(key), v(value);
        service.SetProperty(k.Get(), v.Get());
    }
    // Answers the request text; *hr gets the operation's result.
    static std::string Answer(Ostrel& service, const std::u16string& request, HRESULT* hr) {
        // The request travels from text stream to reader to operation, and the answer collects in
        // a memory stream. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        ComPtr<IXMLTextStream> text;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, text), S_OK);
        text->SetText(request.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(text.Get()), S_OK);
        ComPtr<IXMLStringStream> out;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, out), S_OK);
        *hr = service.GetCapabilities(reader.Get(), out.Get());
        const BYTE* data = nullptr;
        ULONG size = 0;
        // Copying by size keeps the exact bytes, and the string remains usable after the stream is
        // released.
        out->GetContent(&data, &size);
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    // Searching from the root name skips the version of an XML declaration. The pattern is 10
    // characters long, so at + 10 is the first digit and five characters give a text such as
    // 1.1.0. A document without the root or the attribute gives an empty text.
    static std::string VersionOf(const std::string& document) {
        size_t root = document.find("WFS_Capabilities");
        size_t at = document.find(" version=\"", root);
        if (root == std::string::npos || at == std::string::npos) return "";
        return document.substr(at + 10, 5);
    }

    ServiceFixture fixture_;
};

// Keeps the versions in the order given, so a test can show whether order matters. The texts are
// inserted without XML escaping.
std::u16string Accepting(std::initializer_list<const char16_t*> versions) {
    std::u16string request =
        u"<GetCapabilities xmlns='http://www.opengis.net/wfs' "
        u"xmlns:ows='http://www.opengis.net/ows' service='WFS'><ows:AcceptVersions>";
    for (const char16_t* v : versions)
        request += u"<ows:Version>" + std::u16string(v) + u"</ows:Version>";
    return request + u"</ows:AcceptVersions></GetCapabilities>";
}

// The highest known version wins wherever it stands in the list, and an unknown 3.5.1 is passed
// over when 1.0.0 is also offered. If none is known, the answer is 2.0.0 with a log line; a
// request that names no version gets 2.0.0 silently.
TEST_F(GetCapabilitiesOperation, NegotiatesTheHighestKnownVersion) {
    const struct {
        std::u16string request;
        const char* version;
        bool logged;
    } cases[] = {
        {Accepting({u"1.0.0", u"1.1.0"}), "1.1.0", false},
        {Accepting({u"1.1.0", u"1.0.0"}), "1.1.0", false},
        {Accepting({u"1.0.0", u"3.5.1"}), "1.0.0", false},
        {Accepting({u"3.5.1", u"0.9"}), "2.0.0", true},
        {u"<GetCapabilities xmlns='http://www.opengis.net/wfs'/>", "2.0.0", false},
        {u"<GetCapabilities xmlns='http://www.opengis.net/wfs' version='1.0.0'/>", "1.0.0", false},
    };
    WithService([&](Ostrel& service) {
        for (const auto& c : cases) {
            fixture_.ClearLog();
            HRESULT hr = E_FAIL;
            std::string document = Answer(service, c.request, &hr);
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(VersionOf(document), c.version)
                << std::string(c.request.begin(), c.request.end());
            // Comparing with the flag also catches a warning that is logged when it should not be.
            EXPECT_EQ(fixture_.Logged(92027, "unrecognized WFS version"), c.logged);
        }
    });
}

TEST_F(GetCapabilitiesOperation, WrongRootFailsWithTheRequestError) {
    WithService([&](Ostrel& service) {
        // Starts as success, so the expected error can come from nowhere but the operation.
        HRESULT hr = S_OK;
        Answer(service, u"<GetFeature xmlns='http://www.opengis.net/wfs'/>", &hr);
        EXPECT_EQ(hr, E_INVALIDARG);
    });
}

TEST_F(GetCapabilitiesOperation, CustomDocumentsAreCopiedByteForByte) {
    std::string folder = fixture_.TempPath() + "/caps";
    std::filesystem::create_directories(folder);
    // The two-byte UTF-8 character and the final newline would reveal re-encoding or trimming on
    // the way.
    const std::string documents[] = {"<custom v='100'>\xC3\xA9</custom>\n", "<custom v='110'/>",
                                     ""};
    // Binary mode prevents newline translation, and each temporary stream closes at the end of its
    // statement, so the files are complete before the service reads them.
    std::ofstream(folder + "/wfs100.xml", std::ios::binary) << documents[0];
    std::ofstream(folder + "/wfs110.xml", std::ios::binary) << documents[1];
    std::ofstream(folder + "/wfs200.xml", std::ios::binary) << documents[2];
    WithService([&](Ostrel& service) {
        // The value is a prefix, not a folder: "/wfs" plus "100.xml" gives the file written above.
        Set(service, u"PathToCustomGetCapabilitiesFiles",
            std::u16string(BString::FromUtf8(folder + "/wfs").View()));
        HRESULT hr = E_FAIL;
        Set(service, u"CustomGetCapabilities", u"yes");
        // The text "yes" does not switch custom documents on. The generated answer has a
        // WFS_Capabilities root, which the custom files lack.
        EXPECT_EQ(VersionOf(Answer(service, Accepting({u"1.0.0"}), &hr)), "1.0.0");
        EXPECT_EQ(hr, S_OK);

        Set(service, u"CustomGetCapabilities", u"TRUE");
        EXPECT_EQ(Answer(service, Accepting({u"1.0.0"}), &hr), documents[0]);
        EXPECT_EQ(hr, S_OK);
        // The version is negotiated first and then picks the file, so offering 1.1.0 and 1.0.0
        // yields wfs110.xml.
        EXPECT_EQ(Answer(service, Accepting({u"1.1.0", u"1.0.0"}), &hr), documents[1]);
        EXPECT_EQ(hr, S_OK);
        // An empty document is refused; a missing one is noticed when it is asked for.
        Answer(service, Accepting({u"2.0.0"}), &hr);
        EXPECT_EQ(hr, E_FAIL);
        // Removing the file under a running service changes the result from E_FAIL to
        // E_INVALIDARG, so the earlier look at the file is not remembered.
        std::filesystem::remove(folder + "/wfs200.xml");
        Answer(service, Accepting({u"2.0.0"}), &hr);
        EXPECT_EQ(hr, E_INVALIDARG);
    });
}

TEST_F(GetCapabilitiesOperation, CustomDocumentsByUrlAreFetched) {
    // Longer than one copy buffer, so it arrives in several pieces.
    std::string document = "<custom>" + std::string(3000, 'x') + "</custom>";
    LoopbackHttpServer server(OneDocument("/caps/wfs110.xml", document));
    WithService([&](Ostrel& service) {
        Set(service, u"CustomGetCapabilities", u"true");
        // The service appends "110.xml" to this prefix, which gives exactly the path the server
        // answers.
        Set(service, u"PathToCustomGetCapabilitiesFiles",
            std::u16string(BString::FromUtf8(server.Base() + "/caps/wfs").View()));
        HRESULT hr = E_FAIL;
        EXPECT_EQ(Answer(service, Accepting({u"1.1.0"}), &hr), document);
        EXPECT_EQ(hr, S_OK);
        // Version 1.0.0 leads to wfs100.xml, which the server answers with 404. The test asks for
        // a failure but leaves the code open.
        Answer(service, Accepting({u"1.0.0"}), &hr);
        EXPECT_TRUE(FAILED(hr));
    });
}

TEST(CustomCapabilitiesLocation, PrefixAndNumber) {
    // The numbers 2, 3 and 4 select 100, 110 and 200, joined to the prefix without a separator.
    EXPECT_EQ(CustomCapabilitiesLocation(u"C:\\caps\\wfs", 2), u"C:\\caps\\wfs100.xml");
    EXPECT_EQ(CustomCapabilitiesLocation(u"C:\\caps\\wfs", 3), u"C:\\caps\\wfs110.xml");
    EXPECT_EQ(CustomCapabilitiesLocation(u"C:\\caps\\wfs", 4), u"C:\\caps\\wfs200.xml");
    // A number outside those three, here 1, falls to the 200 document, and an empty prefix leaves
    // the bare file name.
    EXPECT_EQ(CustomCapabilitiesLocation(u"", 1), u"200.xml");
}

}  // namespace
