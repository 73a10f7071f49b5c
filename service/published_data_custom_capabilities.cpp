// The check of the administrator's own capabilities documents at start: every published feature
// type they list must name operations and reference systems the service can stand behind. The
// 1.1.0 document also sets the default maximum of features.
#include "client/wfs_get_capabilities_resp_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "gml/gml_utils.h"
#include "service/ostrel.h"
#include "xml/web_utility.h"
#include "xml/xml_object.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace {

// ValidateCustomCapabilities loads one document from a web address or a file, deserializes it and
// walks its feature types. A type the registry knows is checked in a fixed order: number of
// operations, default reference system, then the other ones; the first failure returns one of
// these messages. The check reads m_nameManager and m_versionedWorkspace, so the tables have to be
// registered before it runs. For document 110 it also sets m_defMaxFeaturesValue and
// m_enableDefMaxFeatures, before any type is looked at.
constexpr const OLECHAR* kWrongNumber =
    u"Custom capabilities file: wrong number operations for a feature type";
// Used when five operations are listed but the service has no versioned workspace.
constexpr const OLECHAR* kWrongSet =
    u"Custom capabilities file: incorrect set of operations for a feature type";
constexpr const OLECHAR* kWrongDefault =
    u"Custom capabilities file: incorrect default SRS for a feature type";
// Means that the list of other reference systems could not be obtained, as opposed to a wrong
// entry in it.
constexpr const OLECHAR* kInternal = u"Custom capabilities file: internal error";
constexpr const OLECHAR* kWrongOther =
    u"Custom capabilities file: one of the otherSRS is incorrect for a feature type";

// Selects the web fetch; any other location is handed to LoadFile as a path.
bool IsUrl(const String& location) {
    return location.StartsWith(u"http:") || location.StartsWith(u"https:");
}

// A mapping that succeeds without giving a reference system counts as a refusal too.
bool AcceptedSrsName(const OLECHAR* srsName) {
    ComPtr<ISpatialReference> sr;
    return SUCCEEDED(GMLUtils::MapSRSNameToSR(srsName, sr.Put())) && sr;
}

}  // namespace

