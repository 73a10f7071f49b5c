/*
 * Holds the state and the helpers that the output writers share. The begin calls store the
 * request's texts and reset what is cached per feature type; property elements are then appended
 * to the body through cached tags, and the end of the run sends header, body and footer to a
 * stream, a zip archive or a string. Two caches carry most of the per-feature work: the element
 * tags, followed by a cursor, and the srsName attribute, kept for the last spatial reference.
 * Failures do not throw here but become entries in the request's report.
 */
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

#include "gml/xml_utils_axis.h"

#include "com/bstr.h"
#include "com/factory.h"
#include "gdb/table.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "xml/xml_escape.h"

WFS2ExporterBase::WFS2ExporterBase(std::u16string name, bool zip)
    : m_name(std::move(name)), m_zip(zip) {}

WFS2ExporterBase::~WFS2ExporterBase() = default;

// Texts are copied, but config and report are kept as plain pointers without a reference taken, so
// both must outlive the exporter's use of them. An override has to call this before it relies on
// the members set here.
void WFS2ExporterBase::BeginDocument(IPropertySet* config, std::u16string_view version,
                                     std::u16string_view serviceUrl,
                                     std::u16string_view namespacePrefix,
                                     std::u16string_view namespaceURI, bool bareFeatures,
                                     std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                     ExceptionReport* report) {
    m_config = config;
    m_version = version;
    m_serviceUrl = serviceUrl;
    m_namespacePrefix = namespacePrefix;
    m_namespaceURI = namespaceURI;
    m_bareFeatures = bareFeatures;
    m_timeStamp = timeStamp;
    m_srsCode = srsCode;
    m_swapAxis = swapAxis;
    m_report = report;
    m_featureCount = 0;
    m_compliantMode = -1;
    // The prefix is a published XML name; the other texts come from the configuration or the
    // request URL and go into attribute values.
    m_prefix8 = Utf16ToUtf8(m_namespacePrefix);
    // The escaper appends, so each target is emptied first; otherwise a second document would
    // carry the texts of the one before.
    m_uri8.clear();
    XmlAppendEscapedUtf8(m_uri8, m_namespaceURI);
    m_serviceUrl8.clear();
    XmlAppendEscapedUtf8(m_serviceUrl8, m_serviceUrl);
    m_version8.clear();
    XmlAppendEscapedUtf8(m_version8, m_version);
    m_timeStamp8.clear();
    XmlAppendEscapedUtf8(m_timeStamp8, m_timeStamp);
}

void WFS2ExporterBase::BeginFeatureType(std::u16string_view typeName,
                                        std::u16string_view geometryPropertyName, long srsCode,
                                        bool swapAxis, const LayerCatalog* layerCatalog) {
    m_typeName = typeName;
    m_typeName8 = Utf16ToUtf8(typeName);
    m_geometryPropertyName = geometryPropertyName;
    m_srsCode = srsCode;
    m_swapAxis = swapAxis;
    // The attribute text depends on the axis order, which may differ for this type, so the next
    // geometry has to build it again even if its spatial reference is the same.
    m_srsText.clear();
    m_layerCatalog = layerCatalog;
    // Tags hold the field names and nullability of one type, so they cannot outlive it.
    m_tags.clear();
    m_nameCursor = 0;
}

// The slow path of TagsOf, taken when the cursor does not point at the wanted name. With tags A,
// B, C and a feature that skips B, the cursor stands at 1 when C comes; the scan finds 2 and
// leaves the cursor at 3. The next feature's A is then found by one scan from the start. The
// returned reference points into m_tags and holds only until another tag is added.
const WFS2ExporterBase::PropertyTags& WFS2ExporterBase::FindTags(std::u16string_view fieldName,
                                                                 IField* field) {
    // Properties come in the same order for every feature of a type: one comparison each.
    if (m_nameCursor >= m_tags.size() || m_tags[m_nameCursor].name != fieldName) {
        size_t found = 0;
        while (found < m_tags.size() && m_tags[found].name != fieldName) ++found;
        if (found == m_tags.size()) {
            const std::string qualified = m_prefix8 + ":" + Utf16ToUtf8(fieldName);
            VARIANT_BOOL nullable = VARIANT_FALSE;
            // Asked once per type and name. Without a field the property counts as not nullable,
            // so its nulls are written as an element and not left out.
            if (field) field->get_IsNullable(&nullable);
            m_tags.push_back({std::u16string(fieldName), "      <" + qualified + ">",
                              "      <" + qualified + " xsi:nil=\"true\">",
                              "</" + qualified + ">\n", nullable != VARIANT_FALSE});
        }
        m_nameCursor = found;
    }
    return m_tags[m_nameCursor++];
}

