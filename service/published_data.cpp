// Published data set-up: the output folders, and the tables of a map service (every dataset of
// its workspace) or of a geodata service (the tables its name maps list), registered in the name
// registry under their XML names.
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/variant.h"
#include "gdb/gdb_types.h"
#include "module/messages.h"
#include "service/ostrel.h"

namespace {

// LoadServiceData reads the output folders, then branches on the server object: a map service has
// its workspace enumerated with its containers, a geodata service has its name maps walked name by
// name. Both branches open a table, ask CheckExposable, add the table to m_nameManager, call
// SetTableProperties and then add the fields, so the registry entry exists before anything is
// attached to it. The workspace found travels back through an out parameter. The custom
// capabilities check comes last because it looks tables up in the filled registry. A table that
// cannot be exposed is logged and left out, while a failing registry call ends the load.
constexpr const OLECHAR* kTag = u"Ostrel.Construct";

// The server object's own text property, as the host passes it; false when absent or not a text.
bool ReadTextProperty(IPropertySet* set, const OLECHAR* name, BString* value) {
    Variant v;
    // The type test is strict: a number or an empty variant is refused rather than converted, and
    // *value then stays untouched. An empty text still counts as present.
    if (set->GetProperty(name, &v) != S_OK || v.vt != VT_BSTR) return false;
    *value = BString(BstrView(v.bstrVal));
    return true;
}

// AddField of the registry; a refusal that carries no text of its own (the field, or another
// with the same exposed name, is registered already) gets one, so Construct never fails mutely.
HRESULT AddPublishedField(IWFSNameManager3* names, IUnknown* nameObject, BSTR fieldName, BSTR alias,
                          VARIANT_BOOL visible, bool* needsText) {
    *needsText = false;
    // Clears the thread's error object, so that whatever is found after AddField was set by that
    // call. A leftover text from an earlier call would otherwise pass for an explanation of this
    // refusal.
    SetErrorInfo(0, nullptr);
    HRESULT hr = names->AddField(nameObject, fieldName, alias, visible);
    if (SUCCEEDED(hr)) return hr;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object off the thread, so it has to be put back for the host to read
    // it later.
    if (GetErrorInfo(0, info.Put()) == S_OK && info)
        SetErrorInfo(0, info.Get());
    else
        *needsText = true;
    return hr;
}

}  // namespace

// Both registration loops come here with the refused HRESULT when AddPublishedField found no error
// text. If the name object is no dataset name, the table part of the message stays empty but the
// clash is still reported.
HRESULT Ostrel::ReportFieldClash(HRESULT hr, IUnknown* nameObject, BSTR fieldName) {
    BString table;
    ComPtr<IDatasetName> datasetName;
    if (SUCCEEDED(datasetName.QueryFrom(nameObject))) datasetName->get_Name(table.Put());
    String text = String::Format(
        u"The field %s of the table %s cannot be published: a field of that name is published "
        u"already.",
        BstrView(fieldName), table.View());
    return ReportError(hr, 0, text.c_str(), IidOf<IObjectConstruct>());
}