HRESULT Ostrel::ValidateCustomCapabilities(LONG number) {
    const IID& iid = IidOf<IObjectConstruct>();
    // No separator is inserted, so the property has to end with one: "caps/" and 100 give
    // "caps/100.xml", while "caps" would give "caps100.xml".
    const String location = String::Format(
        u"%s%03d.xml", GetServiceProperty(u"PathToCustomGetCapabilitiesFiles").View(), number);

    ComPtr<IUnknown> stream;
    if (IsUrl(location)) {
        ComPtr<IWebUtility> web;
        ComPtr<IStream> fetched;
        if (FAILED(KwCreateInstance(CLSID_WebUtility, web)) ||
            FAILED(web->Fetch(location.c_str(), fetched.Put())) || !fetched)
            return ReportError(E_INVALIDARG, 0,
                               u"Custom capabilities file: Cannot read from http://", iid);
        stream = ComPtr<IUnknown>(fetched.Get());
    } else {
        ComPtr<IStream> text;
        ComPtr<IXMLTextStream> file;
        if (FAILED(KwCreateInstance(CLSID_XmlTextStream, text)) || FAILED(text.As(file)) ||
            FAILED(file->LoadFile(location.c_str())))
            return ReportError(E_INVALIDARG, 0, u"Custom capabilities file: Cannot read from file",
                               iid);
        stream = ComPtr<IUnknown>(text.Get());
    }

    // What the reader cannot read is simply absent from the checks below.
    ComPtr<IXMLReader> reader;
    ComPtr<IWFSGetCapabilitiesResp> document;
    ComPtr<IXMLObjectElement> element;
    HRESULT hr = KwCreateInstance(CLSID_XmlReader, reader);
    if (SUCCEEDED(hr)) hr = KwCreateInstance(CLSID_WFSGetCapabilitiesResp, document);
    if (SUCCEEDED(hr)) hr = document.As(element);
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(reader->Load(stream.Get()))) element->Deserialize(reader.Get(), nullptr, nullptr);
    // Drops the error text a tolerated read failure may have left, so it cannot be taken for the
    // reason of a later error.
    SetErrorInfo(0, nullptr);

    if (number == 110) {
        // The preset -1 stands for "not given" and leaves the default maximum off. A value of 0
        // does count as given and switches it on.
        LONG defaultMax = -1;
        document->get_DefaultMaxFeatures(&defaultMax);
        m_defMaxFeaturesValue = defaultMax;
        m_enableDefMaxFeatures = defaultMax >= 0;
    }

    ComPtr<IEnumWFSFeatureTypeDescriptions> types;
    hr = document->get_FeatureTypes(types.Put());
    if (FAILED(hr)) return hr;
    // A document without a list of feature types passes.
    if (!types) return S_OK;
    types->Reset();
    for (;;) {
        ComPtr<IWFSFeatureTypeDescription> type;
        if (types->Next(type.Put()) != S_OK || !type) break;
        BString name;
        type->get_Name(name.Put());
        BString unqualified = GMLUtils::UnqualifyXmlName(name.Get());
        ComPtr<IUnknown> nameObject;
        // A type the service does not publish is not its concern.
        if (unqualified.IsEmpty() ||
            FAILED(m_nameManager->GetTable(unqualified.Get(), nameObject.Put())) || !nameObject) {
            // The failed lookup is expected here, so its error text must not outlive it.
            SetErrorInfo(0, nullptr);
            continue;
        }

        ComPtr<IStringList> operations;
        LONG operationCount = 0;
        if (SUCCEEDED(type->get_Operations(operations.Put())) && operations)
            operations->get_Count(&operationCount);
        // Counts of 0, 1 and 5 pass; 3, for example, is refused. A list that cannot be read counts
        // as 0. Just the number is looked at, not which operations are named.
        if (operationCount != 0 && operationCount != 1 && operationCount != 5)
            return ReportError(E_INVALIDARG, 0, kWrongNumber, iid);
        if (operationCount == 5 && !m_versionedWorkspace)
            return ReportError(E_INVALIDARG, 0, kWrongSet, iid);

        VARIANT_BOOL noSRS = VARIANT_FALSE;
        type->get_NoSRS(&noSRS);
        // A type declared to have no reference system is done here, so its default and other
        // systems are not examined.
        if (noSRS != VARIANT_FALSE) continue;

        BString defaultSRS;
        type->get_DefaultSRS(defaultSRS.Put());
        if (defaultSRS.IsEmpty() || !AcceptedSrsName(defaultSRS.Get()))
            return ReportError(E_INVALIDARG, 0, kWrongDefault, iid);

        // So far the default is merely a name that can be mapped. The table is opened to see
        // whether it is the name of the table's own reference system.
        ComPtr<IName> opener;
        ComPtr<IUnknown> table;
        hr = opener.QueryFrom(nameObject.Get());
        if (SUCCEEDED(hr)) hr = opener->Open(table.Put());
        if (FAILED(hr)) return hr;
        ComPtr<IGeoDataset> geoDataset;
        // A table without IGeoDataset has nothing to compare with, so the name check above is
        // enough for it.
        if (table && SUCCEEDED(geoDataset.QueryFrom(table.Get()))) {
            ComPtr<ISpatialReference> sr;
            hr = geoDataset->get_SpatialReference(sr.Put());
            if (FAILED(hr)) return hr;
            // Document 110 is held to the URN form. Document 100 may use either, and the
            // comparison follows the form it chose: a default starting with "urn:" is compared as
            // URN, "EPSG:4326" in the EPSG form.
            const LONG format = number == 110 || defaultSRS.View().starts_with(u"urn:")
                                    ? gmlSrsFormatUrn
                                    : gmlSrsFormatEpsg;
            BString mapped;
            VARIANT_BOOL substituted = VARIANT_FALSE;
            hr = GMLUtils::MapSRToSRSName(sr.Get(), format, mapped.Put(), &substituted);
            if (FAILED(hr)) return hr;
            // The texts must match exactly; another spelling of the same system is refused even
            // though AcceptedSrsName took it.
            if (mapped.View() != defaultSRS.View())
                return ReportError(E_INVALIDARG, 0, kWrongDefault, iid);
        }

        ComPtr<IStringList> otherSRS;
        // An empty list is fine, but a missing one is an error.
        if (FAILED(type->get_OtherSRS(otherSRS.Put())) || !otherSRS)
            return ReportError(E_INVALIDARG, 0, kInternal, iid);
        LONG count = 0;
        otherSRS->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            BString other;
            otherSRS->get_Item(i, other.Put());
            // The other systems just have to be mappable; they are not compared with the table.
            if (!AcceptedSrsName(other.Get()))
                return ReportError(E_INVALIDARG, 0, kWrongOther, iid);
        }
    }
    return S_OK;
}
