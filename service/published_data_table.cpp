// Per-table facts of a published table: whether it can be published, its object-class identity,
// the per-table properties the GML writers read back and its output spatial reference.
#include <mutex>
#include <set>
#include <string>

#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/gdb_types.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"
#include "module/messages.h"
#include "service/ostrel.h"
#include "xml/xml_constants.h"

namespace {

// Decides whether an opened table can be published and records what later stages need to know
// about it in the registry's property set for that table. CheckExposable comes first, on a table
// not yet registered, and LogSkippedTable reports a refusal. SetTableProperties runs after the
// registration, opens the table again through its name object, and takes the identity facts from
// GetObjectClassInfo. The state shared between services is the set of messages already logged,
// which a mutex guards.
constexpr const OLECHAR* kTag = u"Ostrel.Construct";

// The first field of a type and its index; -1 when there is none.
LONG FindFieldOfType(IUnknown* table, LONG type, ComPtr<IField>* found) {
    ComPtr<IClass> tableClass;
    ComPtr<IFields> fields;
    if (FAILED(tableClass.QueryFrom(table))) return -1;
    tableClass->get_Fields(fields.Put());
    LONG count = 0;
    if (fields) fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        LONG t = -1;
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        field->get_Type(&t);
        if (t == type) {
            // A caller that wants just the index passes null for found.
            if (found) *found = field;
            return i;
        }
    }
    return -1;
}

// Gives an empty name for a table that is no dataset, so it can be used directly in messages.
BString DatasetNameOfTable(IUnknown* table) {
    BString name;
    ComPtr<IDataset> dataset;
    if (SUCCEEDED(dataset.QueryFrom(table))) dataset->get_Name(name.Put());
    return name;
}

}  // namespace

void Ostrel::LogSkippedTable(IUnknown* table, unsigned messageId, const OLECHAR* name) {
    // Every worker constructs its own service over the same data: the table left out is named
    // once in the process, when the first one starts.
    static std::mutex mutex;
    // Lives as long as the process and gains one entry for each distinct message, workspace path
    // and name.
    static std::set<std::u16string> said;
    // Message 12048 for "roads" in /data/a gives the key "12048|/data/a|roads". The path keeps
    // tables of the same name in two workspaces apart, and the number lets one table be reported
    // for two different reasons.
    std::u16string key;
    AppendUtf8ToUtf16(std::to_string(messageId), key);
    key += u'|';
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    BString path;
    if (SUCCEEDED(dataset.QueryFrom(table)) && SUCCEEDED(dataset->get_Workspace(workspace.Put())) &&
        workspace)
        workspace->get_PathName(path.Put());
    key += path.View();
    key += u'|';
    if (name) key += name;
    {
        // The lock covers just the insertion; the key is built before it and the log is written
        // after it. An insertion that finds the key present means the message was logged already.
        std::lock_guard lock(mutex);
        if (!said.insert(std::move(key)).second) return;
    }
    LogWarning(kTag, 92000, messageId, name);
}

// The answer is in *skip and *messageId, where the number names the log message; the return value
// is S_OK in both cases.
HRESULT Ostrel::CheckExposable(bool checkRegistration, IUnknown* table, bool* skip,
                               unsigned* messageId) {
    *skip = false;
    *messageId = 0;
    ComPtr<IDataset> dataset;
    LONG type = 0;
    if (SUCCEEDED(dataset.QueryFrom(table))) dataset->get_Type(&type);
    if (type != datasetTypeFeatureClass && type != datasetTypeTable) {
        *skip = true;
        *messageId = 12049;
        return S_OK;
    }
    // The platform's workspaces keep no list of registered datasets: every dataset they hold
    // counts as registered, so the registration check has nothing to ask.
    (void)checkRegistration;
    ComPtr<IGeoDataset> geoDataset;
    // Just datasets that offer IGeoDataset need a reference system; a plain table passes without
    // one.
    if (SUCCEEDED(geoDataset.QueryFrom(table))) {
        ComPtr<ISpatialReference> sr;
        geoDataset->get_SpatialReference(sr.Put());
        ComPtr<IUnknownCoordinateSystem> unknown;
        // A missing and an unknown reference system are treated alike. Sorting them out here
        // matters: SetTableProperties returns an error for a feature class without one, which
        // would end the whole load instead of leaving out one table.
        if (!sr || SUCCEEDED(unknown.QueryFrom(sr.Get()))) {
            *skip = true;
            *messageId = 12048;
        }
    }
    return S_OK;
}