HRESULT Ostrel::LoadServiceData(IWorkspace** publishedWorkspace) {
    const IID& iid = IidOf<IObjectConstruct>();
    *publishedWorkspace = nullptr;
    ComPtr<IServerObjectHelper2> helper;
    ComPtr<IPropertySet> serverProperties;
    // A missing helper, one without the second interface and one without properties all leave
    // serverProperties null and end in the same E_UNEXPECTED.
    if (m_helper) m_helper.As(helper);
    if (helper) helper->get_ServerObjectProperties(serverProperties.Put());
    if (!serverProperties) return E_UNEXPECTED;

    BString outputDir;
    if (!ReadTextProperty(serverProperties.Get(), u"OutputDir", &outputDir))
        return ReportError(E_INVALIDARG, 12007, nullptr, iid);
    m_outputDir = String(outputDir.View());
    BString virtualOutputDir;
    // The virtual folder has to be present as a text for the service to start; its value is not
    // used further in this function.
    if (!ReadTextProperty(serverProperties.Get(), u"VirtualOutputDir", &virtualOutputDir))
        return ReportError(E_INVALIDARG, 12008, nullptr, iid);

    ComPtr<IServerObject> serverObject;
    // The helper needs no null test here, because a non-null serverProperties can have come from
    // nowhere else.
    HRESULT hr = helper->get_ServerObject(serverObject.Put());
    if (FAILED(hr)) return hr;
    if (!serverObject) return E_UNEXPECTED;
    ComPtr<IMapServer> mapService;
    // The interface decides the road: whatever does not answer to IMapServer is handled as a
    // geodata service, with no third case.
    if (SUCCEEDED(mapService.QueryFrom(serverObject.Get())))
        hr = LoadMapServiceData(mapService.Get(), publishedWorkspace);
    else
        hr = LoadGeoDataServiceData(serverObject.Get(), publishedWorkspace);
    if (FAILED(hr)) return hr;

    // The comparison ignores case, so "True" switches the check on as well; any other value skips
    // it.
    if (GetServiceProperty(u"CustomGetCapabilities").EqualsNoCase(u"true")) {
        // The numbers become the file names 100.xml and 110.xml. A refused 100 document ends the
        // start before the 110 document is read.
        hr = ValidateCustomCapabilities(100);
        if (SUCCEEDED(hr)) hr = ValidateCustomCapabilities(110);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT Ostrel::LoadMapServiceData(IUnknown* mapService, IWorkspace** workspace) {
    ComPtr<IServiceDataSource> source;
    HRESULT hr = source.QueryFrom(mapService);
    if (FAILED(hr)) return hr;
    // Held locally until the registration is through; Detach then hands the reference to the
    // caller. An earlier return leaves *workspace as LoadServiceData set it, null.
    ComPtr<IWorkspace> mapWorkspace;
    hr = source->get_Workspace(mapWorkspace.Put());
    if (FAILED(hr)) return hr;
    if (!mapWorkspace) return E_UNEXPECTED;
    ComPtr<IEnumDatasetName> names;
    // Asks for every dataset type, so containers come along too; the sorting out happens in
    // RegisterDatasetNames.
    hr = mapWorkspace->get_DatasetNames(datasetTypeAny, names.Put());
    if (FAILED(hr)) return hr;
    // A workspace without an enumerator is accepted and published with no tables.
    if (names) {
        hr = RegisterDatasetNames(names.Get());
        if (FAILED(hr)) return hr;
    }
    *workspace = mapWorkspace.Detach();
    return S_OK;
}

// Walks depth first: the content of a container is registered by a recursive call before its next
// sibling is looked at. An error inside a container ends the outer walks as well.
HRESULT Ostrel::RegisterDatasetNames(IEnumDatasetName* names) {
    names->Reset();
    for (;;) {
        ComPtr<IDatasetName> item;
        // Anything but S_OK with an item ends this level with success, so an empty container is no
        // error.
        if (names->Next(item.Put()) != S_OK || !item) return S_OK;
        BString name;
        item->get_Name(name.Put());
        LONG type = 0;
        item->get_Type(&type);
        // A container whose subset cannot be listed is not skipped here; it falls through, and the
        // ITableName query below decides about it.
        if (type == datasetTypeContainer) {
            ComPtr<IEnumDatasetName> contained;
            if (item->get_SubsetNames(contained.Put()) == S_OK && contained) {
                HRESULT hr = RegisterDatasetNames(contained.Get());
                if (FAILED(hr)) return hr;
                continue;
            }
        }
        // Names that are no table names are passed over without a log entry.
        ComPtr<ITableName> nameObject;
        if (FAILED(nameObject.QueryFrom(item.Get()))) continue;
        ComPtr<IName> opener;
        HRESULT hr = opener.QueryFrom(item.Get());
        if (FAILED(hr)) return hr;
        ComPtr<IUnknown> table;
        hr = opener->Open(table.Put());
        // A missing privilege concerns this one table, so it costs a warning and the walk goes on.
        // Other failures to open end the load.
        if (hr == GDB_E_NO_PRIVILEGE) {
            LogWarning(kTag, 92000, 12073, name.Get());
            continue;
        }
        if (FAILED(hr)) return hr;
        if (!table) return E_UNEXPECTED;

        bool skip = false;
        unsigned messageId = 0;
        // The verdict is in skip and messageId; the returned HRESULT is S_OK on every path and is
        // not looked at.
        CheckExposable(true, table.Get(), &skip, &messageId);
        if (skip) {
            LogSkippedTable(table.Get(), messageId, name.Get());
            continue;
        }
        hr = m_nameManager->AddTable(nameObject.Get(), nullptr);
        if (FAILED(hr)) return hr;
        // Has to follow AddTable, because it asks the registry for the property set of this very
        // name object.
        hr = SetTableProperties(nameObject.Get());
        if (FAILED(hr)) return hr;

        ComPtr<IClass> tableClass;
        ComPtr<IFields> fields;
        // A table that gives no fields keeps count at 0 and stays registered without any.
        if (SUCCEEDED(tableClass.QueryFrom(table.Get()))) tableClass->get_Fields(fields.Put());
        LONG count = 0;
        if (fields) fields->get_FieldCount(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> field;
            if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
            BString fieldName;
            field->get_Name(fieldName.Put());
            bool needsText = false;
            // This road has no field settings to consult, so fields go in visible and without an
            // alias.
            hr = AddPublishedField(m_nameManager.Get(), nameObject.Get(), fieldName.Get(), nullptr,
                                   VARIANT_TRUE, &needsText);
            // Tested before hr, since needsText also means failure: this exit adds the missing
            // message, the next one keeps the text AddField left.
            if (needsText) return ReportFieldClash(hr, nameObject.Get(), fieldName.Get());
            if (FAILED(hr)) return hr;
        }
    }
}

HRESULT Ostrel::LoadGeoDataServiceData(IServerObject* serverObject, IWorkspace** workspace) {
    ComPtr<IServiceLayerSource> layerSource;
    KwCreateInstance(CLSID_ServiceLayerSource, layerSource);
    if (!layerSource) return E_UNEXPECTED;
    HRESULT hr = layerSource->putref_ServerObject(serverObject);
    if (FAILED(hr)) return hr;
    ComPtr<IEnumWorkspace> workspaces;
    layerSource->get_Workspaces(workspaces.Put());
    if (!workspaces) return E_FAIL;

    ComPtr<IWorkspace> published;
    // With one workspace, published keeps it. A second one resets it, and as first stays false, a
    // third cannot refill it; none or several therefore hand back null.
    bool first = true;
    workspaces->Reset();
    for (;;) {
        ComPtr<IWorkspace> current;
        if (workspaces->Next(current.Put()) != S_OK || !current) break;
        // Only a service over exactly one workspace hands one back.
        if (first)
            published = current;
        else
            published.Reset();
        first = false;

        ComPtr<INameMap> nameMap;
        layerSource->GetNameMap(current.Get(), nameMap.Put());
        // A missing name map ends the load, whereas a map without a name list below just moves on
        // to the next workspace.
        if (!nameMap)
            return ReportError(E_UNEXPECTED, 0, u"Unable to get name map for workspace.",
                               IidOf<IObjectConstruct>());
        ComPtr<IEnumBSTR> listed;
        hr = nameMap->get_Names(listed.Put());
        if (FAILED(hr)) return hr;
        if (!listed) continue;
        listed->Reset();
        for (;;) {
            BString listedName;
            // An empty name ends the list just as the end of the enumeration does.
            if (listed->Next(listedName.Put()) != S_OK || listedName.IsEmpty()) break;
            hr = RegisterGeoDataTable(current.Get(), nameMap.Get(), listedName.Get());
            if (FAILED(hr)) return hr;
        }
    }
    *workspace = published.Detach();
    return S_OK;
}

// Resolves the name in two steps: listedName gives datasetName, which opens the table, and
// datasetName gives publishedName, which finds the table info and is passed to the registry.
HRESULT Ostrel::RegisterGeoDataTable(IWorkspace* workspace, INameMap* nameMap, BSTR listedName) {
    BString datasetName;
    BString publishedName;
    HRESULT hr = nameMap->GetDatasetName(listedName, datasetName.Put());
    if (FAILED(hr)) return hr;
    hr = nameMap->GetTableName(datasetName.Get(), publishedName.Put());
    if (FAILED(hr)) return hr;
    ComPtr<INameMap2> tables;
    ComPtr<ITableInfo> tableInfo;
    if (SUCCEEDED(tables.QueryFrom(nameMap)))
        tables->GetTableInfo(publishedName.Get(), tableInfo.Put());
    // A listed name without a table info publishes nothing: there is nothing to say how.
    if (!tableInfo) {
        LogWarning(kTag, 92000, 12056, publishedName.IsEmpty() ? listedName : publishedName.Get());
        return S_OK;
    }

    ComPtr<IFeatureWorkspace> featureWorkspace;
    // A workspace that cannot open tables at all fails the service; a single table that does not
    // open further down is logged and skipped.
    if (FAILED(featureWorkspace.QueryFrom(workspace))) {
        m_logger.LogMessage(1, kTag, 92000, u"Unable to open workspace.");
        return ReportError(E_UNEXPECTED, 0, u"Unable to open workspace.",
                           IidOf<IObjectConstruct>());
    }
    ComPtr<ITable> table;
    if (FAILED(featureWorkspace->OpenTable(datasetName.Get(), table.Put())) || !table) {
        LogWarning(kTag, 92000, 12056, datasetName.Get());
        return S_OK;
    }
    bool skip = false;
    unsigned messageId = 0;
    CheckExposable(true, table.Get(), &skip, &messageId);
    if (skip) {
        LogSkippedTable(table.Get(), messageId, datasetName.Get());
        return S_OK;
    }
    // The registry is keyed by a name object, so the opened table is asked for its own full name;
    // the calls below have to use this same object.
    ComPtr<IDataset> dataset;
    ComPtr<IName> nameObject;
    hr = dataset.QueryFrom(table.Get());
    if (SUCCEEDED(hr)) hr = dataset->get_FullName(nameObject.Put());
    if (FAILED(hr)) return hr;
    if (!nameObject) return E_UNEXPECTED;

    BString definitionQuery;
    tableInfo->get_DefinitionQuery(definitionQuery.Put());
    hr = m_nameManager->AddTableWithDefinitionQuery(nameObject.Get(), publishedName.Get(),
                                                    definitionQuery.Get());
    if (FAILED(hr)) return hr;
    hr = SetTableProperties(nameObject.Get());
    if (FAILED(hr)) return hr;

    // Unlike the map service road, the fields come from the info set and not from the table, with
    // their alias and visibility. Without a set, no fields are added here.
    ComPtr<IFieldInfoSet> fieldInfos;
    tableInfo->get_FieldInfos(fieldInfos.Put());
    LONG count = 0;
    if (fieldInfos) fieldInfos->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IFieldInfo> info;
        if (FAILED(fieldInfos->get_Item(i, info.Put())) || !info) continue;
        BString fieldName;
        BString alias;
        // Preset, so a field whose visibility cannot be read is published as visible.
        VARIANT_BOOL visible = VARIANT_TRUE;
        info->get_FieldName(fieldName.Put());
        info->get_Alias(alias.Put());
        info->get_Visible(&visible);
        bool needsText = false;
        hr = AddPublishedField(m_nameManager.Get(), nameObject.Get(), fieldName.Get(), alias.Get(),
                               visible, &needsText);
        if (needsText) return ReportFieldClash(hr, nameObject.Get(), fieldName.Get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
