/*
 * Writes the rows of one or more tables as a WFS feature collection document, or one row as a root
 * element of its own. Callers add sources and set the request values first; Serialize then makes
 * up for a missing context or flags and hands over to WriteDocument, which declares namespaces,
 * writes the root and its box, and runs the sources through ProcessTable in the order they were
 * added. The source list is shared state: counting stores row numbers in it, windowing cuts them
 * down, and the feature loop reads what is left. With a lock manager set, PrepareLocks and
 * FinishLocks enclose that loop.
 */
#include "classic/gml_feature_collection.h"

#include <ctime>
#include <limits>

#include "classic/gml_feature_type_functions.h"
#include "classic/wfs_lock_manager_interface.h"
#include "classic/wfs_name_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/clone.h"
#include "core/variant.h"
#include "gdb/table.h"
#include "gdb/versioned_workspace.h"
#include "geometry/envelope.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(GMLFeatureCollection)

namespace {

constexpr OLECHAR kWfs100Schema[] = u"http://schemas.opengis.net/wfs/1.0.0/WFS-basic.xsd";
constexpr OLECHAR kGml212Schema[] = u"http://schemas.opengis.net/gml/2.1.2/feature.xsd";
constexpr OLECHAR kWfs110Schema[] = u"http://schemas.opengis.net/wfs/1.1.0/wfs.xsd";
constexpr OLECHAR kGml311Schema[] = u"http://schemas.opengis.net/gml/3.1.1/base/gml.xsd";
constexpr OLECHAR kWfs200Schema[] = u"http://schemas.opengis.net/wfs/2.0/wfs.xsd";
constexpr OLECHAR kGml321Schema[] = u"http://schemas.opengis.net/gml/3.2.1/gml.xsd";

// The prefix in scope for namespaceUri, or none.
bool InScope(IXMLWriter* writer, const OLECHAR* namespaceUri) {
    BString prefix;
    // A failed lookup counts as not in scope, so the caller then declares the namespace itself.
    return SUCCEEDED(writer->LookupPrefix(namespaceUri, prefix.Put())) && !prefix.IsNull();
}

// The current time as an XML Schema dateTime in UTC.
std::u16string TimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    // gmtime_r fills the local struct, where gmtime would hand back a buffer shared between
    // threads.
    gmtime_r(&now, &parts);
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // The format yields 20 ASCII characters, well within the buffer, so widening byte by byte is
    // exact.
    return std::u16string(text, text + n);
}

std::u16string Decimal(LONG value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Percent-encodes what a URL query value may not hold as it is.
void AppendUrlValue(std::u16string& out, std::u16string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    BString text(value);
    // The bytes must be unsigned: as a signed char, a UTF-8 byte from 0x80 up would be negative
    // and index before the start of kHex.
    for (unsigned char c : text.Utf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == ':' || c == ',') {
            out += char16_t(c);
        } else {
            out += u'%';
            // High half first: é is C3 A9 in UTF-8, and 0xC3 gives index 12, then 3, so the letter
            // comes out as %C3%A9.
            out += char16_t(kHex[c >> 4]);
            out += char16_t(kHex[c & 15]);
        }
    }
}

// Asks the filter for a reference on the shape field first and falls back to the dataset's own. A
// table that is no feature class succeeds with sr left null, so callers must test the pointer as
// well as the result.
HRESULT OutputSpatialReference(ITable* table, IQueryFilter* filter, ComPtr<ISpatialReference>& sr) {
    sr.Reset();
    ComPtr<IFeatureClass> featureClass;
    if (FAILED(ComPtr<ITable>(table).As(featureClass)) || !featureClass) return S_OK;
    BString shape;
    featureClass->get_ShapeFieldName(shape.Put());
    HRESULT hr = filter->get_OutputSpatialReference(shape.Get(), sr.Put());
    if (FAILED(hr)) return hr;
    if (sr) return S_OK;
    ComPtr<IGeoDataset> geoDataset;
    if (SUCCEEDED(featureClass.As(geoDataset)) && geoDataset)
        geoDataset->get_SpatialReference(sr.Put());
    return S_OK;
}

