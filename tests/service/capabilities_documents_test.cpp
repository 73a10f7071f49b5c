// The classic capabilities documents: schema validity of every version and service kind, the
// bounding boxes, the reference systems, and reading them back with the client's reader.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/wfs_get_capabilities_resp_interface.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "service/capabilities_writers.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"
#include "xml/xml.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Writes the 1.0.0, 1.1.0 and 2.0.0 capabilities documents in process and checks them by schema
// validation, by text search and by parsing them back. WithService makes a service with an end
// point on a thread of its own, and Write runs a Writer against it into an in-memory stream. With
// turns an options-taking writer into a Writer whose options a test can alter first. ReadBack
// gives plain TypeInfo records by type name. Checks that need the validator or the Natural Earth
// file are skipped when it is absent.
const std::string kNaturalEarth = TestPath("data/natural-earth.gpkg");
const std::string kValidator = TestPath("tools/validate-xml");

// Joins before returning, so body may capture the caller's locals by reference. A failed ASSERT
// inside body leaves only body, and DllCanUnloadNow still runs on the same thread afterwards. An
// exception must not escape, as it would end the process.
void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

using Writer = std::function<HRESULT(Ostrel&, IStream*)>;

// The document a writer produces, as UTF-8.
std::string Write(Ostrel& service, const Writer& writer, HRESULT* result = nullptr) {
    ComPtr<IXMLStringStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    HRESULT hr = writer(service, stream.Get());
    // When result is given, the caller gets the HRESULT and judges it; otherwise anything but S_OK
    // fails the test here.
    if (result)
        *result = hr;
    else
        EXPECT_EQ(hr, S_OK);
    const BYTE* data = nullptr;
    ULONG size = 0;
    stream->GetContent(&data, &size);
    return std::string(reinterpret_cast<const char*>(data), size);
}

// "valid ..." or the validator's complaint.
std::string Validate(const std::string& document, const std::string& folder) {
    std::string path = folder + "/capabilities.xml";
    // The unnamed stream is destroyed at the end of this statement, so the file is written out and
    // closed before the validator opens it. Each call overwrites the file of the one before.
    std::ofstream(path, std::ios::binary) << document;
    // Error output is joined to standard output, so that the complaint ends up in the returned
    // text.
    std::string command = kValidator + " " + path + " 2>&1";
    std::string output;
    // If the command cannot be started the result stays empty, which the callers count as not
    // valid because it lacks the "valid " prefix.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Plain copies of what the reader reports, so they outlast its objects. box holds minimum x,
// minimum y, maximum x and maximum y, and means something only when hasBox is true.
struct TypeInfo {
    std::u16string defaultSrs;
    std::vector<std::u16string> otherSrs;
    bool noSrs = false;
    bool hasBox = false;
    double box[4] = {};
    std::vector<std::u16string> operations;
};

// A null list counts as empty, since n then stays 0. Each string is copied out because s lasts for
// one round only.
std::vector<std::u16string> Items(IStringList* list) {
    std::vector<std::u16string> items;
    LONG n = 0;
    if (list) list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        BString s;
        list->get_Item(i, s.Put());
        items.emplace_back(s.View());
    }
    return items;
}

