// Writing TransactionResponse documents through the serializer, as the service does.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classic/wfs_inserted_feature_interface.h"
#include "classic/wfs_transaction_resp_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "core/string_list.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Builds transaction responses through their COM interfaces and checks the XML they produce, the
// HRESULTs and the error texts. Most tests set properties on the fixture's response and call
// Write, which runs the object through the XML serializer into a memory stream and returns the
// bytes as a string. One test bypasses the serializer and hands the object a writer that fails at
// a chosen call, to see that the error comes back unchanged. The last two tests also save
// documents to a temporary directory and run an external validator, whose output must begin with
// "valid ". The classes have to be registered before the response is created, which the fixture's
// set-up does.
const std::string kValidator = TestPath("tools/validate-xml");

// Both pointers are borrowed from literals. A null or empty handle leaves the attribute out, while
// a null or empty featureId makes writing fail.
struct Item {
    const OLECHAR* featureId;
    const OLECHAR* handle;
};

// A writer that passes calls to a real one and fails the call numbered failAt (from 1) of
// those that produce output.
class FailingWriter final : public IXMLWriter {
  public:
    // The inner writer is kept as a plain pointer without AddRef, so it must outlive this object.
    // A failAt of 0 never matches, because counting starts at 1; that turns the writer into a pure
    // call counter.
    FailingWriter(IXMLWriter* inner, int failAt) : inner_(inner), failAt_(failAt) {}
    // The literal is too large for a signed 32-bit value, hence the cast. Its top bit is set, so
    // FAILED() holds for it.
    static constexpr HRESULT kFailure = static_cast<HRESULT>(0x80030070);  // disk full

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Only these two identities are offered. No reference is counted on success, because the
        // counts below are fixed.
        if (iid == IidOf<IUnknown>() || iid == IidOf<IXMLWriter>()) {
            *out = static_cast<IXMLWriter*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the object lives on the stack of the test, so Release must not delete it
    // whatever the callers do.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // Calls that set up, look up or close the document are forwarded without being counted, so
    // failAt cannot hit them.
    HRESULT SetOutput(IUnknown* stream) override { return inner_->SetOutput(stream); }
    HRESULT StartElement(LPCOLESTR name, LPCOLESTR ns, IXMLAttributes* a, IXMLNamespaces* d,
                         VARIANT_BOOL empty) override {
        // Fails() runs exactly once per output call and before the inner writer is touched, so the
        // failing call leaves no output behind.
        return Fails() ? kFailure : inner_->StartElement(name, ns, a, d, empty);
    }
    HRESULT WriteText(LPCOLESTR t) override { return Fails() ? kFailure : inner_->WriteText(t); }
    HRESULT WriteCData(LPCOLESTR t) override { return Fails() ? kFailure : inner_->WriteCData(t); }
    HRESULT EndElement() override { return Fails() ? kFailure : inner_->EndElement(); }
    HRESULT WriteInteger(LONG v) override { return Fails() ? kFailure : inner_->WriteInteger(v); }
    HRESULT WriteDouble(double v) override { return Fails() ? kFailure : inner_->WriteDouble(v); }
    HRESULT WriteValue(const VARIANT* v) override {
        return Fails() ? kFailure : inner_->WriteValue(v);
    }
    HRESULT WriteBytes(const VARIANT* v) override {
        return Fails() ? kFailure : inner_->WriteBytes(v);
    }
    HRESULT LookupPrefix(LPCOLESTR ns, BSTR* prefix) override {
        return inner_->LookupPrefix(ns, prefix);
    }
    HRESULT WriteComment(LPCOLESTR t) override {
        return Fails() ? kFailure : inner_->WriteComment(t);
    }
    HRESULT EndDocument() override { return inner_->EndDocument(); }
    HRESULT get_Depth(LONG* depth) override { return inner_->get_Depth(depth); }
    HRESULT get_OutputStream(ISequentialStream** s) override { return inner_->get_OutputStream(s); }
    HRESULT WriteRaw(LPCOLESTR t) override { return Fails() ? kFailure : inner_->WriteRaw(t); }
    HRESULT BeginDocument() override { return inner_->BeginDocument(); }

    // Public so that the test can compare it with failAt once serializing has returned.
    int calls = 0;

  private:
    // The test is for equality, not "at least": with failAt 3, a fourth call would succeed and
    // raise calls to 4. That is how code that ignores an error and keeps writing gives itself
    // away.
    bool Fails() { return ++calls == failAt_; }
    IXMLWriter* inner_;
    int failAt_;
};

class TransactionResponse : public ::testing::Test {
  protected:
    void SetUp() override {
        // ASSERT instead of EXPECT: a fatal failure in SetUp keeps the test body from running, and
        // the bodies use response_ without checking it.
        ASSERT_EQ(vornDllRegisterServer(), S_OK);
        ASSERT_EQ(KwCreateInstance(CLSID_WFSTransactionResp, response_), S_OK);
    }