bool SameReference(ISpatialReference* a, ISpatialReference* b) {
    // Two missing references count as equal; one missing and one present do not.
    if (!a || !b) return a == b;
    ComPtr<IClone> ca, cb;
    // References that cannot be compared count as different, which costs the collection its common
    // box but never puts two systems into one.
    if (FAILED(ComPtr<ISpatialReference>(a).As(ca)) ||
        FAILED(ComPtr<ISpatialReference>(b).As(cb)) || !ca || !cb)
        return false;
    VARIANT_BOOL equal = VARIANT_FALSE;
    return SUCCEEDED(ca->IsEqual(cb.Get(), &equal)) && equal != VARIANT_FALSE;
}

}  // namespace

HRESULT GMLFeatureCollection::AddSource(ITable* table, IQueryFilter* queryFilter) {
    if (!table || !queryFilter) return E_POINTER;
    // The order of the calls fixes the order in the document and in the paging window. Rows stays
    // at -1 until CountRows fills it. The filter is held, not cloned, so windows set while writing
    // act on the caller's object too.
    m_sources.push_back(Source{ComPtr<ITable>(table), ComPtr<IQueryFilter>(queryFilter), -1});
    return S_OK;
}

HRESULT GMLFeatureCollection::SetRequestInfo(BSTR appSchemaURI, BSTR appSchemaPrefix, BSTR endPoint,
                                             LONG resultType, LONG maxFeatures, LONG outputFormat,
                                             BSTR outputDir, LONG wfsVersion, LONG srsFormat,
                                             LONG axisOrder, VARIANT_BOOL determineAxisOrder) {
    // SysStringLen gives 0 for a null BSTR, so null and empty are refused alike. The test comes
    // before the first assignment, so a refused call leaves earlier settings as they were.
    if (!SysStringLen(appSchemaURI) || !SysStringLen(appSchemaPrefix) || !SysStringLen(endPoint))
        return E_INVALIDARG;
    m_appSchemaURI = BString(BstrView(appSchemaURI));
    m_appSchemaPrefix = BString(BstrView(appSchemaPrefix));
    m_endPoint = BString(BstrView(endPoint));
    m_resultType = resultType;
    m_maxFeatures = maxFeatures;
    m_outputFormat = outputFormat;
    m_outputDir = BString(BstrView(outputDir));
    m_wfsVersion = wfsVersion;
    m_srsFormat = srsFormat;
    m_axisOrder = axisOrder;
    m_determineAxisOrder = determineAxisOrder;
    // Versions 1.0.0 and 1.1.0 share one GML namespace; 2.0 has its own. The root, the box and the
    // schema pairs must agree on it.
    m_gmlNamespace = BString(wfsVersion == wfsVersion200 ? c_xml_ns_gml32 : c_xml_ns_gml);
    return S_OK;
}

HRESULT GMLFeatureCollection::SetLockInfo(IUnknown* workspace, IUnknown* lockManager, LONG expiry) {
    if (!workspace || !lockManager) return E_INVALIDARG;
    // Both are kept as plain IUnknown. The interfaces they need are asked for during writing, so
    // an unsuitable object fails there and not here.
    m_lockWorkspace = ComPtr<IUnknown>(workspace);
    m_lockManager = ComPtr<IUnknown>(lockManager);
    m_lockExpiry = expiry;
    return S_OK;
}

HRESULT GMLFeatureCollection::put_StartIndex(LONG startIndex) {
    // Takes effect for WFS 2.0 results and for a bare feature, the two cases that call SetWindows;
    // a negative value counts as 0 there.
    m_startIndex = startIndex;
    return S_OK;
}

HRESULT GMLFeatureCollection::put_Count(LONG count) {
    m_count = count;
    return S_OK;
}

HRESULT GMLFeatureCollection::put_BareFeature(VARIANT_BOOL bare) {
    m_bareFeature = bare != VARIANT_FALSE;
    return S_OK;
}

HRESULT GMLFeatureCollection::get_MinNamespaceSupported(BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    *namespaceUri = SysAllocString(c_xml_ns_vorn_93);
    return *namespaceUri ? S_OK : E_OUTOFMEMORY;
}