// The document read back by the client's capabilities reader, by type name.
std::map<std::u16string, TypeInfo> ReadBack(const std::string& document,
                                            LONG* maxFeatures = nullptr) {
    std::map<std::u16string, TypeInfo> types;
    ComPtr<IXMLTextStream> text;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, text), S_OK);
    // The text stream takes UTF-16, while the document was written as UTF-8.
    BString utf16 = BString::FromUtf8(document);
    text->SetText(utf16.Get());
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    EXPECT_EQ(reader->Load(text.Get()), S_OK);
    ComPtr<IWFSGetCapabilitiesResp> resp;
    EXPECT_EQ(KwCreateInstance(CLSID_WFSGetCapabilitiesResp, resp), S_OK);
    ComPtr<IXMLObjectElement> element;
    resp.As(element);
    EXPECT_EQ(element->Deserialize(reader.Get(), nullptr, nullptr), S_OK);
    // Filled only on request. The value is -1 when the document gives no default, as the
    // transaction test shows.
    if (maxFeatures) resp->get_DefaultMaxFeatures(maxFeatures);
    ComPtr<IEnumWFSFeatureTypeDescriptions> e;
    resp->get_FeatureTypes(e.Put());
    ComPtr<IWFSFeatureTypeDescription> t;
    // A null enumerator gives an empty map, and anything but S_OK ends the loop.
    while (e && e->Next(t.Put()) == S_OK) {
        BString name, srs;
        t->get_Name(name.Put());
        t->get_DefaultSRS(srs.Put());
        TypeInfo info;
        info.defaultSrs = srs.View();
        ComPtr<IStringList> list;
        t->get_OtherSRS(list.Put());
        info.otherSrs = Items(list.Get());
        t->get_Operations(list.Put());
        info.operations = Items(list.Get());
        VARIANT_BOOL noSrs = VARIANT_FALSE;
        t->get_NoSRS(&noSrs);
        info.noSrs = noSrs != VARIANT_FALSE;
        ComPtr<IEnvelope> box;
        t->get_BoundingBox(box.Put());
        // A null envelope means that the type has no bounding box; hasBox then stays false and the
        // coordinates stay zero.
        if (box) {
            info.hasBox = true;
            box->QueryCoords(&info.box[0], &info.box[1], &info.box[2], &info.box[3]);
        }
        // A repeated name replaces the earlier entry, so the size of the map counts distinct type
        // names.
        types[std::u16string(name.View())] = info;
    }
    return types;
}

class CapabilitiesDocuments : public ::testing::Test {
  protected:
    // Runs body with a constructed service on a fresh thread (a registry of its own).
    void WithService(const ServiceOptions& options, const std::function<void(Ostrel&)>& body) {
        OnFreshThread([&] {
            ComPtr<IUnknown> service;
            // Returns from the lambda alone, so body never sees a service that failed to start.
            ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
            // The raw pointer is good only as long as service holds the object, that is, until
            // this lambda ends. body must not keep it.
            Ostrel* ostrel = ServiceFixture::AsOstrel(service.Get());
            BString key(u"EndPoint"), value(u"http://127.0.0.1:8080/wfs");
            // The documents build their request URLs from this property, so it has to be set
            // before any writer runs.
            ostrel->SetProperty(key.Get(), value.Get());
            body(*ostrel);
        });
    }
    static bool HaveValidator() { return std::filesystem::exists(kValidator); }

    ServiceFixture fixture_;
};

Writer With(HRESULT (*writer)(Ostrel&, const CapabilitiesOptions&, IStream*),
            const std::function<void(CapabilitiesOptions&)>& change) {
    // Captures copies, because the returned function outlives this call. The options are taken
    // anew from the service each time, so the changes made for one document do not carry over to
    // the next.
    return [writer, change](Ostrel& service, IStream* stream) {
        CapabilitiesOptions options = CapabilitiesOptions::Of(service);
        change(options);
        return writer(service, options, stream);
    };
}

