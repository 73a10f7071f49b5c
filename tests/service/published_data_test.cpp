// Published data: the tables and fields of map and geodata services in the name registry, their
// per-table properties, and the registry that services of one thread share.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/bstring.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"
#include "xml/xml_constants.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// This file is optional: the tests that need it skip themselves when it does not exist.
const std::string kNaturalEarth = TestPath("data/natural-earth.gpkg");

// The name registry belongs to a thread, so each test starts from an empty one by running here.
// The join keeps the locals that body captures by reference alive until it is done.
void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

// Collects the published names by walking the table enumeration, then sorts them so that tests can
// compare against a fixed list whatever order the registry hands out.
std::vector<std::string> ExposedNames(IWFSNameManager3* names) {
    std::vector<std::string> out;
    ComPtr<IEnumDataset> tables;
    EXPECT_EQ(names->GetTables(tables.Put()), S_OK);
    ComPtr<IUnknown> item;
    // The expectation above does not stop the function, so a null enumeration has to be caught
    // here. The walk ends at the first result other than S_OK or at a null item.
    while (tables && tables->Next(item.Put()) == S_OK && item) {
        BString name;
        names->GetExposedName(item.Get(), name.Put());
        out.push_back(name.Utf8());
    }
    // The order is by byte: a capital "S" comes before "empty_layer", and expected lists must be
    // written that way.
    std::sort(out.begin(), out.end());
    return out;
}

// Finds a table by its published name. A failed lookup is recorded and gives a null pointer back.
ComPtr<IUnknown> Table(IWFSNameManager3* names, const OLECHAR* exposed) {
    ComPtr<IUnknown> table;
    EXPECT_EQ(names->GetTable(BString(exposed), table.Put()), S_OK);
    return table;
}

// Gives an empty Variant when the table has no property set or the property is absent. Callers
// therefore check vt before they read a value, and VT_EMPTY itself is the expected answer for a
// property that does not apply.
Variant TableProperty(IWFSNameManager3* names, IUnknown* table, const OLECHAR* name) {
    ComPtr<IPropertySet> properties;
    Variant v;
    if (SUCCEEDED(names->GetTableProperties(table, properties.Put())))
        properties->GetProperty(name, &v);
    return v;
}

// An unknown field is not an error for the registry: the call succeeds with a null string. The
// "<null>" text keeps that apart from an empty name.
std::string ExposedField(IWFSNameManager3* names, IUnknown* table, const OLECHAR* field) {
    BString exposed;
    EXPECT_EQ(names->GetExposedFieldName(table, BString(field), exposed.Put()), S_OK);
    return exposed.IsNull() ? "<null>" : exposed.Utf8();
}

class PublishedDataTest : public ::testing::Test {
  protected:
    ServiceFixture fixture_;
};

TEST_F(PublishedDataTest, MapServicePublishesEveryTableWithItsFields) {
    OnFreshThread([&] {
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(ServiceOptions{}, &service), S_OK) << fixture_.LastError();
        IWFSNameManager3* names = ServiceFixture::AsOstrel(service.Get())->NameManager();
        // The first name is "Städte" in UTF-8. Its literal is split after \xA4 because the
        // following "d" is a hexadecimal digit and would otherwise be read as part of the escape.
        EXPECT_EQ(ExposedNames(names),
                  (std::vector<std::string>{"St\xC3\xA4"
                                            "dte",
                                            "empty_layer", "owners", "parcels", "places", "regions",
                                            "rivers", "roads", "stations", "utm_sites"}));

        // The table is published as "places"; the capitals check that the lookup ignores case.
        auto places = Table(names, u"PLACES");
        EXPECT_EQ(ExposedField(names, places.Get(), u"name"), "name");
        EXPECT_EQ(ExposedField(names, places.Get(), u"founded"), "founded");
        EXPECT_EQ(ExposedField(names, places.Get(), u"no_such_field"), "<null>");

        // Per-table facts the writers read back.
        Variant canUse = TableProperty(names, places.Get(), GMLUtils::c_tableprop_canUseIDs);
        // boolVal shares its storage with the other value members, so it means something only once
        // the type is known to be VT_BOOL.
        ASSERT_EQ(canUse.vt, VT_BOOL);
        // The id column and class id are required just for tables that can use ids, so their
        // checks depend on the flag.
        if (canUse.boolVal) {
            EXPECT_EQ(TableProperty(names, places.Get(), GMLUtils::c_tableprop_objIDIndex).vt,
                      VT_I4);
            EXPECT_EQ(TableProperty(names, places.Get(), GMLUtils::c_tableprop_objClassID).vt,
                      VT_I4);
        }
        EXPECT_EQ(TableProperty(names, places.Get(), u"areaIdx").vt, VT_I4);
        EXPECT_EQ(TableProperty(names, places.Get(), u"lenIdx").vt, VT_I4);
        Variant versioned = TableProperty(names, places.Get(), GMLUtils::c_tableprop_isVersioned);
        ASSERT_EQ(versioned.vt, VT_BOOL);
        EXPECT_EQ(versioned.boolVal, VARIANT_FALSE);

        // EPSG:4326 puts latitude first, so its coordinates must be swapped on output; EPSG:32633
        // is a UTM zone with easting first and needs no swap. The code is checked too, so that the
        // rule is tied to the right system.
        struct SwapCase {
            const OLECHAR* table;
            LONG epsg;
            VARIANT_BOOL swap;
        } const swaps[] = {{u"places", 4326, VARIANT_TRUE}, {u"utm_sites", 32633, VARIANT_FALSE}};
        for (const auto& c : swaps) {
            auto table = Table(names, c.table);
            Variant swap = TableProperty(names, table.Get(), c_gml_serialize_swapAxis);
            ASSERT_EQ(swap.vt, VT_BOOL);
            EXPECT_EQ(swap.boolVal, c.swap);
            ComPtr<ISpatialReference> sr;
            ASSERT_EQ(names->get_TableSpatialReference(table.Get(), sr.Put()), S_OK);
            // S_OK alone does not promise a spatial reference, as the owners table below shows, so
            // the pointer is checked before use.
            ASSERT_TRUE(sr);
            LONG code = 0;
            sr->get_FactoryCode(&code);
            EXPECT_EQ(code, c.epsg);
        }

        // A table without geometry has no spatial reference and no axis rule.
        auto owners = Table(names, u"owners");
        EXPECT_EQ(TableProperty(names, owners.Get(), c_gml_serialize_swapAxis).vt, VT_EMPTY);
        ComPtr<ISpatialReference> none;
        EXPECT_EQ(names->get_TableSpatialReference(owners.Get(), none.Put()), S_OK);
        EXPECT_FALSE(none);
        // names is a plain pointer that holds no reference, so nothing may use it past this point.
        service.Reset();
    });
}