HRESULT GMLFeatureCollection::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                        LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    // Owns the property set made below. The raw context pointer refers to it, so it has to live
    // until WriteDocument returns; ownFlags does the same for flags.
    ComPtr<IPropertySet> ownContext;
    if (!context) {
        HRESULT hr = KwCreateInstance(CLSID_PropertySet, ownContext);
        if (FAILED(hr)) return hr;
        context = ownContext.Get();
    }
    if (m_sources.empty() || m_outputFormat == wfsOutputFormatGdbGml93) return E_FAIL;
    ComPtr<IXMLFlags> ownFlags;
    if (!flags) {
        HRESULT hr = KwCreateInstance(CLSID_XmlFlags, ownFlags);
        if (FAILED(hr)) return hr;
        flags = ownFlags.Get();
    }
    return WriteDocument(writer, context, flags);
}

LONG GMLFeatureCollection::Limit() const {
    // WFS 2.0 names the limit count, the older versions maxFeatures; the smaller one holds.
    LONG limit = m_maxFeatures >= 0 ? m_maxFeatures : -1;
    // A negative value means no limit, while 0 is a real limit. With maxFeatures 50 and count 20,
    // version 2.0 gives 20 and 1.1.0 gives 50; with maxFeatures -1 and count 20, version 2.0 still
    // gives 20.
    if (m_wfsVersion == wfsVersion200 && m_count >= 0 && (limit < 0 || m_count < limit))
        limit = m_count;
    return limit;
}

HRESULT GMLFeatureCollection::CountRows(LONG* total) {
    int64_t sum = 0;
    for (Source& source : m_sources) {
        // The number stays in the source because SetWindows works from it. Counting therefore has
        // to come before windowing.
        HRESULT hr = source.table->RowCount(source.filter.Get(), &source.rows);
        if (FAILED(hr)) return hr;
        // Summed in 64 bits and capped at the largest LONG on return, so large tables cannot wrap
        // to a negative total.
        sum += source.rows;
    }
    *total = LONG(std::min<int64_t>(sum, std::numeric_limits<LONG>::max()));
    return S_OK;
}

void GMLFeatureCollection::SetWindows(LONG start, LONG limit) {
    // The window runs over the sources one after another, as the document lists them.
    LONG skipLeft = start > 0 ? start : 0;
    LONG takeLeft = limit;
    for (Source& source : m_sources) {
        // With sources of 10 and 5 rows, start 8 and limit 4, the first skips 8 and takes 2, and
        // the second skips 0 and takes the other 2. A start beyond a source uses it up with a take
        // of 0 and carries the rest on.
        LONG skip = std::min(skipLeft, source.rows);
        skipLeft -= skip;
        LONG take = source.rows - skip;
        // A negative limit leaves take at all the rows after the skip.
        if (takeLeft >= 0) {
            take = std::min(take, takeLeft);
            takeLeft -= take;
        }
        ComPtr<IQueryFilterWindow> window;
        if (SUCCEEDED(source.filter.As(window)) && window) window->SetWindow(skip, take);
        // From here on rows means the rows to write, no longer the rows matched.
        source.rows = take;
    }
}