// Without a report the message is dropped.
void WFS2ExporterBase::ReportError(std::u16string_view text) {
    if (m_report)
        m_report->Add(u"Exporter", u"InvalidParameterValue", u"Unknown", std::u16string(text),
                      u"403");
}

void WFS2ExporterBase::SetWorkFolder(std::u16string folder) {
    m_workFolder = std::move(folder);
    m_body.SetSpillFolder(m_workFolder);
}

bool WFS2ExporterBase::CompliantMode() const {
    return intake::EqualsNoCase(GetProperty(m_config, u"Abstract"), u"compliantMode");
}

// The tag is left open, without its closing bracket, so that the caller can add attributes. The
// URI was escaped in BeginDocument and must not be escaped again.
void WFS2ExporterBase::OpenFeatureTag(std::string& body, std::string_view gmlNamespace) const {
    body += "    <";
    body += m_prefix8;
    body += ':';
    body += m_typeName8;
    if (!m_bareFeatures) return;
    body += " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:gml=\"";
    body += gmlNamespace;
    body += "\" xmlns:";
    body += m_prefix8;
    body += "=\"";
    body += m_uri8;
    body += '"';
}

void WFS2ExporterBase::CloseFeatureTag(std::string& body) const {
    body += "    </";
    body += m_prefix8;
    body += ':';
    body += m_typeName8;
    body += ">\n";
}

// The stream pointer is copied into the callback, so StreamInto has to come first, and a later
// StreamInto does not redirect the body. The flag makes WriteResponse send only what is left.
void WFS2ExporterBase::StreamBody() {
    IStream* stream = m_stream;
    m_body.StreamTo([this, stream](const char* bytes, size_t size) {
        return WriteToStream(stream, bytes, size);
    });
    m_streaming = true;
}

// Walks the fields of the table, not those of the catalog, and visits nothing when there is no
// catalog, feature class or field list.
void WFS2ExporterBase::ForEachTypeField(
    const std::function<void(IField* field, LONG type)>& visit) const {
    if (!m_layerCatalog) return;
    ComPtr<IFeatureClass> featureClass;
    m_layerCatalog->GetFeatureClass(m_layerCatalog->GetTableName(m_typeName), featureClass);
    ComPtr<IFields> fields;
    if (featureClass) featureClass->get_Fields(fields.Put());
    // The table knows nothing of the fields the service hides; the catalog's copies do.
    ComPtr<IFields> published;
    m_layerCatalog->GetFields(m_layerCatalog->GetTableName(m_typeName), published);
    LONG count = 0;
    if (fields) fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        if (published) {
            BString name;
            field->get_Name(name.Put());
            LONG index = -1;
            ComPtr<IField> copy;
            VARIANT_BOOL visible = VARIANT_TRUE;
            // A field is skipped only when its catalog copy is found and says it is not visible.
            // If any of these lookups fails, the field is visited.
            if (SUCCEEDED(published->FindField(name.Get(), &index)) && index >= 0 &&
                SUCCEEDED(published->get_Field(index, copy.Put())) && copy &&
                SUCCEEDED(copy->get_Visible(&visible)) && !visible)
                continue;
        }
        // Stays -1 when the type cannot be read, and the visitor still gets the field.
        LONG type = -1;
        field->get_Type(&type);
        visit(field.Get(), type);
    }
}

std::u16string WFS2ExporterBase::PublishedFieldName(IField* field) const {
    BString name;
    field->get_Name(name.Put());
    std::u16string published;
    if (m_layerCatalog)
        published =
            m_layerCatalog->GetPropertyName(m_layerCatalog->GetTableName(m_typeName), name.View());
    return published.empty() ? std::u16string(name.View()) : published;
}