TEST_F(PublishedDataTest, GeodataServicePublishesItsLayersUnderTheirNames) {
    OnFreshThread([&] {
        ServiceOptions options;
        options.kind = server_config::ServiceKind::GeoData;
        server_config::LayerConfig cities;
        cities.name = "Cities";
        cities.table = "places";
        // The alias and the layer names below hold characters that an XML name cannot have, to
        // show how the service cleans them. "note" is hidden to check visibility.
        cities.definitionQuery = "pop > 1000";
        cities.fieldAliases = {{"name", "City name"}};
        cities.hiddenFields = {"note"};
        server_config::LayerConfig roads;
        roads.name = "2020 Roads";
        roads.table = "roads";
        options.layers = {cities, roads};
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
        IWFSNameManager3* names = ServiceFixture::AsOstrel(service.Get())->NameManager();
        // The leading digit and the space each become an underscore, so "2020 Roads" turns into
        // "_020_Roads". The list also shows that a geodata service publishes the configured layers
        // and not the whole data source.
        EXPECT_EQ(ExposedNames(names), (std::vector<std::string>{"Cities", "_020_Roads"}));

        auto table = Table(names, u"cities");
        // The field is asked for by its own name; the answer is the alias "City name" with its
        // space replaced.
        EXPECT_EQ(ExposedField(names, table.Get(), u"name"), "City_name");
        BString field;
        // The reverse lookup takes the published field name followed directly by the published
        // table name: "City_name" and "Cities", again without regard to case. It leads back to the
        // column "name".
        EXPECT_EQ(names->GetFieldNameForExposed(BString(u"city_nameCITIES"), field.Put()), S_OK);
        EXPECT_EQ(field.Utf8(), "name");
        // Starts as true, so the false expected below must have been written by the call.
        VARIANT_BOOL visible = VARIANT_TRUE;
        EXPECT_EQ(names->get_FieldVisible(table.Get(), BString(u"note"), &visible), S_OK);
        EXPECT_EQ(visible, VARIANT_FALSE);
        BString query;
        // The query is looked up by the dataset name "places", not by the published name "Cities".
        EXPECT_EQ(names->GetDefinitionQuery(BString(u"places"), query.Put()), S_OK);
        EXPECT_EQ(query.Utf8(), "pop > 1000");
        // A geodata service over one workspace hands it back for transactions.
        service.Reset();
    });
}

TEST_F(PublishedDataTest, TheSameTableListedTwiceEndsConstruct) {
    OnFreshThread([&] {
        ServiceOptions options;
        options.kind = server_config::ServiceKind::GeoData;
        // The two names differ, so it is the shared table that stops the start. The message quotes
        // the layer listed first.
        server_config::LayerConfig a, b;
        a.name = "A";
        a.table = "places";
        b.name = "B";
        b.table = "places";
        options.layers = {a, b};
        ComPtr<IUnknown> service;
        EXPECT_EQ(fixture_.CreateService(options, &service), E_INVALIDARG);
        EXPECT_EQ(fixture_.LastError(),
                  "The map document has duplicate layer names or two layers refer to the same "
                  "feature class: A.");
    });
}