HRESULT Ostrel::GetObjectClassInfo(IUnknown* table, bool* canUseIDs, LONG* objectClassId,
                                   LONG* objectIdIndex) {
    *canUseIDs = false;
    *objectClassId = -1;
    *objectIdIndex = -1;
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    if (SUCCEEDED(dataset.QueryFrom(table))) dataset->get_Workspace(workspace.Put());
    // The preset makes a table without a workspace count as a file table, which may go without an
    // object class.
    LONG code = workspaceTypeFileSystem;
    if (workspace) workspace->get_Type(&code);
    ComPtr<IObjectClass> objectClass;
    // Files (shapefiles, GeoJSON, CSV) number their features too; without ids their features
    // could not be named by GetFeatureById, locks or Transactions. Only a file table that is no
    // object class goes without.
    if (code == workspaceTypeFileSystem && FAILED(objectClass.QueryFrom(table))) return S_OK;
    // For a file table the query above has already filled objectClass, so this one runs for the
    // other workspaces. There a table that is no object class is an error that ends the load.
    if (!objectClass && FAILED(objectClass.QueryFrom(table))) {
        BString text = LoadFormattedMessage(12044, DatasetNameOfTable(table).Get());
        return ReportError(E_INVALIDARG, 0, text.Get(), IidOf<IObjectConstruct>());
    }
    // The class id is read whether or not there is an object id field; canUseIDs depends on the
    // index alone. A field at index 0 gives true, -1 gives false.
    objectClass->get_ObjectClassID(objectClassId);
    *objectIdIndex = FindFieldOfType(table, fieldTypeOID, nullptr);
    *canUseIDs = *objectIdIndex >= 0;
    return S_OK;
}