// Stream lengths are 32-bit, so large buffers go out in pieces of at most 1 GiB: 2.5 GiB takes
// three writes. A short write counts as a failure, as does a missing stream, and the entry is made
// here, so callers need not add their own.
bool WFS2ExporterBase::WriteToStream(IStream* stream, const char* bytes, size_t size) {
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
        ULONG written = 0;
        if (!stream || FAILED(stream->Write(bytes, piece, &written)) || written != piece) {
            ReportError(u"The response could not be written.");
            return false;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

// Stops at the first refusal. False means either that the sink refused or that the body could not
// be passed on; a caller that must tell the two apart has to track its sink itself.
bool WFS2ExporterBase::WriteDocument(const std::function<bool(const char*, size_t)>& sink,
                                     bool bodyOnly) {
    if (!bodyOnly && !m_header.empty() && !sink(m_header.data(), m_header.size())) return false;
    if (!m_body.WriteTo(sink)) return false;
    if (!bodyOnly && !m_footer.empty() && !sink(m_footer.data(), m_footer.size())) return false;
    return true;
}

void WFS2ExporterBase::WriteResponse(IStream* responseStream) {
    // Tested before anything else, so that a document with lost features is not passed off as
    // complete.
    if (m_body.Failed()) {
        ReportError(u"The features could not be buffered for the response.");
        return;
    }
    if (m_streaming) {
        // The header and most features are out already; the rest follows.
        auto sink = [&](const char* bytes, size_t size) {
            return WriteToStream(responseStream, bytes, size);
        };
        // A header still held in m_header would be sent now, after the features, so a writer that
        // has sent its header early must leave that member empty.
        WriteDocument(sink, false);
        return;
    }
    if (m_bareFeatures && m_body.Empty()) {
        // Asked for by id and none found: what WFS 2.0 answers for an unknown id, zipped or not.
        if (m_report)
            m_report->Add(u"Exporter", u"NotFound", u"ID", u"The result is empty.", u"404");
        return;
    }
    if (m_zip) {
        WriteZippedResponse(responseStream);
        return;
    }
    // Tells a refused stream, which WriteToStream has already reported, from a body that could not
    // be read back, so one failure gives one entry.
    bool streamFailed = false;
    auto sink = [&](const char* bytes, size_t size) {
        if (!WriteToStream(responseStream, bytes, size)) streamFailed = true;
        return !streamFailed;
    };
    if (!WriteDocument(sink, m_bareFeatures) && !streamFailed)
        ReportError(u"The buffered features could not be read back.");
}

void WFS2ExporterBase::GetContent(std::u16string& text) {
    // The whole document is gathered as UTF-8 before it is converted, because a piece may end in
    // the middle of a multi-byte character.
    std::string bytes;
    auto sink = [&](const char* data, size_t size) {
        bytes.append(data, size);
        return true;
    };
    // An empty bare result gives one space instead of no text at all.
    if (m_bareFeatures && m_body.Empty()) {
        text += u' ';
        return;
    }
    WriteDocument(sink, m_bareFeatures);
    AppendUtf8ToUtf16(bytes, text);
}

void WFS2ExporterBase::WriteAttributeElement(IField* field, LONG fieldType,
                                             std::u16string_view fieldName, const VARIANT& value,
                                             bool nilAllowed) {
    // Fetched before the null test, so the cursor moves past a property even when no element is
    // written for it.
    const PropertyTags& tags = TagsOf(fieldName, field);
    std::string& body = m_body.Text();
    if ((value.vt == VT_NULL || value.vt == VT_EMPTY) && tags.nullable) {
        if (nilAllowed) {
            body += tags.openNil;
            body += tags.close;
        }
        return;
    }
    body += tags.open;
    // A null reaches this point only for a field that is not nullable. Types outside these ranges
    // give an element with nothing in it.
    if (fieldType >= 0 && fieldType <= 6)
        AppendXmlValue(body, fieldType, value);
    else if (fieldType == 10 || fieldType == 12)
        AppendXmlValue(body, 4, value);  // GUID and XML values are texts
    body += tags.close;
}

// Version 212 starts from the short form, the others from the URN; WrittenForm then settles the
// form from the one asked for and the axis order. For 212 a short result is formatted as 212 and a
// URN result as 321, while 311 with a URN stays 311.
std::u16string WFS2ExporterBase::SrsNameFor(long gmlVersion, long code) const {
    using AxisOrder::SrsForm;
    const AxisOrder::SrsForm form =
        AxisOrder::WrittenForm(m_srsAsked, gmlVersion == 212 ? SrsForm::Short : SrsForm::Urn, code,
                               XmlUtils::GmlSwapAxis(code), m_swapAxis, m_shortLatFirst);
    // GML 2 has no URN of its own: latitude first is written under the canonical URN there too.
    if (form == SrsForm::Urn || form == SrsForm::Short)
        return FormatSrsCode(form == SrsForm::Short ? 212
                             : gmlVersion == 212    ? 321
                                                    : gmlVersion,
                             code);
    return AxisOrder::SrsNameText(form, code);
}

// Rebuilt only when the text was cleared or the spatial reference is another object. The GML
// version is not part of that test, so calls between two clears must all pass the same one. A
// geometry without a reference gets code 0.
const std::string& WFS2ExporterBase::SrsAttribute(long gmlVersion, IGeometry* geometry) {
    ComPtr<ISpatialReference> sr;
    if (geometry) geometry->get_SpatialReference(sr.Put());
    if (m_srsText.empty() || sr.Get() != m_srsOf) {
        m_srsText = " srsName=\"";
        LONG code = 0;
        if (sr) sr->get_FactoryCode(&code);
        AppendUtf16ToUtf8(SrsNameFor(gmlVersion, code), m_srsText);
        m_srsText += '"';
        // Held so that the address compared stays this reference's.
        m_srsHeld = sr;
        m_srsOf = sr.Get();
    }
    return m_srsText;
}