// Has three outcomes besides failure: shared with a reference, shared with a null one when no
// source has any, and not shared, where sr is cleared. WriteBoundedBy chooses between a box and a
// null reason from these.
HRESULT GMLFeatureCollection::SharedSpatialReference(bool* shared, ComPtr<ISpatialReference>& sr) {
    *shared = true;
    sr.Reset();
    bool haveCandidate = false;
    for (Source& source : m_sources) {
        ComPtr<ISpatialReference> own;
        HRESULT hr = OutputSpatialReference(source.table.Get(), source.filter.Get(), own);
        if (FAILED(hr)) return hr;
        if (!haveCandidate) {
            if (!own) continue;
            sr = own;
            haveCandidate = true;
            continue;
        }
        if (!SameReference(sr.Get(), own.Get())) {
            *shared = false;
            sr.Reset();
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT GMLFeatureCollection::SchemaLocation(std::u16string* text, bool withWfs) {
    ComPtr<IWFSNameManager> names;
    HRESULT hr = KwCreateInstance(CLSID_WFSNameManager, names);
    if (FAILED(hr)) return hr;
    std::u16string& s = *text;
    s = m_appSchemaURI.View();
    s += u' ';
    s += m_endPoint.View();
    // An end point that already has a query, such as one ending in ?map=1, is continued with & so
    // that there is a single question mark.
    s += m_endPoint.View().find(u'?') == std::u16string_view::npos ? u'?' : u'&';
    s += u"service=WFS&request=DescribeFeatureType&version=";
    s += GMLUtils::ToString(m_wfsVersion);
    s += u"&typename=";
    bool first = true;
    for (Source& source : m_sources) {
        ComPtr<IUnknown> nameObject;
        if (FAILED(hr = TableNameObject(source.table.Get(), nameObject))) return hr;
        BString exposed;
        if (FAILED(hr = names->GetExposedName(nameObject.Get(), exposed.Put()))) return hr;
        if (!first) s += u',';
        first = false;
        // Encoding also turns spaces into %20. A raw space would end the location early, since
        // schemaLocation is a space-separated list of namespace and location pairs.
        AppendUrlValue(s, exposed.View());
    }
    auto pair = [&](const OLECHAR* ns, const OLECHAR* location) {
        s += u' ';
        s += ns;
        s += u' ';
        s += location;
    };
    switch (m_wfsVersion) {
        case wfsVersion100:
            if (withWfs) pair(c_xml_ns_wfs, kWfs100Schema);
            pair(c_xml_ns_gml, kGml212Schema);
            break;
        case wfsVersion110:
            if (withWfs) pair(c_xml_ns_wfs, kWfs110Schema);
            pair(c_xml_ns_gml, kGml311Schema);
            break;
        case wfsVersion200:
            if (withWfs) pair(c_xml_ns_wfs20, kWfs200Schema);
            pair(c_xml_ns_gml32, kGml321Schema);
            break;
        default:
            // By now the text already holds the first pair, so callers must test for S_OK and drop
            // the text on S_FALSE.
            return S_FALSE;
    }
    return S_OK;
}

HRESULT GMLFeatureCollection::WriteBoundedBy(IXMLWriter* writer, IPropertySet* context,
                                             IXMLFlags* flags, bool shared, ISpatialReference* sr,
                                             const OLECHAR* wfsNamespace) {
    // WFS 2.0 collections carry their box in wfs:boundedBy; GML 2 requires one, "unknown" when
    // the sources share no coordinate system.
    const OLECHAR* boxNamespace =
        m_wfsVersion == wfsVersion200 ? wfsNamespace : m_gmlNamespace.Get();
    ComPtr<IEnvelope> box;
    if (shared && sr) {
        for (Source& source : m_sources) {
            ComPtr<IGeoDataset> geoDataset;
            // A source without a usable extent is passed over, not treated as an error. The filter
            // plays no part here: the box spans a dataset's whole extent, not just the rows
            // selected.
            if (FAILED(source.table.As(geoDataset)) || !geoDataset) continue;
            ComPtr<IEnvelope> extent;
            if (FAILED(geoDataset->get_Extent(extent.Put())) || !extent) continue;
            VARIANT_BOOL empty = VARIANT_TRUE;
            extent->get_IsEmpty(&empty);
            if (empty != VARIANT_FALSE) continue;
            ComPtr<IClone> clone;
            ComPtr<IClone> copy;
            ComPtr<IEnvelope> projected;
            // Projecting changes the envelope in place, so it is done on a copy and the object the
            // dataset handed out keeps its coordinates.
            if (FAILED(extent.As(clone)) || !clone || FAILED(clone->Clone(copy.Put())) || !copy ||
                FAILED(copy.As(projected)) || !projected)
                continue;
            if (FAILED(projected->Project(sr))) continue;
            if (!box)
                box = projected;
            else
                box->Union(projected.Get());
        }
    }
    HRESULT hr;
    if (box) {
        ComPtr<IGmlGeometry> envelope;
        ComPtr<IXMLSerializer> serializer;
        // Both helpers are created before the element is opened, so failing to get them leaves
        // nothing to close. A failure in WriteObject does leave boundedBy open, and WriteDocument
        // closes it by depth.
        if (FAILED(hr = KwCreateInstance(CLSID_GmlEnvelopeWriter, envelope))) return hr;
        if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
        if (FAILED(hr = envelope->putref_Geometry(box.Get()))) return hr;
        if (FAILED(hr = writer->StartElement(u"boundedBy", boxNamespace, nullptr, nullptr,
                                             VARIANT_FALSE)))
            return hr;
        if (FAILED(hr = serializer->WriteObject(writer, context, flags, nullptr, nullptr,
                                                envelope.Get())))
            return hr;
        return writer->EndElement();
    }
    // Without a box, versions 1.1.0 and 2.0 simply omit the element.
    if (m_wfsVersion != wfsVersion100) return S_OK;
    if (FAILED(
            hr = writer->StartElement(u"boundedBy", boxNamespace, nullptr, nullptr, VARIANT_FALSE)))
        return hr;
    if (FAILED(hr = writer->StartElement(u"null", m_gmlNamespace.Get(), nullptr, nullptr,
                                         VARIANT_FALSE)))
        return hr;
    // Sources with differing references give "unknown". "inapplicable" covers sources without a
    // reference and those whose extents yielded no box.
    if (FAILED(hr = writer->WriteText(shared ? u"inapplicable" : u"unknown"))) return hr;
    if (FAILED(hr = writer->EndElement())) return hr;
    return writer->EndElement();
}

HRESULT GMLFeatureCollection::WriteDocument(IXMLWriter* writer, IPropertySet* context,
                                            IXMLFlags* flags) {
    const OLECHAR* wfsNamespace = m_wfsVersion == wfsVersion200 ? c_xml_ns_wfs20 : c_xml_ns_wfs;
    ComPtr<IXMLNamespaces> namespaces;
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlNamespaces, namespaces))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
    if (!InScope(writer, m_appSchemaURI.Get()))
        namespaces->Add(m_appSchemaPrefix.Get(), m_appSchemaURI.Get());
    if (!InScope(writer, m_gmlNamespace.Get()))
        namespaces->Add(c_xml_nsprefix_gml, m_gmlNamespace.Get());
    flags->Set(u"determineAOFromSRSFormat", m_determineAxisOrder);

    LONG geometryFormat = 0;
    // An output format without a geometry format ends the call here, before any element has been
    // written.
    if (FAILED(hr = GMLUtils::WFSFmtToGmlGeomFmt(m_outputFormat, &geometryFormat))) return hr;
    // The box serializer and ProcessTable both receive this context, so the settings go in before
    // the paths divide. On a context passed in by the caller they remain after the call.
    context->SetProperty(u"geometryFormat", Variant(geometryFormat));
    context->SetProperty(u"defaultAxisOrder", Variant(m_axisOrder));
    context->SetProperty(u"requestSRSFormat", Variant(m_srsFormat));
    context->SetProperty(GMLUtils::c_output_format_property, Variant(m_outputFormat));

    const bool hits = m_resultType != 1;
    if (m_bareFeature && !hits) return WriteBareFeature(writer, context, flags, namespaces.Get());
    bool shared = false;
    ComPtr<ISpatialReference> sharedSr;
    const std::u16string timeStamp = TimeStamp();
    if (!hits && FAILED(hr = SharedSpatialReference(&shared, sharedSr))) return hr;
    // Counts are asked only where the answer states them: hits, and every WFS 2.0 answer.
    if (hits || m_wfsVersion == wfsVersion200) {
        LONG total = 0;
        if (FAILED(hr = CountRows(&total))) return hr;
        if (m_wfsVersion == wfsVersion200) {
            LONG returned = 0;
            if (!hits) {
                // The total is taken before the windows and the returned number after them: 15
                // matching rows with start 8 and limit 4 give numberMatched 15 and numberReturned
                // 4. A hits answer keeps returned at 0.
                SetWindows(m_startIndex, Limit());
                for (const Source& source : m_sources) returned += source.rows;
            }
            attributes->Add(u"timeStamp", nullptr, timeStamp.c_str());
            attributes->Add(u"numberMatched", nullptr, Decimal(total).c_str());
            attributes->Add(u"numberReturned", nullptr, Decimal(returned).c_str());
        } else {
            attributes->Add(u"numberOfFeatures", nullptr, Decimal(total).c_str());
            attributes->Add(u"timeStamp", nullptr, timeStamp.c_str());
        }
    }

    VARIANT_BOOL compliant = VARIANT_FALSE;
    flags->Get(u"be10Compliant", &compliant);
    if (!InScope(writer, wfsNamespace)) namespaces->Add(c_xml_nsprefix_wfs, wfsNamespace);
    namespaces->Add(c_xml_nsprefix_xlink, c_xml_ns_xlink);
    if (!InScope(writer, c_bstr_xml_ns_xsi)) namespaces->Add(c_xml_nsprefix_xsi, c_bstr_xml_ns_xsi);
    if (compliant == VARIANT_FALSE) {
        std::u16string location;
        if (FAILED(hr = SchemaLocation(&location))) return hr;
        if (hr == S_OK) attributes->Add(u"schemaLocation", c_bstr_xml_ns_xsi, location.c_str());
    }
    BString lockId;
    if (m_lockManager) {
        ComPtr<IWFSLockManager> manager;
        if (FAILED(hr = m_lockManager.As(manager))) return hr;
        // The id is an attribute of the root, so it must exist before StartElement; the locks
        // themselves are prepared later, after the box.
        if (FAILED(hr = manager->NewLockId(lockId.Put()))) return hr;
        attributes->Add(u"lockId", nullptr, lockId.Get());
    }

    if (FAILED(hr = writer->StartElement(u"FeatureCollection", wfsNamespace, attributes.Get(),
                                         namespaces.Get(), VARIANT_FALSE)))
        return hr;
    if (hits) return writer->EndElement();

    // A failed box leaves the document well-formed: its elements are closed or never opened.
    LONG depth = 0;
    // Measured with the root already open, so the loop below stops short of it. At depth 1 with a
    // failure at 3, it closes two elements. If the second reading fails, now equals depth and
    // nothing is closed.
    writer->get_Depth(&depth);
    if (FAILED(WriteBoundedBy(writer, context, flags, shared, sharedSr.Get(), wfsNamespace))) {
        LONG now = depth;
        writer->get_Depth(&now);
        while (now-- > depth) writer->EndElement();
    }
    // Every geometry names its CRS, in the form the box above uses: a client that reads a
    // geometry alone must not guess its axis order.

    Variant issueDate, expirationDate;
    if (m_lockManager && FAILED(hr = PrepareLocks(issueDate.Put(), expirationDate.Put())))
        return hr;

    // Runs on across the sources, so that a limit holds for the whole document and not per table.
    LONG counter = 0;
    const LONG limit = Limit();
    for (Source& source : m_sources) {
        if (m_wfsVersion == wfsVersion200) {
            // The windows for 2.0 were set before the root was written, and a source outside the
            // page has 0 rows left.
            if (source.rows == 0) continue;
        } else if (limit >= 0) {
            ComPtr<IQueryFilterWindow> window;
            // With a limit of 10 and the counter at 7 after the first source, the second gets a
            // window of 3 rows. The lower bound of 0 keeps the size from going negative.
            if (SUCCEEDED(source.filter.As(window)) && window)
                window->SetWindow(0, std::max<LONG>(limit - counter, 0));
        }
        hr = ProcessTable(source.table.Get(), source.filter.Get(), writer, context, flags,
                          m_lockManager ? lockId.Get() : nullptr, &counter, issueDate,
                          expirationDate);
        if (FAILED(hr)) {
            // The source's error is the answer, not that of the clean-up.
            ComPtr<IErrorInfo> error;
            // GetErrorInfo also clears the thread's error object, so it is fetched before
            // FinishLocks can replace it and put back afterwards.
            GetErrorInfo(0, error.Put());
            if (m_lockManager) FinishLocks(false);
            SetErrorInfo(0, error.Get());
            return hr;
        }
    }
    // Committing before the root is closed means a failed commit ends as an error and not as a
    // complete document.
    if (m_lockManager && FAILED(hr = FinishLocks(true))) return hr;
    return writer->EndElement();
}

HRESULT GMLFeatureCollection::WriteBareFeature(IXMLWriter* writer, IPropertySet* context,
                                               IXMLFlags* flags, IXMLNamespaces* namespaces) {
    LONG total = 0;
    // The total itself is not used; the call is needed for the row numbers SetWindows reads.
    HRESULT hr = CountRows(&total);
    if (FAILED(hr)) return hr;
    // A second feature would be a second root.
    SetWindows(m_startIndex, 1);
    // With a limit of 1 at most one source keeps a row. For sources of 3 and 4 rows and start 5,
    // the first is skipped whole and the second gives its third row.
    Source* found = nullptr;
    for (Source& source : m_sources) {
        if (source.rows <= 0) continue;
        found = &source;
        break;
    }
    // Nothing has been written at this point, so S_FALSE tells the caller that there is no feature
    // and no output.
    if (!found) return S_FALSE;
    // The feature stands alone: it declares all it uses, its null values' xsi:nil included.
    if (!InScope(writer, c_bstr_xml_ns_xsi)) namespaces->Add(c_xml_nsprefix_xsi, c_bstr_xml_ns_xsi);
    m_rootSchemaLocation.clear();
    VARIANT_BOOL compliant = VARIANT_FALSE;
    flags->Get(u"be10Compliant", &compliant);
    if (compliant == VARIANT_FALSE) {
        // No WFS element appears in this document, so the WFS schema pair is left out.
        if (FAILED(hr = SchemaLocation(&m_rootSchemaLocation, false))) return hr;
        if (hr != S_OK) m_rootSchemaLocation.clear();
    }
    // Set just for the ProcessTable call below and reset on success and failure alike, so that
    // later output does not pick up these declarations.
    m_rootNamespaces = ComPtr<IXMLNamespaces>(namespaces);
    LONG counter = 0;
    const Variant noDate;
    hr = ProcessTable(found->table.Get(), found->filter.Get(), writer, context, flags, nullptr,
                      &counter, noDate, noDate);
    m_rootNamespaces.Reset();
    // Other success codes become S_OK, which keeps S_FALSE reserved for "no feature found".
    return FAILED(hr) ? hr : S_OK;
}

HRESULT GMLFeatureCollection::PrepareLocks(VARIANT* issueDate, VARIANT* expirationDate) {
    ComPtr<IWFSLockManager> manager;
    ComPtr<IWFSLockManagerAdd> add;
    ComPtr<ITransactions> transactions;
    HRESULT hr;
    // The three interfaces are obtained before anything is changed, so an unsuitable object fails
    // with no transaction open. Success leaves both a transaction and an add sequence open, and
    // the caller must end them with FinishLocks.
    if (FAILED(hr = m_lockManager.As(manager))) return hr;
    if (FAILED(hr = m_lockManager.As(add))) return hr;
    if (FAILED(hr = m_lockWorkspace.As(transactions))) return hr;
    if (FAILED(hr = manager->GetExpirationDate(m_lockExpiry, issueDate, expirationDate))) return hr;
    if (FAILED(hr = manager->Refresh())) return hr;
    if (FAILED(hr = transactions->StartTransaction())) return hr;
    if (FAILED(hr = add->BeginAdd())) {
        // No transaction outlives the answer that opened it.
        ComPtr<IErrorInfo> error;
        GetErrorInfo(0, error.Put());
        transactions->AbortTransaction();
        SetErrorInfo(0, error.Get());
        return hr;
    }
    return S_OK;
}

HRESULT GMLFeatureCollection::FinishLocks(bool commit) {
    ComPtr<IWFSLockManagerAdd> add;
    // The add sequence was begun inside the transaction, so it is ended first, whether a commit or
    // an abort follows.
    if (SUCCEEDED(m_lockManager.As(add))) add->EndAdd();
    ComPtr<ITransactions> transactions;
    HRESULT hr = m_lockWorkspace.As(transactions);
    if (FAILED(hr)) return hr;
    return commit ? transactions->CommitTransaction() : transactions->AbortTransaction();
}