    ComPtr<IWFSInsertedFeature> Feature(const Item& item) {
        ComPtr<IWFSInsertedFeature> feature;
        // EXPECT is needed because ASSERT returns without a value, which a function returning a
        // pointer cannot do.
        EXPECT_EQ(KwCreateInstance(CLSID_WFSInsertedFeature, feature), S_OK);
        // The setters accept null and empty texts with S_OK; a missing id is refused only when the
        // feature is written.
        EXPECT_EQ(feature->put_FeatureId(BString(item.featureId)), S_OK);
        EXPECT_EQ(feature->put_Handle(BString(item.handle)), S_OK);
        return feature;
    }

    // An empty list still sets an array with no items, which is a different state from the null
    // array of a new response. ASSERT leaves this helper only, not the calling test.
    void SetFeatures(const std::vector<Item>& items) {
        ComPtr<IInterfaceArray> array;
        ASSERT_EQ(KwCreateInstance(CLSID_InterfaceArray, array), S_OK);
        // The pointer from Feature is a temporary that lets go at the end of the statement, so the
        // array's own reference is what keeps the feature alive.
        for (const Item& item : items) array->Add(Feature(item).Get());
        ASSERT_EQ(response_->putref_InsertResults(array.Get()), S_OK);
    }

    // The object's XML; with outerWfs the response is written inside an element that already
    // declares the WFS namespace.
    std::string Write(IUnknown* object, HRESULT* result = nullptr, bool outerWfs = false,
                      IPropertySet* context = nullptr) {
        ComPtr<IXMLStringStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
        ComPtr<IXMLWriter> writer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
        // The output has to be attached before anything is written, including the outer element
        // below.
        EXPECT_EQ(writer->SetOutput(stream.Get()), S_OK);
        if (outerWfs) {
            ComPtr<IXMLNamespaces> ns;
            EXPECT_EQ(KwCreateInstance(CLSID_XmlNamespaces, ns), S_OK);
            // The prefix is "w" and not the usual "wfs", so the output shows whether the outer
            // declaration was reused or a new one was added.
            ns->Add(u"w", c_xml_ns_wfs);
            EXPECT_EQ(writer->StartElement(u"Outer", nullptr, nullptr, ns.Get(), VARIANT_FALSE),
                      S_OK);
        }
        ComPtr<IXMLSerializer> serializer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
        // Clears the thread's error object, so that ErrorText() after this call cannot report a
        // text left by an earlier one.
        SetErrorInfo(0, nullptr);
        HRESULT hr =
            serializer->WriteObject(writer.Get(), context, nullptr, nullptr, nullptr, object);
        // A caller that passes result judges the HRESULT itself. Otherwise anything but S_OK fails
        // the test, other success codes included.
        if (result)
            *result = hr;
        else
            EXPECT_EQ(hr, S_OK);
        // Runs after a failed write too, so the failure tests also get whatever text was produced.
        // The outer element, if there is one, has not been ended explicitly at this point.
        writer->EndDocument();
        const BYTE* data = nullptr;
        ULONG size = 0;
        stream->GetContent(&data, &size);
        // The bytes are copied while the stream is still alive, and by size, since no terminator
        // is promised. A stream without data gives an empty string.
        return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    }

