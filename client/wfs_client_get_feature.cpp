// WFSClient: GetFeature, the features of a remote type downloaded to a temporary file and
// inserted into a table one member at a time.
#include <cstdio>

#include "classic/gml_feature_interface.h"
#include "client/wfs_client.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/clone.h"
#include "core/debug_output.h"
#include "core/file.h"
#include "core/os_dir.h"
#include "core/variant.h"
#include "gdb/record_copier.h"
#include "geometry/envelope.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"
#include "xml/web_utility.h"
#include "xml/xml_constants.h"
#include "xml/xml_object.h"
#include "xml/xml_streams.h"

namespace {

// 864 s: a large answer over a slow link must not be cut off early (a host may bound it).
constexpr LONG kDownloadTimeout = 864000;

// Removes the download however the call ends.
class TempFile {
  public:
    // Takes over the file at this path, whoever wrote it, so the path must be one that no other
    // file uses.
    explicit TempFile(BString path) : m_path(std::move(path)) {}
    ~TempFile() {
        if (File::Exists(m_path.View())) File::Remove(m_path.View());
    }
    // Not copyable: the first copy destroyed would remove the file while the other still stood for
    // it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

  private:
    BString m_path;
};

// A service may report an error as an ordinary XML answer, so a finished download proves nothing
// yet. Services of 1.0.0 use the root ServiceExceptionReport, later ones ExceptionReport.
bool IsExceptionReport(std::u16string_view name) {
    return KwEqualsNoCase(name, u"ExceptionReport") ||
           KwEqualsNoCase(name, u"ServiceExceptionReport");
}

// A field that cannot be read, or whose type cannot be, counts as not being geometry; type starts
// at -1 for each field so that no earlier result carries over.
bool HasGeometryField(IFields* fields) {
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        LONG type = -1;
        if (SUCCEEDED(fields->get_Field(i, field.Put())) && field &&
            SUCCEEDED(field->get_Type(&type)) && type == fieldTypeGeometry)
            return true;
    }
    return false;
}

}  // namespace

// Writes the numbers in the order given and leaves the axis order to the caller: 1, 2, 3, 4 gives
// "1.000000,2.000000,3.000000,4.000000".
std::u16string BBoxText(double a, double b, double c, double d) {
    char text[256];
    std::snprintf(text, sizeof text, "%lf,%lf,%lf,%lf", a, b, c, d);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

HRESULT WFSClient::MakeTempFilePath(BSTR* path) {
    if (!path) return E_POINTER;
    GUID guid{};
    HRESULT hr = CoCreateGuid(&guid);
    if (FAILED(hr)) return hr;
    std::u16string digits;
    // The GUID's text form has braces and hyphens around its 32 hexadecimal digits; only the
    // digits go into the file name.
    for (char16_t c : GuidToU16String(guid))
        if (c != u'{' && c != u'}' && c != u'-') digits.push_back(c);
    const std::u16string full = std::u16string(VornOSDir::GetTempPathW().View()) + u"/wfs" + digits;
    *path = SysAllocString(full.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
}

// Projects a copy of the extent into the type's system and writes its corners. The extent must be
// an envelope, since the copy is asked for IEnvelope, and any other geometry ends in a failure.
// The caller frees the returned string.
HRESULT WFSClient::MakeBBoxParameter(IGeometry* extent, const OLECHAR* srsName,
                                     LONG latLongAxisOrder, BSTR* parameter) {
    if (!srsName || !parameter || !extent) return E_POINTER;
    ComPtr<IClone> source, copy;
    HRESULT hr = ComPtr<IGeometry>(extent).As(source);
    if (FAILED(hr)) return hr;
    // Project changes the object it is called on, so it works on a clone and the caller's extent
    // keeps its own system.
    if (FAILED(hr = source->Clone(copy.Put()))) return hr;
    ComPtr<IEnvelope> box;
    if (FAILED(hr = copy.As(box))) return hr;
    ComPtr<ISpatialReference> sr;
    if (FAILED(hr = GMLUtils::MapSRSNameToSR(srsName, sr.Put()))) return hr;
    if (FAILED(hr = box->Project(sr.Get()))) return hr;
    LONG code = 0;
    sr->get_FactoryCode(&code);
    const bool swap = XmlUtils::GmlSwapAxis(code);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    box->get_XMin(&xmin);
    box->get_YMin(&ymin);
    box->get_XMax(&xmax);
    box->get_YMax(&ymax);
    // Both conditions are needed: the system must be one with swapped axes and the service must
    // use that order. With x from 10 to 12 and y from 50 to 52, the swapped text begins
    // "50.000000,10.000000" and the other "10.000000,50.000000".
    const std::u16string text = swap && latLongAxisOrder == 1 ? BBoxText(ymin, xmin, ymax, xmax)
                                                              : BBoxText(xmin, ymin, xmax, ymax);
    *parameter = SysAllocString((u"&bbox=" + text).c_str());
    return *parameter ? S_OK : E_OUTOFMEMORY;
}

// Sets the system on the first geometry field and returns there. Fields without geometry give S_OK
// before the name is ever mapped, so an empty name does no harm to a plain table.
HRESULT WFSClient::SetShapeSpatialReference(const OLECHAR* srsName, IFields* fields) {
    if (!srsName) return E_POINTER;
    LONG count = 0;
    fields->get_FieldCount(&count);
    HRESULT hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = fields->get_Field(i, field.Put()))) return hr;
        LONG type = -1;
        field->get_Type(&type);
        if (type != fieldTypeGeometry) continue;
        // Only a geometry field needs the system: a table without one may declare none.
        ComPtr<ISpatialReference> sr;
        if (FAILED(hr = GMLUtils::MapSRSNameToSR(srsName, sr.Put()))) return hr;
        ComPtr<IGeometryDef> definition;
        if (FAILED(hr = field->get_GeometryDef(definition.Put()))) return hr;
        ComPtr<IGeometryDefEdit> edit;
        // A missing definition leaves hr at success, so that case needs a failure code of its own.
        if (!definition || FAILED(hr = definition.As(edit))) return FAILED(hr) ? hr : E_FAIL;
        return edit->putref_SpatialReference(sr.Get());
    }
    return S_OK;
}

