// WFS2ExporterBase: the protocol through which the feature loop pushes one document into an
// output-format writer, the document kept as header, body and footer, and the value formatting
// every writer shares. Call order: BeginDocument; per query BeginFeatureType, per feature
// BeginFeature, WriteProperty per field, EndFeature, then EndFeatureType; EndDocument; then
// WriteResponse (GetFeature) or GetContent (GetPropertyValue).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gml/axis_order_rule.h"
#include "com/stream.h"
#include "com/types.h"
#include "com/variant.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/field.h"
#include "geometry/geometry.h"
#include "wfs2/engine/exporters/document_body.h"

class ExceptionReport;
class LayerCatalog;

class WFS2ExporterBase {
  public:
    // The srsName form the request asked for (None without one) and the meaning of the short
    // form; set before BeginDocument and before each BeginFeatureType.
    void SetSrsForm(AxisOrder::SrsForm asked, bool shortLatFirst) {
        m_srsAsked = asked;
        m_shortLatFirst = shortLatFirst;
        m_srsText.clear();
    }

    WFS2ExporterBase(std::u16string name, bool zip);
    virtual ~WFS2ExporterBase();
    WFS2ExporterBase(const WFS2ExporterBase&) = delete;
    WFS2ExporterBase& operator=(const WFS2ExporterBase&) = delete;