    // Declared before response_, so it is built before SetUp registers anything and destroyed
    // after the response is released.
    TempRegistry registry_;
    ComPtr<IWFSTransactionResp> response_;
};

// The document without its start tag's namespace declarations, which the next test covers.
std::string Body(const std::string& xml) {
    // Relies on the text starting with the root's start tag and on no attribute value holding '>'.
    // For <a x="1"><b></b></a> the result is <b></b></a>. If there is no '>' at all, npos + 1
    // wraps to 0 and the whole text comes back.
    size_t end = xml.find('>');
    return xml.substr(end + 1);
}

TEST_F(TransactionResponse, NewObjectWritesVersionAndEmptySummaryOnly) {
    BString version;
    ASSERT_EQ(response_->get_Version(version.Put()), S_OK);
    EXPECT_EQ(version, u"1.1.0");
    ComPtr<IInterfaceArray> none;
    ASSERT_EQ(response_->get_InsertResults(none.Put()), S_OK);
    // A new response has no array at all, not an empty one.
    EXPECT_FALSE(none);

    std::string xml = Write(response_.Get());
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the text.
    EXPECT_EQ(xml.rfind("<wfs:TransactionResponse ", 0), 0u) << xml;
    EXPECT_NE(xml.find(" version=\"1.1.0\""), std::string::npos) << xml;
    // The summary appears even with no totals set, as a start and end tag pair. InsertResults is
    // left out entirely.
    EXPECT_EQ(Body(xml),
              "<wfs:TransactionSummary></wfs:TransactionSummary>"
              "</wfs:TransactionResponse>");
}

TEST_F(TransactionResponse, FreshWriterGetsTheFourDeclarationsAndAnOuterOneIsNotRepeated) {
    std::string fresh = Write(response_.Get());
    // Cut at the first '>', so a declaration made on an inner element would not count.
    std::string head = fresh.substr(0, fresh.find('>'));
    for (const char* decl :
         {"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"",
          "xmlns:gml=\"http://www.opengis.net/gml\"", "xmlns:ogc=\"http://www.opengis.net/ogc\"",
          "xmlns:wfs=\"http://www.opengis.net/wfs\""})
        EXPECT_NE(head.find(decl), std::string::npos) << decl << " in " << head;

    // Here the WFS namespace is already bound to "w". The response has to take over that prefix
    // and leave out its own declaration, while ogc, which the outer element does not declare,
    // still gets one.
    std::string nested = Write(response_.Get(), nullptr, true);
    EXPECT_EQ(nested.find("xmlns:wfs="), std::string::npos) << nested;
    EXPECT_NE(nested.find("<w:TransactionResponse "), std::string::npos) << nested;
    EXPECT_NE(nested.find("xmlns:ogc="), std::string::npos) << nested;
}

TEST_F(TransactionResponse, SummaryHoldsOnlyTheTotalsThatAreSet) {
    const struct {
        LONG inserted, updated, deleted;
        const char* summary;
    } cases[] = {
        {-1, -1, -1, "<wfs:TransactionSummary></wfs:TransactionSummary>"},
        {2, -1, 0,
         "<wfs:TransactionSummary><wfs:totalInserted>2</wfs:totalInserted>"
         "<wfs:totalDeleted>0</wfs:totalDeleted></wfs:TransactionSummary>"},
        {0, 0, 0,
         "<wfs:TransactionSummary><wfs:totalInserted>0</wfs:totalInserted>"
         "<wfs:totalUpdated>0</wfs:totalUpdated><wfs:totalDeleted>0</wfs:totalDeleted>"
         "</wfs:TransactionSummary>"},
        // Only -1 means "not set"; other negatives are written as they are.
        {-2, 7, -1,
         "<wfs:TransactionSummary><wfs:totalInserted>-2</wfs:totalInserted>"
         "<wfs:totalUpdated>7</wfs:totalUpdated></wfs:TransactionSummary>"},
    };
    // All cases share one response, and each sets all three totals, so the table also shows that
    // -1 clears an earlier value: the third case sets deleted to 0 and the fourth removes it
    // again.
    for (const auto& c : cases) {
        response_->put_TotalInserted(c.inserted);
        response_->put_TotalUpdated(c.updated);
        response_->put_TotalDeleted(c.deleted);
        EXPECT_EQ(Body(Write(response_.Get())),
                  std::string(c.summary) + "</wfs:TransactionResponse>")
            << c.inserted << " " << c.updated << " " << c.deleted;
    }
}

TEST_F(TransactionResponse, InsertResultsHoldOneFeaturePerItemInOrder) {
    // An array without items gives the same output as no array: an empty InsertResults element is
    // not written.
    SetFeatures({});
    EXPECT_EQ(Write(response_.Get()).find("InsertResults"), std::string::npos);

    // The ids are deliberately out of order, 3, 1, 2, so sorting would show. The first and third
    // items cover a null and an empty handle, and neither gets a handle attribute.
    SetFeatures({{u"roads.3", nullptr}, {u"roads.1", u"h1"}, {u"roads.2", u""}});
    std::string body = Body(Write(response_.Get()));
    EXPECT_EQ(body,
              "<wfs:TransactionSummary></wfs:TransactionSummary><wfs:InsertResults>"
              "<wfs:Feature><ogc:FeatureId fid=\"roads.3\"></ogc:FeatureId></wfs:Feature>"
              "<wfs:Feature handle=\"h1\"><ogc:FeatureId fid=\"roads.1\"></ogc:FeatureId>"
              "</wfs:Feature>"
              "<wfs:Feature><ogc:FeatureId fid=\"roads.2\"></ogc:FeatureId></wfs:Feature>"
              "</wfs:InsertResults></wfs:TransactionResponse>");
}

TEST_F(TransactionResponse, ItemsThatAreNotInsertedFeaturesAreSkipped) {
    ComPtr<IInterfaceArray> array;
    ASSERT_EQ(KwCreateInstance(CLSID_InterfaceArray, array), S_OK);
    // A string list stands in for an object that does not offer the inserted-feature interface.
    ComPtr<IStringList> other;
    ASSERT_EQ(KwCreateInstance(CLSID_StringList, other), S_OK);
    array->Add(other.Get());
    ASSERT_EQ(response_->putref_InsertResults(array.Get()), S_OK);
    // The array is not empty, yet nothing in it can be written. The container element therefore
    // depends on finding a feature, not on the number of items.
    EXPECT_EQ(Write(response_.Get()).find("InsertResults"), std::string::npos);

    // Added after the array was handed over and without setting it again: the response refers to
    // the same array and reads it at each write. The string list is still the first item, so
    // skipping must not end the loop.
    array->Add(Feature({u"a.1", nullptr}).Get());
    std::string xml = Write(response_.Get());
    EXPECT_NE(xml.find("<wfs:InsertResults><wfs:Feature><ogc:FeatureId fid=\"a.1\">"),
              std::string::npos)
        << xml;
}

TEST_F(TransactionResponse, FeatureWithoutIdFailsAloneAndFailsTheResponse) {
    // The cast gives the list one element type, as nullptr and a string literal alone would not
    // agree on one.
    for (const OLECHAR* id : {static_cast<const OLECHAR*>(nullptr), u""}) {
        ComPtr<IWFSInsertedFeature> feature = Feature({id, u"h"});
        HRESULT hr = S_OK;
        std::string xml = Write(feature.Get(), &hr);
        EXPECT_EQ(hr, E_UNEXPECTED);
        EXPECT_EQ(ErrorText(), u"WFSInsertedFeature being serialized without a feature id set.");
        // No text at all, not even a start tag, so the id is checked before the feature's first
        // output call.
        EXPECT_EQ(xml, "");
    }
    // The service saves every insert it lists, so a response that drops one must not succeed.
    SetFeatures({{u"a.1", nullptr}, {nullptr, nullptr}});
    // The first feature is complete and the second has no id, so the error arises inside the list.
    // Compare the foreign items above, which are skipped without an error.
    HRESULT hr = S_OK;
    Write(response_.Get(), &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(ErrorText(), u"WFSInsertedFeature being serialized without a feature id set.");
}

TEST_F(TransactionResponse, EveryWriterFailurePassesThrough) {
    // The updated total stays at -1 and so adds no writer calls. One feature has a handle and one
    // does not, yet both take four calls, as a handle is an attribute and needs no call of its
    // own.
    response_->put_TotalInserted(2);
    response_->put_TotalDeleted(1);
    SetFeatures({{u"a.1", u"h"}, {u"a.2", nullptr}});
    ComPtr<IXMLObjectElement> element;
    // Serialize is called on the object's own interface, so the HRESULT is the object's answer and
    // the serializer has no part in it.
    ASSERT_EQ(response_.As(element), S_OK);
    auto serialize = [&](int failAt, int* calls) {
        ComPtr<IXMLStringStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
        ComPtr<IXMLWriter> inner;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, inner), S_OK);
        inner->SetOutput(stream.Get());
        // A new writer for each run starts the count at 0. It is declared after inner and so goes
        // away first, as its plain pointer requires.
        FailingWriter writer(inner.Get(), failAt);
        HRESULT hr = element->Serialize(&writer, nullptr, nullptr, nullptr, nullptr);
        *calls = writer.calls;
        return hr;
    };
    // A first run with failAt 0 fails nowhere and yields the number of output calls, 20, which
    // bounds the loop below.
    int total = 0;
    ASSERT_EQ(serialize(0, &total), S_OK);
    // Response start, summary start, two totals (start, value, end each), summary end,
    // InsertResults start, two features (four calls each), InsertResults end, response end.
    EXPECT_EQ(total, 2 + 6 + 1 + 1 + 8 + 1 + 1);
    // Each of the 20 calls fails once, from the response's start tag at 1 to its end tag at 20, so
    // a return value ignored at any of these places is found.
    for (int failAt = 1; failAt <= total; ++failAt) {
        int calls = 0;
        EXPECT_EQ(serialize(failAt, &calls), FailingWriter::kFailure) << failAt;
        // Equal counts mean that the failed call was the last one made.
        EXPECT_EQ(calls, failAt) << "writing went on after the failure";
    }
}

