/*
 * Walks the service's tables, collects the name, extent and spatial references of each one that is
 * not excluded, and passes them to a visitor. The first failing HRESULT, from a lookup or from the
 * visitor itself, ends the walk and is returned. The other two functions help a visitor to express
 * an extent in WGS 84: one makes the spatial reference, the other projects to it and reads the
 * coordinates.
 */
#include "service/capabilities_tables.h"

#include <cmath>

#include "com/factory.h"
#include "core/clone.h"
#include "core/property_set.h"
#include "core/table_enumeration.h"
#include "core/variant.h"
#include "gdb/name.h"
#include "gdb/table.h"
#include "geometry/clsids.h"
#include "gml/gml_utils.h"
#include "service/ostrel.h"

HRESULT ForEachCapabilitiesTable(Ostrel& service, bool traceEachTable,
                                 const std::function<HRESULT(const CapabilitiesTable&)>& visit) {
    IWFSNameManager3* names = service.NameManager();
    if (!names) return E_UNEXPECTED;
    ComPtr<IEnumDataset> tables;
    HRESULT hr = names->GetTables(tables.Put());
    if (FAILED(hr)) return hr;
    // Success without an enumeration counts as having no tables.
    if (!tables) return S_OK;
    tables->Reset();
    ComPtr<IUnknown> item;
    while (tables->Next(item.Put()) == S_OK && item) {
        ComPtr<ITableName> key;
        if (FAILED(item.As(key))) return E_UNEXPECTED;
        if (traceEachTable)
            service.Logger().LogMessage(100, u"Ostrel.GetData", 92006, u"getcap_point_1111");

        ComPtr<IPropertySet> properties;
        hr = names->GetTableProperties(item.Get(), properties.Put());
        if (FAILED(hr)) return hr;
        Variant excluded;
        if (properties)
            properties->GetProperty(GMLUtils::c_tableprop_excludeFromSF, excluded.Put());
        // Only a Boolean true excludes a table; a missing property or a value of another type
        // keeps it. The test comes before Open, so excluded tables are never opened.
        if (excluded.vt == VT_BOOL && excluded.boolVal != VARIANT_FALSE) continue;

        // Created anew in each round, so nothing from the previous table carries over.
        CapabilitiesTable table;
        table.nameObject = item.Get();
        hr = names->GetExposedName(item.Get(), table.exposedName.Put());
        if (FAILED(hr)) return hr;

        ComPtr<IName> name;
        if (FAILED(item.As(name))) return E_UNEXPECTED;
        ComPtr<IUnknown> opened;
        hr = name->Open(opened.Put());
        if (FAILED(hr)) return hr;
        ComPtr<IGeoDataset> geo;
        // A table that is not a geodataset is still visited, just without extent and spatial
        // references.
        if (opened && SUCCEEDED(opened.As(geo))) {
            table.isGeoDataset = true;
            geo->get_SpatialReference(table.ownSR.Put());
            geo->get_Extent(table.extent.Put());
            hr = names->get_TableSpatialReference(item.Get(), table.publishedSR.Put());
            if (FAILED(hr)) return hr;
        }
        hr = visit(table);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// 4326 is the EPSG code of WGS 84. The result is null if the factory cannot be created.
ComPtr<ISpatialReference> MakeWgs84() {
    ComPtr<ISpatialReferenceFactory> factory;
    ComPtr<ISpatialReference> wgs84;
    if (SUCCEEDED(KwCreateInstance(CLSID_SpatialReferenceFactory, factory)))
        factory->CreateSpatialReference(4326, wgs84.Put());
    return wgs84;
}

// Use box only when the result is true, because it may already be overwritten when the last check
// fails. A null target means that the coordinates are read without projecting.
bool ExtentIn(IEnvelope* extent, ISpatialReference* target, double box[4]) {
    if (!extent) return false;
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (FAILED(extent->get_IsEmpty(&empty)) || empty) return false;
    ComPtr<IEnvelope> coordinates(extent);
    if (target) {
        ComPtr<IClone> source;
        ComPtr<IClone> copy;
        // Project changes the envelope in place, so it is applied to a clone and the caller's
        // extent keeps its own coordinates.
        if (FAILED(coordinates.As(source)) || FAILED(source->Clone(copy.Put())) ||
            FAILED(copy.As(coordinates)) || FAILED(coordinates->Project(target)))
            return false;
    }
    if (FAILED(coordinates->QueryCoords(&box[0], &box[1], &box[2], &box[3]))) return false;
    // A projection can yield infinite or NaN coordinates, and a single one of them rejects the
    // whole box.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(box[i])) return false;
    return true;
}