TEST_F(CapabilitiesDocuments, EveryDocumentValidates) {
    if (!HaveValidator()) GTEST_SKIP() << "no validator at " << kValidator;
    // Takes whether locks are wanted and returns the matching change to the options. The option
    // itself is the reverse, transactionsWithoutLocks, hence the negation.
    auto transactions = [](bool locks) {
        return [locks](CapabilitiesOptions& o) {
            o.enableTransactions = true;
            o.transactionsWithoutLocks = !locks;
            o.hasVersionedWorkspace = true;
            o.enableDefMaxFeatures = true;
            o.defMaxFeaturesValue = 250;
        };
    };
    // The 1.1.0 and 2.0.0 writers are overloaded, with and without options, so their bare names
    // cannot become a Writer. A lambda picks the two-argument form, and With picks the one that
    // takes options.
    const struct {
        const char* name;
        Writer writer;
    } writers[] = {
        {"1.0.0", WriteCapabilities100},
        {"1.1.0", [](Ostrel& s, IStream* st) { return WriteCapabilities110(s, st); }},
        {"1.1.0 transactions", With(WriteCapabilities110, transactions(true))},
        {"1.1.0 transactions without locks", With(WriteCapabilities110, transactions(false))},
        {"2.0.0", [](Ostrel& s, IStream* st) { return WriteCapabilities200(s, st); }},
        {"2.0.0 transactions", With(WriteCapabilities200, transactions(true))},
        {"2.0.0 transactions without locks", With(WriteCapabilities200, transactions(false))},
    };
    for (auto kind : {server_config::ServiceKind::Map, server_config::ServiceKind::GeoData}) {
        ServiceOptions options;
        options.kind = kind;
        // The ampersand and angle brackets make the document malformed unless the title is
        // escaped.
        options.properties = {{"Title", "Sample & <friends>"},
                              {"ProviderSite", "http://p/"},
                              {"OnlineResource", "http://o/"},
                              {"Role", "author"},
                              {"County", "Iceland"}};
        WithService(options, [&](Ostrel& service) {
            // Seven forms for each of the two service kinds, so fourteen documents in all.
            for (const auto& w : writers) {
                std::string document = Write(service, w.writer);
                // rfind with position 0 looks only at the start of the text: it gives 0 for "valid
                // ..." and npos for "invalid ...", although that contains "valid " further on. The
                // streamed calls run the validator again, but only after a failure.
                EXPECT_EQ(Validate(document, fixture_.TempPath()).rfind("valid ", 0), 0u)
                    << w.name << (kind == server_config::ServiceKind::Map ? " map" : " geodata")
                    << ": " << Validate(document, fixture_.TempPath()) << document;
            }
        });
    }
}

TEST_F(CapabilitiesDocuments, NaturalEarthBoxesAreInWgs84) {
    if (!std::filesystem::exists(kNaturalEarth)) GTEST_SKIP() << "no " << kNaturalEarth;
    ServiceOptions options;
    options.data = kNaturalEarth;
    WithService(options, [&](Ostrel& service) {
        // The same box values are expected of all three versions, although each writes them in its
        // own markup.
        const struct {
            Writer writer;
        } writers[] = {
            {WriteCapabilities100},
            {[](Ostrel& s, IStream* st) { return WriteCapabilities110(s, st); }},
            {[](Ostrel& s, IStream* st) { return WriteCapabilities200(s, st); }},
        };
        for (const auto& w : writers) {
            std::string document = Write(service, w.writer);
            if (HaveValidator()) {
                EXPECT_EQ(Validate(document, fixture_.TempPath()).rfind("valid ", 0), 0u)
                    << Validate(document, fixture_.TempPath());
            }
            auto types = ReadBack(document);
            // Counted before the lookups below, because operator[] adds an empty entry for a name
            // that is missing.
            EXPECT_EQ(types.size(), 11u);
            const TypeInfo& countries = types[u"vorn:countries"];
            // Fatal, since without a box the comparisons below would only report zeros.
            ASSERT_TRUE(countries.hasBox) << document;
            EXPECT_NEAR(countries.box[0], -180, 0.01);
            EXPECT_NEAR(countries.box[1], -90, 0.01);
            EXPECT_NEAR(countries.box[2], 180, 0.01);
            EXPECT_NEAR(countries.box[3], 83.65, 0.01);
            // Stored in Web Mercator metres: 171.758 degrees west is about 19.1 million metres
            // there, so unconverted coordinates would miss these bounds by far.
            const TypeInfo& mercator = types[u"vorn:ports_webmercator"];
            ASSERT_TRUE(mercator.hasBox);
            // Projected to degrees, like its WGS 84 twin, not copied.
            EXPECT_NEAR(mercator.box[0], -171.758, 0.01);
            EXPECT_NEAR(mercator.box[1], -54.809, 0.01);
            EXPECT_NEAR(mercator.box[2], 179.309, 0.01);
            EXPECT_NEAR(mercator.box[3], 78.226, 0.01);
        }
    });
}

