#include "wfs2/engine/exporters/wfs2_exporter_base.h"

#include "com/bstr.h"
#include "com/factory.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "xml/xml_escape.h"

WFS2ExporterBase::WFS2ExporterBase(std::u16string name, bool zip)
    : m_name(std::move(name)), m_zip(zip) {}

WFS2ExporterBase::~WFS2ExporterBase() = default;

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
    m_geometryPropertyName = geometryPropertyName;
    m_srsCode = srsCode;
    m_swapAxis = swapAxis;
    m_layerCatalog = layerCatalog;
}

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

bool WFS2ExporterBase::WriteDocument(const std::function<bool(const char*, size_t)>& sink,
                                     bool bodyOnly) {
    if (!bodyOnly && !m_header.empty() && !sink(m_header.data(), m_header.size())) return false;
    if (!m_body.WriteTo(sink)) return false;
    if (!bodyOnly && !m_footer.empty() && !sink(m_footer.data(), m_footer.size())) return false;
    return true;
}

void WFS2ExporterBase::WriteResponse(IStream* responseStream) {
    if (m_body.Failed()) {
        ReportError(u"The features could not be buffered for the response.");
        return;
    }
    if (m_zip) {
        WriteZippedResponse(responseStream);
        return;
    }
    if (m_bareFeatures && m_body.Empty()) {
        // Asked for by id and none found: what WFS 2.0 answers for an unknown id.
        if (m_report)
            m_report->Add(u"Exporter", u"NotFound", u"Unknown", u"The result is empty.", u"404");
        return;
    }
    bool streamFailed = false;
    auto sink = [&](const char* bytes, size_t size) {
        if (!WriteToStream(responseStream, bytes, size)) streamFailed = true;
        return !streamFailed;
    };
    if (!WriteDocument(sink, m_bareFeatures) && !streamFailed)
        ReportError(u"The buffered features could not be read back.");
}

void WFS2ExporterBase::GetContent(std::u16string& text) {
    std::string bytes;
    auto sink = [&](const char* data, size_t size) {
        bytes.append(data, size);
        return true;
    };
    if (m_bareFeatures && m_body.Empty()) {
        text += u' ';
        return;
    }
    WriteDocument(sink, m_bareFeatures);
    AppendUtf8ToUtf16(bytes, text);
}

namespace {
bool IsNullableField(IField* field) {
    VARIANT_BOOL nullable = VARIANT_FALSE;
    return field && SUCCEEDED(field->get_IsNullable(&nullable)) && nullable != VARIANT_FALSE;
}
}  // namespace

bool WFS2ExporterBase::AppendAttributeValue(std::string& out, IField* field, LONG fieldType,
                                            const VARIANT& value) {
    const bool isNull = value.vt == VT_NULL || value.vt == VT_EMPTY;
    if (isNull && IsNullableField(field)) return true;
    if (fieldType >= 0 && fieldType <= 6) {
        AppendXmlValue(out, fieldType, value);
    } else if (fieldType == 10 || fieldType == 12) {
        // GUID and XML values are texts.
        AppendXmlValue(out, 4, value);
    }
    return false;
}

void WFS2ExporterBase::AppendPropertyElement(std::u16string_view fieldName,
                                             const std::string& value, bool nil) {
    std::string& body = m_body.Text();
    body += "      <";
    body += m_prefix8;
    body += ':';
    const size_t nameStart = body.size();
    AppendUtf16ToUtf8(fieldName, body);
    const size_t nameLength = body.size() - nameStart;
    if (nil) body += " xsi:nil=\"true\"";
    body += '>';
    body += value;
    body += "</";
    body += m_prefix8;
    body += ':';
    body.append(body, nameStart, nameLength);
    body += ">\n";
}