// Turns the XML text of one feature into its list of values: the text is loaded into a reader of
// its own, and the serializer builds a GMLFeature from it. The context carries the fields that
// GetFeature put there. An object that is missing, is no IGMLFeature or has no values gives
// E_INVALIDARG.
HRESULT WFSClient::ReadFeatureMember(const BString& xml, IPropertySet* context, IXMLFlags* flags,
                                     ComPtr<IFeatureValueList>& values) {
    ComPtr<IXMLTextStream> stream;
    HRESULT hr = KwCreateInstance(CLSID_XmlTextStream, stream);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = stream->SetText(xml.Get()))) return hr;
    ComPtr<IXMLReader> reader;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlReader, reader))) return hr;
    if (FAILED(hr = reader->Load(stream.Get()))) return hr;
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    ComPtr<IUnknown> object;
    if (FAILED(hr = serializer->ReadObject(reader.Get(), context, flags, c_xml_ns_gml,
                                           u"GMLFeature", object.Put())))
        return hr;
    ComPtr<IGMLFeature> feature;
    if (!object || FAILED(object.As(feature))) return E_INVALIDARG;
    values.Reset();
    if (FAILED(hr = feature->get_Values(values.Put()))) return hr;
    return values ? S_OK : E_INVALIDARG;
}