    virtual void BeginDocument(IPropertySet* config, std::u16string_view version,
                               std::u16string_view serviceUrl, std::u16string_view namespacePrefix,
                               std::u16string_view namespaceURI, bool bareFeatures,
                               std::u16string_view timeStamp, long srsCode, bool swapAxis,
                               ExceptionReport* report);
    virtual void BeginFeatureType(std::u16string_view typeName,
                                  std::u16string_view geometryPropertyName, long srsCode,
                                  bool swapAxis, const LayerCatalog* layerCatalog);
    virtual void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) = 0;
    // One published field: fieldType the geodatabase type code, geometryType the code of the
    // field's geometry definition (0 without), fieldName the published name.
    virtual void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType,
                               LONG geometryType, std::u16string_view fieldName,
                               const VARIANT& value) = 0;
    virtual void EndFeature(std::u16string_view typeName) = 0;
    virtual void EndFeatureType() {}
    virtual void EndDocument(long numberMatched) = 0;
    // Whether the writer takes no more features; the feature loop then stops reading rows.
    virtual bool Full() const { return false; }
    // Whether the writer wants the counts before the features (BeginFeatures) to send them on
    // as they come; only after StreamInto.
    virtual bool WantsCountsFirst() const { return false; }
    // The counts of the whole document, before the first BeginFeatureType.
    virtual void BeginFeatures(long /*numberMatched*/, long /*numberReturned*/) {}
    // The stream WriteResponse will get, for writers that send features on as they come.
    void StreamInto(IStream* stream) { m_stream = stream; }
    // The finished document into the response stream, zipped when the writer was made so.
    virtual void WriteResponse(IStream* responseStream);
    // Appends the document to text.
    virtual void GetContent(std::u16string& text);

    std::u16string GetName() const { return m_name; }
    // An exporter entry (status 403) in the request's report.
    void ReportError(std::u16string_view text);
    // The text of an attribute value inside an XML element.
    std::u16string FormatXmlValue(LONG fieldType, const VARIANT& value);
    // Where temporary files go (spilled features, zip folders); the system temporary folder
    // when empty.
    void SetWorkFolder(std::u16string folder);
    // A new folder path (not created) in the work folder, named by a GUID.
    std::u16string MakeTempFolderPath() const;
    // Zips the document as one text file and streams the archive into responseStream.
    void WriteZippedResponse(IStream* responseStream);

    long FeatureCount() const { return m_featureCount; }
    // The request asks for the number of features only (resultType hits).
    void SetHits(bool hits) { m_hits = hits; }

  protected:
    // Extension of the text file inside a zip archive.
    virtual std::u16string_view FileExtension() const { return u"txt"; }
    // FormatXmlValue appended to out as UTF-8.
    void AppendXmlValue(std::string& out, LONG fieldType, const VARIANT& value);
    // One property element of the GML writers, written in place into the body. A null of a
    // nullable field stays a null (xsi:nil where nilAllowed, else no element), whatever its type;
    // the type defaults are for the others. appendGeometry(out) writes a geometry value and says
    // whether it could; a geometry it cannot write counts as a null.
    void WriteAttributeElement(IField* field, LONG fieldType, std::u16string_view fieldName,
                               const VARIANT& value, bool nilAllowed);
    template <class AppendGeometry>
    void WriteGeometryElement(IField* field, std::u16string_view fieldName, bool nilAllowed,
                              AppendGeometry appendGeometry) {
        const PropertyTags& tags = TagsOf(fieldName, field);
        std::string& body = m_body.Text();
        const size_t mark = body.size();
        body += tags.open;
        if (appendGeometry(body)) {
            body += tags.close;
            return;
        }
        body.resize(mark);
        if (!tags.nullable) {
            body += tags.open;
            body += tags.close;
        } else if (nilAllowed) {
            body += tags.openNil;
            body += tags.close;
        }
    }
    // The whole document (header, body, footer, or the body alone for bare features) to sink.
    bool WriteDocument(const std::function<bool(const char*, size_t)>& sink, bool bodyOnly);
    // Writes bytes into the response stream; false (and an entry) when the stream refuses.
    bool WriteToStream(IStream* stream, const char* bytes, size_t size);
    // From here on the body goes to the response stream as it is written.
    void StreamBody();
    // "    <prefix:Type" of a feature's start tag; a bare feature declares the namespaces it uses.
    void OpenFeatureTag(std::string& body, std::string_view gmlNamespace) const;
    // "    </prefix:Type>" and a line feed.
    void CloseFeatureTag(std::string& body) const;
    // Each field of the current type that the service does not hide, with its type.
    void ForEachTypeField(const std::function<void(IField* field, LONG type)>& visit) const;
    // The name a field of the current type is published under: its own when the catalog has none.
    std::u16string PublishedFieldName(IField* field) const;
    bool CompliantMode() const;

    IPropertySet* m_config = nullptr;
    ExceptionReport* m_report = nullptr;
    const LayerCatalog* m_layerCatalog = nullptr;
    std::u16string m_name;
    bool m_zip;
    std::u16string m_version;
    std::u16string m_serviceUrl;
    std::u16string m_namespacePrefix;
    std::u16string m_namespaceURI;
    bool m_bareFeatures = false;
    std::u16string m_timeStamp;
    long m_srsCode = 0;
    bool m_swapAxis = false;  // positions written latitude (northing) first
    AxisOrder::SrsForm m_srsAsked = AxisOrder::SrsForm::None;
    bool m_shortLatFirst = false;  // what the short "EPSG:" form means in this version
    std::string m_header;
    DocumentBody m_body;
    std::string m_footer;
    std::u16string m_typeName;
    std::u16string m_geometryPropertyName;
    long m_featureCount = 0;
    bool m_hits = false;

    // UTF-8 forms the templates insert: the prefix, and the URI, end point, version and time
    // stamp escaped for attribute values.
    std::string m_prefix8;
    std::string m_uri8;
    std::string m_typeName8;  // the current type
    std::string m_serviceUrl8;
    std::string m_version8;
    std::string m_timeStamp8;
    std::u16string m_workFolder;
    int m_compliantMode = -1;     // read once: -1 not yet
    IStream* m_stream = nullptr;  // borrowed: the response of StreamInto
    bool m_streaming = false;     // header and features went to m_stream already
    // The element tags of the current type's properties, made once, in the order they come.
    struct PropertyTags {
        std::u16string name;
        std::string open;     // "      <prefix:name>"
        std::string openNil;  // "      <prefix:name xsi:nil=\"true\">"
        std::string close;    // "</prefix:name>\n"
        bool nullable;
    };
    const PropertyTags& TagsOf(std::u16string_view fieldName, IField* field) {
        if (m_nameCursor < m_tags.size() && m_tags[m_nameCursor].name == fieldName)
            return m_tags[m_nameCursor++];
        return FindTags(fieldName, field);
    }
    const PropertyTags& FindTags(std::u16string_view fieldName, IField* field);
    std::vector<PropertyTags> m_tags;
    size_t m_nameCursor = 0;

    // The srsName attribute text of a geometry for a GML version, kept while the geometries
    // share one spatial reference.
    const std::string& SrsAttribute(long gmlVersion, IGeometry* geometry);
    // The srsName of a code for a GML version that names the axis order written (m_swapAxis):
    // the form asked for when it does.
    std::u16string SrsNameFor(long gmlVersion, long code) const;

  private:
    ISpatialReference* m_srsOf = nullptr;  // compared only, never used
    ComPtr<ISpatialReference> m_srsHeld;
    std::string m_srsText;
};

// The text of a value inside JSON (the caller adds the quotes of strings).
std::u16string FormatJsonValue(const VARIANT& value);
// The srsName of a geometry for GML version code 212, 311 or 321 (any other: the 321 form).
std::u16string FormatSrsName(long gmlVersion, IGeometry* geometry);
// The srsName text of an EPSG code, as FormatSrsName writes it.
std::u16string FormatSrsCode(long gmlVersion, long code);
std::u16string VornJsonFieldTypeName(LONG fieldType);
// Readies a geometry for reading its coordinates: curves become straight segments.
void PrepareExportGeometry(IGeometry* geometry);
// The geometry a property value carries, readied for export; null when it carries none.
ComPtr<IGeometry> GeometryToExport(LONG fieldType, const VARIANT& value);
// Puts every file of folder into a new archive at archivePath, deletes them and the folder.
void ZipFolder(std::u16string_view folder, std::u16string_view archivePath);