TEST_F(CapabilitiesDocuments, ReferenceSystemsPerVersion) {
    WithService(ServiceOptions{}, [&](Ostrel& service) {
        auto v100 = ReadBack(Write(service, WriteCapabilities100));
        // Version 1.0.0 names reference systems in the short EPSG form; the later versions checked
        // below use the URN form.
        EXPECT_EQ(v100[u"vorn:places"].defaultSrs, u"EPSG:4326");
        EXPECT_EQ(v100[u"vorn:utm_sites"].defaultSrs, u"EPSG:32633");
        // A type without geometry bounds still gets a default system in 1.0.0. In the later
        // versions the same type is marked as having none.
        EXPECT_EQ(v100[u"vorn:owners"].defaultSrs, u"EPSG:4326");
        EXPECT_FALSE(v100[u"vorn:owners"].hasBox);
        // In degrees, not in the type's own UTM metres: zone 33 lies around 15 degrees east.
        const TypeInfo& utm = v100[u"vorn:utm_sites"];
        ASSERT_TRUE(utm.hasBox);
        // Zone 33 spans 12 to 18 degrees, so these limits leave three degrees on either side.
        // Eastings in metres run to hundreds of thousands and would fail the upper one.
        EXPECT_GT(utm.box[0], 9);
        EXPECT_LT(utm.box[2], 21);

        // The casts select the overload without options; a bare name would be ambiguous here.
        for (auto* writer : {static_cast<HRESULT (*)(Ostrel&, IStream*)>(WriteCapabilities110),
                             static_cast<HRESULT (*)(Ostrel&, IStream*)>(WriteCapabilities200)}) {
            auto types = ReadBack(Write(service, writer));
            EXPECT_EQ(types[u"vorn:places"].defaultSrs, u"urn:ogc:def:crs:EPSG::4326");
            // WGS 84 is offered as the other system only where it is not already the default:
            // places lists none, utm_sites lists it.
            EXPECT_TRUE(types[u"vorn:places"].otherSrs.empty());
            EXPECT_EQ(types[u"vorn:utm_sites"].defaultSrs, u"urn:ogc:def:crs:EPSG::32633");
            EXPECT_EQ(types[u"vorn:utm_sites"].otherSrs,
                      std::vector<std::u16string>{u"urn:ogc:def:crs:EPSG::4326"});
            EXPECT_TRUE(types[u"vorn:owners"].noSrs);
            // UTM zone 33 lies around 15 degrees east.
            const TypeInfo& sites = types[u"vorn:utm_sites"];
            ASSERT_TRUE(sites.hasBox);
            EXPECT_GT(sites.box[0], 12);
            EXPECT_LT(sites.box[2], 18);
            // The allowed ranges for x (12 to 18) and y (40 to 50) do not overlap, so a box with
            // its axes swapped fails as well.
            EXPECT_GT(sites.box[1], 40);
            EXPECT_LT(sites.box[3], 50);
            EXPECT_FALSE(types[u"vorn:empty_layer"].hasBox);
            EXPECT_FALSE(types[u"vorn:owners"].hasBox);
        }
    });
}