TEST_F(PublishedDataTest, TwoServicesOnOneThreadShareOneRegistry) {
    if (!std::filesystem::exists(kNaturalEarth)) GTEST_SKIP() << "no " << kNaturalEarth;
    OnFreshThread([&] {
        // The two services differ in UseQualifiedName as well as in data and kind; the registry is
        // shared all the same.
        ServiceOptions first;
        first.properties = {{"UseQualifiedName", "true"}};
        ServiceOptions second;
        second.kind = server_config::ServiceKind::GeoData;
        second.data = kNaturalEarth;
        // The first layer gets no name of its own, so it is published under its table name,
        // "countries".
        second.layers.resize(2);
        second.layers[0].table = "countries";
        second.layers[1].table = "lakes";
        second.layers[1].name = "places";  // a published name the first service has taken
        second.properties = {{"UseQualifiedName", "false"}};
        ComPtr<IUnknown> a, b;
        ASSERT_EQ(fixture_.CreateService(first, &a), S_OK) << fixture_.LastError();
        ASSERT_EQ(fixture_.CreateService(second, &b), S_OK) << fixture_.LastError();
        IWFSNameManager3* namesA = ServiceFixture::AsOstrel(a.Get())->NameManager();
        IWFSNameManager3* namesB = ServiceFixture::AsOstrel(b.Get())->NameManager();
        EXPECT_EQ(namesA, namesB);
        // Both services' tables; the second's "places" is renamed.
        std::vector<std::string> all = ExposedNames(namesA);
        // Ten tables come from the default map service and two from the geodata layers. Nothing is
        // lost to the clash, since the later "places" gets a suffix and the first keeps its name.
        EXPECT_EQ(all.size(), 10u + 2u);
        EXPECT_NE(std::find(all.begin(), all.end(), "places"), all.end());
        EXPECT_NE(std::find(all.begin(), all.end(), "places_1"), all.end());
        EXPECT_NE(std::find(all.begin(), all.end(), "countries"), all.end());
        BString lakes;
        // Asks by dataset to prove which table was renamed: "lakes" wanted the name "places" and
        // got "places_1".
        EXPECT_EQ(namesB->GetExposedNameForDataset(BString(u"lakes"), lakes.Put()), S_OK);
        EXPECT_EQ(lakes.Utf8(), "places_1");
        a.Reset();
        b.Reset();
    });
}

TEST_F(PublishedDataTest, TheSameDataTwiceOnOneThreadFailsWithAText) {
    // The registry keys fields by dataset name, so a second service over the same tables on the
    // same thread cannot register them; the host builds one service per thread.
    OnFreshThread([&] {
        ComPtr<IUnknown> a, b;
        ASSERT_EQ(fixture_.CreateService(ServiceOptions{}, &a), S_OK) << fixture_.LastError();
        EXPECT_EQ(fixture_.CreateService(ServiceOptions{}, &b), E_INVALIDARG);
        // Just a fixed part of the text is compared, and the whole text is printed if it is not
        // found.
        EXPECT_NE(fixture_.LastError().find("cannot be published"), std::string::npos)
            << fixture_.LastError();
        a.Reset();
        b.Reset();
    });
}

TEST_F(PublishedDataTest, NaturalEarthRegistersAllItsLayers) {
    if (!std::filesystem::exists(kNaturalEarth)) GTEST_SKIP() << "no " << kNaturalEarth;
    OnFreshThread([&] {
        ServiceOptions options;
        options.data = kNaturalEarth;
        options.name = "natural-earth";
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
        Ostrel* s = ServiceFixture::AsOstrel(service.Get());
        IWFSNameManager3* names = s->NameManager();
        EXPECT_EQ(ExposedNames(names),
                  (std::vector<std::string>{"airports", "countries", "country_codes", "lakes",
                                            "populated_places", "populated_places_50m", "ports",
                                            "ports_webmercator", "rivers", "rivers_50m",
                                            "states_provinces"}));
        EXPECT_EQ(s->ConfigurationName().View(), u"natural-earth");
        // Each pair holds a pointer to its literal, so both entries have one type although the
        // names differ in length. The two tables cover a swapped and an unswapped axis order.
        for (const auto& [table, swap] : {std::pair{u"countries", VARIANT_TRUE},
                                          std::pair{u"ports_webmercator", VARIANT_FALSE}}) {
            auto t = Table(names, table);
            Variant v = TableProperty(names, t.Get(), c_gml_serialize_swapAxis);
            ASSERT_EQ(v.vt, VT_BOOL);
            EXPECT_EQ(v.boolVal, swap);
        }
        // Together with the full list above, this shows that no layer was skipped for its spatial
        // reference.
        EXPECT_FALSE(fixture_.Logged(92000, "will not be exposed"));
        service.Reset();
    });
}

}  // namespace