// Downloads the type's features to a file and has CopyFeatures insert them. Before the download it
// needs the type's system and its prefixed name, both taken from the capabilities; the system may
// come from the cache, the prefixed name costs a request each time.
HRESULT WFSClient::GetFeature(BSTR typeName, IGeometry* extent, IFields* copierFields,
                              IFields* gmlFields, ITable* target) {
    if (!target || !gmlFields) return E_POINTER;
    HRESULT hr;
    LONG oidIndex = 0;
    {
        // The OID field is found by its type, not by its name or place, because CopyFeatures later
        // reads and replaces the id at this index.
        LONG count = 0;
        gmlFields->get_FieldCount(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> field;
            LONG type = -1;
            if (SUCCEEDED(gmlFields->get_Field(i, field.Put())) && field &&
                SUCCEEDED(field->get_Type(&type)) && type == fieldTypeOID) {
                oidIndex = i;
                break;
            }
        }
    }
    // A name already in use is skipped: the download would go to that file, and TempFile would
    // remove it afterwards.
    BString path;
    do {
        if (FAILED(hr = MakeTempFilePath(path.Put()))) return hr;
    } while (File::Exists(path.View()));

    BString srs;
    // This must come before the axis order is read below. After Open the cache is empty, and it is
    // this call that loads m_latLongAxisOrder together with the systems.
    if (FAILED(hr = TypeSRS(typeName, &srs))) return hr;
    BString bbox(u"");
    // 1.0.0 services take every box in x, y order, as they write coordinates.
    const LONG boxAxisOrder = m_version == 2 ? 0 : m_latLongAxisOrder;
    if (extent && FAILED(hr = MakeBBoxParameter(extent, srs.Get() ? srs.Get() : u"", boxAxisOrder,
                                                bbox.Put())))
        return hr;
    // From 1.1.0 on a box without a system may be read as WGS 84: name the type's own.
    if (extent && m_version >= 3 && !srs.View().empty())
        bbox = BString((std::u16string(bbox.View()) + u"," + UrlEncodeValue(srs.View())).c_str());
    ComPtr<IWebUtility> web;
    if (FAILED(hr = KwCreateInstance(CLSID_WebUtility, web))) return hr;
    ComPtr<IWebUtilitySettings> settings;
    if (FAILED(hr = web.As(settings))) return hr;
    // The timeout is set through a second interface of the same object that does the download, so
    // it has to be in place before Download.
    settings->put_Timeout(kDownloadTimeout);
    BString qualified;
    if (FAILED(hr = QualifiedName(typeName, &qualified))) return hr;
    const std::u16string url = std::u16string(m_baseURL.View()) + u"?request=getfeature&typename=" +
                               UrlEncodeValue(qualified.View()) + std::u16string(bbox.View()) +
                               u"&service=WFS&version=" + GMLUtils::ToString(m_version);

    // Created before the download starts, so that a partly written file is removed too.
    // CopyFeatures has returned and dropped its reader by the time the destructor runs.
    TempFile download(path);
    if (FAILED(hr = web->Download(url.c_str(), path.Get()))) return hr;
    ComPtr<IPropertySet> context;
    ComPtr<IXMLFlags> flags;
    if (FAILED(hr = KwCreateInstance(CLSID_PropertySet, context))) return hr;
    if (FAILED(hr = context->SetProperty(BString(u"GMLFeatureFields").Get(),
                                         Variant(static_cast<IUnknown*>(gmlFields)))))
        return hr;
    // Only version 3, which is 1.1.0, passes on the order taken from the capabilities; for other
    // versions the context says 0.
    context->SetProperty(BString(u"defaultAxisOrder").Get(),
                         Variant(static_cast<LONG>(m_version == 3 ? m_latLongAxisOrder : 0)));
    context->SetProperty(BString(u"geometryFormat").Get(),
                         Variant(static_cast<LONG>(m_version == 3 ? 1 : 0)));
    if (FAILED(hr = KwCreateInstance(CLSID_XmlFlags, flags))) return hr;
    flags->Set(u"determineAOFromSRSFormat", VARIANT_TRUE);
    if (!copierFields) return E_POINTER;
    ComPtr<IGeoDataset> dataset;
    // A table that is to receive shapes must also be a geodataset; a table without geometry is not
    // asked.
    if (HasGeometryField(copierFields) && FAILED(ComPtr<ITable>(target).As(dataset))) return E_FAIL;
    if (FAILED(hr = SetShapeSpatialReference(srs.Get() ? srs.Get() : u"", copierFields))) return hr;
    return CopyFeatures(path, context.Get(), flags.Get(), oidIndex, copierFields, target);
}