TEST_F(CapabilitiesDocuments, TransactionSettingsShapeTheDocuments) {
    WithService(ServiceOptions{}, [&](Ostrel& service) {
        auto set = [](bool transactions, bool locks, bool maxFeatures) {
            // Captures by value, because the returned function is called after set has returned.
            return [=](CapabilitiesOptions& o) {
                o.enableTransactions = transactions;
                o.transactionsWithoutLocks = !locks;
                o.hasVersionedWorkspace = transactions;
                o.enableDefMaxFeatures = maxFeatures;
                // Set in every case, also when the limit is switched off, so the first document
                // shows that the number alone has no effect.
                o.defMaxFeaturesValue = 500;
            };
        };
        std::string off = Write(service, With(WriteCapabilities110, set(false, false, false)));
        EXPECT_EQ(off.find("name=\"Transaction\""), std::string::npos);
        EXPECT_EQ(off.find("GetFeatureWithLock"), std::string::npos);
        // Starts at a value other than the expected -1, so the check below proves that the reader
        // wrote it.
        LONG maxFeatures = 0;
        EXPECT_TRUE(ReadBack(off, &maxFeatures)[u"vorn:places"].operations.empty());
        EXPECT_EQ(maxFeatures, -1);

        std::string noLocks = Write(service, With(WriteCapabilities110, set(true, false, true)));
        EXPECT_NE(noLocks.find("name=\"Transaction\""), std::string::npos);
        EXPECT_EQ(noLocks.find("GetFeatureWithLock"), std::string::npos);
        // Compared in order. With locks on, further down, Lock appears between Update and Query
        // and the rest stays the same.
        EXPECT_EQ(ReadBack(noLocks, &maxFeatures)[u"vorn:places"].operations,
                  (std::vector<std::u16string>{u"Insert", u"Delete", u"Update", u"Query"}));
        EXPECT_EQ(maxFeatures, 500);

        std::string locks = Write(service, With(WriteCapabilities110, set(true, true, false)));
        EXPECT_NE(locks.find("GetFeatureWithLock"), std::string::npos);
        EXPECT_EQ(
            ReadBack(locks)[u"vorn:places"].operations,
            (std::vector<std::u16string>{u"Insert", u"Delete", u"Update", u"Lock", u"Query"}));

        std::string v200 = Write(service, With(WriteCapabilities200, set(true, true, true)));
        // The search text runs from the constraint's name to its default value, so a TRUE
        // belonging to another constraint does not count.
        EXPECT_NE(v200.find("name=\"ImplementsTransactionalWFS\"><ows:NoValues></ows:NoValues>"
                            "<ows:DefaultValue>TRUE"),
                  std::string::npos)
            << v200;
        EXPECT_EQ(ReadBack(v200, &maxFeatures).size(), 10u);
        EXPECT_EQ(maxFeatures, 500);
        std::string v200off = Write(service, With(WriteCapabilities200, set(false, false, false)));
        EXPECT_NE(v200off.find("name=\"ImplementsTransactionalWFS\"><ows:NoValues></ows:NoValues>"
                               "<ows:DefaultValue>FALSE"),
                  std::string::npos);
    });
}

TEST_F(CapabilitiesDocuments, EmptyConfigurationStillGivesTheWholeMetadata) {
    ServiceOptions options;
    // The slash tests the fallback title: with no Title configured the service name is used, and
    // it appears as folder_service.
    options.name = "folder/service";
    WithService(options, [&](Ostrel& service) {
        std::string doc =
            Write(service, [](Ostrel& s, IStream* st) { return WriteCapabilities110(s, st); });
        EXPECT_NE(doc.find("<ows:Title>folder_service</ows:Title>"), std::string::npos) << doc;
        // An unset country is still written, as an empty element, whereas an unset provider site
        // or role is left out altogether.
        EXPECT_NE(doc.find("<ows:Country></ows:Country>"), std::string::npos);
        EXPECT_EQ(doc.find("ProviderSite"), std::string::npos);
        EXPECT_EQ(doc.find("ows:Role"), std::string::npos);
        EXPECT_NE(doc.find("latitude,longitude"), std::string::npos);
        // The end point set in WithService has no question mark of its own, so the one added for
        // Get is the only one.
        EXPECT_NE(doc.find("href=\"http://127.0.0.1:8080/wfs?\""), std::string::npos);
    });
}

}  // namespace