TEST_F(TransactionResponse, VersionIsWrittenAsSet) {
    // The property changes the attribute and nothing else: the root keeps its 1.1.0 name. The real
    // 1.0.0 form, with root WFS_TransactionResponse, is chosen through the serializer's context,
    // as the last test does.
    ASSERT_EQ(response_->put_Version(BString(u"1.0.0")), S_OK);
    std::string xml = Write(response_.Get());
    EXPECT_NE(xml.find(" version=\"1.0.0\""), std::string::npos) << xml;
    EXPECT_EQ(xml.rfind("<wfs:TransactionResponse ", 0), 0u) << xml;
}

TEST_F(TransactionResponse, PropertiesRoundTripAndNullOutsAreRefused) {
    ComPtr<IInterfaceArray> first, second, got;
    ASSERT_EQ(KwCreateInstance(CLSID_InterfaceArray, first), S_OK);
    ASSERT_EQ(KwCreateInstance(CLSID_InterfaceArray, second), S_OK);
    ASSERT_EQ(response_->putref_InsertResults(first.Get()), S_OK);
    // Setting the same array again must keep it alive, which depends on taking the new reference
    // before giving up the old one.
    ASSERT_EQ(response_->putref_InsertResults(first.Get()), S_OK);
    ASSERT_EQ(response_->get_InsertResults(got.Put()), S_OK);
    // The pointers are compared, so the getter must return the very array that was set and not a
    // copy.
    EXPECT_EQ(got.Get(), first.Get());
    ASSERT_EQ(response_->putref_InsertResults(second.Get()), S_OK);
    ASSERT_EQ(response_->get_InsertResults(got.Put()), S_OK);
    EXPECT_EQ(got.Get(), second.Get());
    // Null is a valid value that removes the array and returns the response to its initial state.
    ASSERT_EQ(response_->putref_InsertResults(nullptr), S_OK);
    ASSERT_EQ(response_->get_InsertResults(got.Put()), S_OK);
    EXPECT_FALSE(got);

    // Each getter checks its out pointer and reports E_POINTER instead of writing through it.
    EXPECT_EQ(response_->get_Version(nullptr), E_POINTER);
    EXPECT_EQ(response_->get_TotalInserted(nullptr), E_POINTER);
    EXPECT_EQ(response_->get_TotalUpdated(nullptr), E_POINTER);
    EXPECT_EQ(response_->get_TotalDeleted(nullptr), E_POINTER);
    EXPECT_EQ(response_->get_InsertResults(nullptr), E_POINTER);
    LONG total = 0;
    response_->put_TotalUpdated(42);
    ASSERT_EQ(response_->get_TotalUpdated(&total), S_OK);
    EXPECT_EQ(total, 42);

    ComPtr<IWFSInsertedFeature> feature = Feature({u"f.1", u"h"});
    BString id, handle;
    ASSERT_EQ(feature->get_FeatureId(id.Put()), S_OK);
    ASSERT_EQ(feature->get_Handle(handle.Put()), S_OK);
    EXPECT_EQ(id, u"f.1");
    EXPECT_EQ(handle, u"h");
    EXPECT_EQ(feature->get_FeatureId(nullptr), E_POINTER);
    EXPECT_EQ(feature->get_Handle(nullptr), E_POINTER);
}