HRESULT WFSClient::CopyFeatures(const BString& path, IPropertySet* context, IXMLFlags* flags,
                                LONG oidIndex, IFields* copierFields, ITable* target) {
    ComPtr<IXMLTextReader> reader;
    HRESULT hr = KwCreateInstance(CLSID_XmlTextReader, reader);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = reader->Open(path.Get()))) return hr;
    RecordCopier copier(nullptr);
    // From here on a failure must leave through fail, and success through CleanUp(true), so that
    // the copier learns how the call ended.
    if (FAILED(hr = copier.Init(target, copierFields, nullptr))) return hr;
    // A failure drops what this call inserted: a table never holds part of an answer.
    auto fail = [&](HRESULT failure) {
        copier.CleanUp(false);
        return failure;
    };

    BString root;
    reader->get_LocalName(root.Put());
    if (IsExceptionReport(root.View())) {
        BString xml, text;
        ComPtr<IXMLTextStream> stream;
        ComPtr<IXMLReader> report;
        // The report is loaded into a second reader to get its text. If a step fails, text stays
        // empty and the caller still gets the general message.
        if (SUCCEEDED(reader->get_OuterXml(xml.Put())) &&
            SUCCEEDED(KwCreateInstance(CLSID_XmlTextStream, stream)) &&
            SUCCEEDED(stream->SetText(xml.Get())) &&
            SUCCEEDED(KwCreateInstance(CLSID_XmlReader, report)) &&
            SUCCEEDED(report->Load(stream.Get())))
            report->get_Text(text.Put());
        std::u16string message = u"The service answered an exception report";
        // The view points into text and is only narrowed, so text must outlive it. " Unknown type
        // " ends up as ": Unknown type" after the message.
        std::u16string_view detail = text.View();
        while (!detail.empty() && detail.front() <= u' ') detail.remove_prefix(1);
        while (!detail.empty() && detail.back() <= u' ') detail.remove_suffix(1);
        if (!detail.empty()) message += u": " + std::u16string(detail);
        return fail(ReportError(E_INVALIDARG, 0, message.c_str(), IID_IWFSClient));
    }

    // The first featureMember or featureMembers met decides how the rest is walked: the former
    // wraps a single feature, the latter a whole run of them. The current node is tested before
    // moving on, as the reader already stands on the root.
    bool walkB = false;
    for (;;) {
        BString name;
        reader->get_LocalName(name.Put());
        if (name.EqualsNoCase(u"featureMember")) break;
        if (name.EqualsNoCase(u"featureMembers")) {
            walkB = true;
            break;
        }
        hr = reader->ReadNext();
        if (FAILED(hr)) return fail(hr);
        if (hr != S_OK) {
            // An empty collection is a valid answer; anything else holds no features.
            if (KwEqualsNoCase(root.View(), u"FeatureCollection")) return copier.CleanUp(true);
            return fail(E_INVALIDARG);
        }
    }

    LONG counter = 1;
    // Inserts the feature the reader stands on. With keepIds, an id of 1 or more is kept and
    // others are numbered from counter: ids 5, null and 0 become 5, 1 and 2. Without keepIds the
    // same three become 1, 2 and 3. An id that is neither a 32-bit integer nor empty fails in both
    // cases.
    auto insert = [&](bool keepIds) -> HRESULT {
        BString xml;
        HRESULT hr = reader->get_OuterXml(xml.Put());
        if (FAILED(hr)) return hr;
        KwOutputDebugString(xml.View());
        // The reader notes properties it skips (a peer's boundedBy); such a note must not
        // stand for a later failure.
        SetErrorInfo(0, nullptr);
        ComPtr<IFeatureValueList> values;
        if (FAILED(hr = ReadFeatureMember(xml, context, flags, values))) return hr;
        Variant id;
        if (FAILED(hr = values->get_Item(oidIndex, id.Put()))) return hr;
        LONG n = -1;
        if (id.vt == VT_I4)
            n = id.lVal;
        else if (id.vt != VT_NULL && id.vt != VT_EMPTY)
            return E_FAIL;
        if (!keepIds || n < 1) {
            if (FAILED(hr = values->put_Item(oidIndex, Variant(counter)))) return hr;
            ++counter;
        }
        return copier.InsertRecord(values.Get());
    };

    if (!walkB) {
        for (;;) {
            BString name;
            reader->get_LocalName(name.Put());
            if (name.EqualsNoCase(u"featureMember")) {
                // Steps from the wrapper to the feature inside it. Here the end of the document is
                // an error, as a member has been announced.
                hr = reader->ReadNext();
                if (hr != S_OK) return fail(FAILED(hr) ? hr : E_INVALIDARG);
                if (FAILED(hr = insert(true))) return fail(hr);
            }
            hr = reader->ReadNext();
            // A document that breaks off is a failure, not the end of the features.
            if (FAILED(hr)) return fail(hr);
            // A success code other than S_OK marks the end of the document, which is the normal
            // way out of this walk.
            if (hr != S_OK) break;
        }
    } else {
        // The wrapper's depth bounds the walk: with featureMembers at depth 1, nodes below it are
        // inserted, and the first node back at depth 1 or less ends the loop.
        LONG depth = 0;
        reader->get_Depth(&depth);
        for (;;) {
            hr = reader->ReadNext();
            if (FAILED(hr)) return fail(hr);
            if (hr != S_OK) break;
            LONG at = 0;
            reader->get_Depth(&at);
            if (at <= depth) break;
            if (FAILED(hr = insert(false))) return fail(hr);
        }
    }
    // The result of this call is the result of the whole copy, so a failure while finishing
    // reaches the caller.
    return copier.CleanUp(true);
}