// Needs a name object that is already registered, since the property set and the reference system
// are stored under it.
HRESULT Ostrel::SetTableProperties(IUnknown* nameObject) {
    ComPtr<IName> opener;
    HRESULT hr = opener.QueryFrom(nameObject);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> table;
    hr = opener->Open(table.Put());
    if (FAILED(hr)) return hr;
    if (!table) return E_UNEXPECTED;

    bool canUseIDs = false;
    LONG objectClassId = -1;
    LONG objectIdIndex = -1;
    hr = GetObjectClassInfo(table.Get(), &canUseIDs, &objectClassId, &objectIdIndex);
    if (FAILED(hr)) return hr;

    ComPtr<IPropertySet> properties;
    // The set is filled in place and not handed back afterwards, so the writes below count on it
    // being the registry's own.
    hr = m_nameManager->GetTableProperties(nameObject, properties.Put());
    if (FAILED(hr)) return hr;
    properties->SetProperty(GMLUtils::c_tableprop_canUseIDs, Variant(canUseIDs));
    // Both values are written just for tables with usable ids, so a reader has to test canUseIDs
    // before asking for them.
    if (canUseIDs) {
        properties->SetProperty(GMLUtils::c_tableprop_objClassID, Variant(objectClassId));
        properties->SetProperty(GMLUtils::c_tableprop_objIDIndex, Variant(objectIdIndex));
    }

    // Stays -1 when the table has no such field or no IClassFieldIndexes; both indexes are written
    // either way.
    LONG areaIndex = -1;
    LONG lengthIndex = -1;
    ComPtr<IClassFieldIndexes> indexes;
    if (SUCCEEDED(indexes.QueryFrom(table.Get()))) {
        indexes->get_AreaFieldIndex(&areaIndex);
        indexes->get_LengthFieldIndex(&lengthIndex);
    }
    properties->SetProperty(u"areaIdx", Variant(areaIndex));
    properties->SetProperty(u"lenIdx", Variant(lengthIndex));

    ComPtr<IField> raster;
    const LONG rasterIndex = FindFieldOfType(table.Get(), fieldTypeRaster, &raster);
    if (raster) {
        VARIANT_BOOL nullable = VARIANT_FALSE;
        raster->get_IsNullable(&nullable);
        // A raster field that must have a value takes the table out of the SF profile with a
        // warning; one that may be null just has its index recorded.
        if (nullable == VARIANT_FALSE) {
            BString name;
            ComPtr<IDatasetName> datasetName;
            if (SUCCEEDED(datasetName.QueryFrom(nameObject))) datasetName->get_Name(name.Put());
            LogWarning(kTag, 92000, 12050, name.Get());
            properties->SetProperty(GMLUtils::c_tableprop_excludeFromSF, Variant(true));
        } else {
            properties->SetProperty(GMLUtils::c_tableprop_rasterFieldIndex, Variant(rasterIndex));
        }
    }

    VARIANT_BOOL versioned = VARIANT_FALSE;
    ComPtr<IVersionedObject> versionedObject;
    if (SUCCEEDED(versionedObject.QueryFrom(table.Get())))
        versionedObject->get_IsRegisteredAsVersioned(&versioned);
    properties->SetProperty(GMLUtils::c_tableprop_isVersioned, Variant(versioned != VARIANT_FALSE));

    ComPtr<IFeatureClass> featureClass;
    ComPtr<IGeoDataset> geoDataset;
    // What follows concerns geometry, so a table without it is complete at this point.
    if (FAILED(featureClass.QueryFrom(table.Get())) || FAILED(geoDataset.QueryFrom(table.Get())))
        return S_OK;
    LONG featureType = featureTypeSimple;
    featureClass->get_FeatureType(&featureType);
    // Annotation and dimension classes are flagged but not dropped: they go on to get their
    // reference system like the others.
    if (featureType == featureTypeAnnotation || featureType == featureTypeDimension) {
        LogWarning(kTag, 92000, 12047, DatasetNameOfTable(table.Get()).Get());
        properties->SetProperty(GMLUtils::c_tableprop_excludeFromSF, Variant(true));
    }

    ComPtr<ISpatialReference> sr;
    hr = geoDataset->get_SpatialReference(sr.Put());
    if (FAILED(hr)) return hr;
    if (!sr) return E_UNEXPECTED;
    BString srsName;
    VARIANT_BOOL substituted = VARIANT_FALSE;
    hr = GMLUtils::MapSRToSRSName(sr.Get(), gmlSrsFormatUrn, srsName.Put(), &substituted);
    if (FAILED(hr)) return hr;
    // When the mapping had to put another system in place of the table's own, the name is mapped
    // back, so that the stored reference system is the one the name stands for.
    if (substituted != VARIANT_FALSE) {
        ComPtr<ISpatialReference> replacement;
        hr = GMLUtils::MapSRSNameToSR(srsName.Get(), replacement.Put());
        if (FAILED(hr)) return hr;
        if (!replacement) return E_UNEXPECTED;
        sr = std::move(replacement);
    }
    // Read after the possible replacement, so the axis order belongs to the system that is written
    // out and not to the one the data is stored in. It stays 0 if no code is given.
    LONG epsg = 0;
    sr->get_FactoryCode(&epsg);
    hr = m_nameManager->put_TableSpatialReference(nameObject, sr.Get());
    if (FAILED(hr)) return hr;
    properties->SetProperty(c_gml_serialize_swapAxis, Variant(XmlUtils::GmlSwapAxis(epsg)));
    return S_OK;
}