TEST_F(TransactionResponse, NullWriterAndNullReadArgumentsAreRefused) {
    ComPtr<IXMLObjectElement> element;
    ASSERT_EQ(response_.As(element), S_OK);
    // Only the writer is mandatory. The other four arguments may be null, as the successful
    // counting run in the writer failure test shows.
    EXPECT_EQ(element->Serialize(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    ComPtr<IXMLObjectElement> featureElement;
    ASSERT_EQ(Feature({u"f.1", nullptr}).As(featureElement), S_OK);
    EXPECT_EQ(featureElement->Serialize(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);

    ComPtr<IXMLReader> reader;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    ComPtr<IPropertySet> context;
    ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
    ComPtr<IXMLFlags> flags;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlFlags, flags), S_OK);
    for (IXMLObjectElement* e : {element.Get(), featureElement.Get()}) {
        // The reader has no input attached, so S_OK here means the call succeeds without a
        // document. The three calls after it set one argument to null at a time, so each check is
        // tested on its own.
        EXPECT_EQ(e->Deserialize(reader.Get(), context.Get(), flags.Get()), S_OK);
        EXPECT_EQ(e->Deserialize(nullptr, context.Get(), flags.Get()), E_POINTER);
        EXPECT_EQ(e->Deserialize(reader.Get(), nullptr, flags.Get()), E_POINTER);
        EXPECT_EQ(e->Deserialize(reader.Get(), context.Get(), nullptr), E_POINTER);
    }
}

TEST_F(TransactionResponse, Version110DocumentsValidate) {
    // The validator is a separate program, so its absence skips this test instead of failing it.
    if (!std::filesystem::exists(kValidator)) GTEST_SKIP() << "no validator at " << kValidator;
    TempDir dir;
    const struct {
        const char* name;
        LONG inserted, updated, deleted;
        std::vector<Item> features;
    } cases[] = {
        {"empty", -1, -1, -1, {}},
        {"totals", 2, 0, 5, {{u"roads.1", u"h1"}, {u"roads.2", nullptr}}},
    };
    for (const auto& c : cases) {
        response_->put_TotalInserted(c.inserted);
        response_->put_TotalUpdated(c.updated);
        response_->put_TotalDeleted(c.deleted);
        SetFeatures(c.features);
        std::string path = dir.Path() + "/" + c.name + ".xml";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the validator opens it. Write returns no XML declaration, so one is put
        // in front here.
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            << Write(response_.Get());
        std::string output;
        // Error output is merged into the pipe so that the validator's complaint shows up in the
        // failure message. If the program cannot be started, output stays empty and the check
        // below fails.
        if (FILE* pipe = popen((kValidator + " --version 1.1.0 " + path + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            pclose(pipe);
        }
        // Judged by the text and not by the exit status. A line beginning with "invalid" does not
        // pass, since the match must be at position 0.
        EXPECT_EQ(output.rfind("valid ", 0), 0u) << c.name << ": " << output;
    }
}

TEST_F(TransactionResponse, Versions100And200WriteTheirOwnFormsThatValidate) {
    TempDir dir;
    const struct {
        // The form number goes into the context and picks the layout; version is used for the file
        // name and messages.
        LONG form;
        const char* version;
        const char* expected;
    } cases[] = {
        {2, "1.0.0",
         "<wfs:WFS_TransactionResponse xmlns:ogc=\"http://www.opengis.net/ogc\" "
         "xmlns:wfs=\"http://www.opengis.net/wfs\" version=\"1.0.0\"><wfs:InsertResult>"
         "<ogc:FeatureId fid=\"F5__17\"/><ogc:FeatureId fid=\"F5__18\"/></wfs:InsertResult>"
         "<wfs:TransactionResult><wfs:Status><wfs:SUCCESS/></wfs:Status></wfs:TransactionResult>"
         "</wfs:WFS_TransactionResponse>"},
        {4, "2.0.0",
         "<wfs:TransactionResponse xmlns:fes=\"http://www.opengis.net/fes/2.0\" "
         "xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" version=\"2.0.0\">"
         "<wfs:TransactionSummary><wfs:totalInserted>2</wfs:totalInserted>"
         "<wfs:totalDeleted>1</wfs:totalDeleted></wfs:TransactionSummary><wfs:InsertResults>"
         "<wfs:Feature><fes:ResourceId rid=\"F5__17\"/></wfs:Feature><wfs:Feature>"
         "<fes:ResourceId rid=\"F5__18\"/></wfs:Feature></wfs:InsertResults>"
         "</wfs:TransactionResponse>"},
    };
    for (const auto& c : cases) {
        ComPtr<IPropertySet> context;
        ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
        // This property alone switches the form. The version attribute follows it, though
        // put_Version is never called here.
        context->SetProperty(BString(c_transactionResponseForm), Variant(c.form));
        // Set for both forms, but the 1.0.0 layout has no summary and drops them. In the 2.0.0
        // layout the updated total is missing because it was never set.
        response_->put_TotalInserted(2);
        response_->put_TotalDeleted(1);
        SetFeatures({{u"F5__17", nullptr}, {u"F5__18", nullptr}});
        std::string xml = Write(response_.Get(), nullptr, false, context.Get());
        // The whole text is compared, declarations included. Empty elements are closed as <x/> in
        // these forms, whereas the default form writes a start and an end tag.
        EXPECT_EQ(xml, c.expected) << c.version;
        std::string path = dir.Path() + "/" + c.version + ".xml";
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << xml;
        std::string output;
        if (FILE* pipe = popen((kValidator + " " + path + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            pclose(pipe);
        }
        EXPECT_EQ(output.rfind("valid ", 0), 0u) << c.version << ": " << output;
    }
    // An inserted feature without an id fails these forms too.
    ComPtr<IPropertySet> context;
    ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
    // LONG(4) gives the Variant the same type as the table's form field; a bare 4 would be an int.
    context->SetProperty(BString(c_transactionResponseForm), Variant(LONG(4)));
    // An empty id is tried here, with a valid form and the totals left from the loop, so the id is
    // the one thing that can fail.
    SetFeatures({{u"", nullptr}});
    HRESULT hr = S_OK;
    Write(response_.Get(), &hr, false, context.Get());
    EXPECT_EQ(hr, E_UNEXPECTED);
}

}  // namespace
