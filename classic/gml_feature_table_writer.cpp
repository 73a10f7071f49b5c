// GMLFeatureCollection::ProcessTable: the per-table feature writer. Everything a row needs that
// does not change from row to row (field names and kinds, the UTF-8 tags, the GML geometry
// objects) is made once per table; each row then goes from the cursor into the output stream as
// prepared bytes and typed values, without a document tree.
#include <string>
#include <vector>

#include "classic/gml_feature_collection.h"
#include "classic/gml_feature_type_functions.h"
#include "classic/wfs_lock_manager_interface.h"
#include "classic/wfs_name_manager_interface.h"
#include "module/com_class.h"
#include "com/factory.h"
#include "core/server_logger.h"
#include "core/value_converter.h"
#include "core/variant.h"
#include "gdb/cursor.h"
#include "gdb/gdb_types.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"
#include "module/messages.h"
#include "xml/xml_constants.h"

namespace {

constexpr OLECHAR kLogTag[] = u"vornGeoDatabaseDistributed.GMLFeatureCollection.ProcessTable";
constexpr int kLogDetail = 100;
constexpr int kLogCode = 92008;
constexpr unsigned kMsgNoWellKnownId = 12023;
// Passed to ReportError as the interface that failed, for errors about a single feature. It has to
// stay equal to the id of IGMLFeature in classic/gml_feature_interface.h, because it is spelled
// out a second time here.
constexpr IID kIidGMLFeature = KwGuid("1EBA63FB-BDA0-4489-B5B1-2BF4BEB13EB3");
// Gathered bytes go to the response in pieces of about this size.
constexpr size_t kFlushSize = 64 * 1024;
constexpr OLECHAR kCantSerializeGeometry[] = u"The geometry type can't be serialized to GML.";

// Geometry type codes of the platform geometry objects, in the order of the writer objects.
enum GeometryKind : LONG {
    // Also the start value for a table in which no geometry field is found. The codes double as
    // indexes into the arrays of geometry writer objects, so their slot 0 stays empty and a code
    // outside 1 to 4 has to be refused before it is used as an index.
    kNoGeometry = 0,
    kPoint = 1,
    kMultipoint = 2,
    kPolyline = 3,
    kPolygon = 4
};

// Collects what the XML writer writes during a table, so that a row goes to the response in a
// few large writes instead of one write per value.
class AppendStream final : public ComClass<AppendStream, ISequentialStream> {
  public:
    static constexpr const OLECHAR* kClassName = u"AppendStream";
    explicit AppendStream(std::string& buffer) : ComClass(nullptr), buffer_(buffer) {}
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // Takes the whole block each time, so the XML writer never sees a short write from here. The
    // real response stream is reached later, through TableWriter::Flush.
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        buffer_.append(static_cast<const char*>(data), size);
        if (written) *written = size;
        return S_OK;
    }

  private:
    // Not owned: it is the pending_ string of the TableWriter. The writer may hold this stream by
    // reference count, so it must be pointed elsewhere before that string goes away.
    std::string& buffer_;
};

// What is known about one field before the first row is read. The plan at position i belongs to
// field index i of the table, so hidden fields keep their entry too; leaving them out would shift
// the values of the fields behind them.
struct FieldPlan {
    LONG type = -1;
    bool visible = false;
    BString exposed;
    std::string startTag, endTag;
};

// The prefix bound to namespaceUri in the document so far, as UTF-8.
std::string PrefixOf(IXMLWriter* writer, const OLECHAR* namespaceUri) {
    // A failed lookup and an unbound namespace both give an empty string, which AppendTag and
    // PrepareTags take to mean a name without prefix and colon.
    BString prefix;
    if (FAILED(writer->LookupPrefix(namespaceUri, prefix.Put())) || prefix.IsNull()) return {};
    return prefix.Utf8();
}

// Appends one complete tag. With prefix gml and name featureMember the qualified name is
// gml:featureMember; with an empty prefix it is just featureMember. The name is copied as it is,
// without escaping, so it must already be a valid XML name.
void AppendTag(std::string& out, bool end, const std::string& prefix, const std::string& name) {
    out += end ? "</" : "<";
    if (!prefix.empty()) {
        out += prefix;
        out += ':';
    }
    out += name;
    out += '>';
}

// Writes one table in two steps: Prepare builds all that stays the same from row to row, then Run
// loops over the cursor. Ready-made tags are appended directly to pending_, while the XML writer
// reaches the same string through gather_. The output is in order only if what the writer is given
// arrives in pending_ before the next tag is appended.
class TableWriter {
  public:
    // Keeps references and raw pointers to its arguments, not copies, so the object must not
    // outlive the call that creates it. ProcessTable holds it as a local variable for that reason.
    TableWriter(GMLFeatureCollection& owner, IXMLWriter* writer, IPropertySet* context,
                IXMLFlags* flags, LONG outputFormat, LONG wfsVersion, const BString& appSchemaURI,
                const BString& gmlNamespace, IXMLNamespaces* rootNamespaces,
                const std::u16string& rootSchemaLocation)
        : owner_(owner),
          writer_(writer),
          context_(context),
          flags_(flags),
          outputFormat_(outputFormat),
          wfsVersion_(wfsVersion),
          appSchemaURI_(appSchemaURI),
          gmlNamespace_(gmlNamespace),
          rootNamespaces_(rootNamespaces),
          rootSchemaLocation_(rootSchemaLocation) {}

    HRESULT Prepare(ITable* table, IQueryFilter* filter);
    HRESULT Run(LONG* counter);
    // Every row written from now on gets a lock row of lockId.
    HRESULT LockRows(ITable* table, IWFSLockManagerAdd* locks, BSTR lockId,
                     const VARIANT& issueDate, const VARIANT& expirationDate);

  private:
    HRESULT Fail(HRESULT hr, unsigned messageId, const OLECHAR* text, REFIID iid) {
        return owner_.ReportError(hr, messageId, text, iid);
    }
    // The prefix the tags use for namespaceUri: a bare feature's own, else the one in scope.
    std::string Prefix(const OLECHAR* namespaceUri) const;
    // A bare feature's start tag: its declarations, id and schema location.
    HRESULT StartRoot();
    HRESULT SetAxisFlags(ITable* table, IQueryFilter* filter, IPropertySet* properties);
    HRESULT PrepareFields(ITable* table, IWFSNameManager2* names, IUnknown* nameObject);
    HRESULT PrepareTags(const BString& typeName);
    HRESULT WriteRow(IRow* row);
    HRESULT WriteField(IRow* row, LONG index, FieldPlan& field);
    HRESULT WriteValue(const VARIANT& value, LONG index, FieldPlan& field);
    HRESULT WriteGeometry(const VARIANT& value, FieldPlan& field);
    // Hands what the row loop gathered to the response stream.
    HRESULT Flush() {
        if (pending_.empty()) return S_OK;
        ULONG written = 0;
        // The size is taken before the string is cleared, as it is needed for the comparison
        // below. After the write the bytes are gone whether it succeeded or not, so a short write
        // cannot be continued and counts as a failure.
        const ULONG size = ULONG(pending_.size());
        HRESULT hr = stream_->Write(pending_.data(), size, &written);
        pending_.clear();
        if (FAILED(hr)) return hr;
        return written == size ? S_OK : E_FAIL;
    }

  public:
    // The writer writes into the gathered bytes while the table is written, and into the
    // response again afterwards, whatever way the table ends.
    ~TableWriter() {
        // Runs before the members are destroyed, so stream_ is still held here. Without this step
        // the writer would go on writing into a string that no longer exists. Bytes still in
        // pending_ after a failed row are dropped, not sent.
        if (redirected_) writer_->SetOutput(stream_.Get());
    }

  private:
    GMLFeatureCollection& owner_;
    IXMLWriter* writer_;
    IPropertySet* context_;
    IXMLFlags* flags_;
    const LONG outputFormat_;
    const LONG wfsVersion_;
    const BString& appSchemaURI_;
    const BString& gmlNamespace_;
    // Set for a bare feature: each feature is a root element of its own, without member.
    IXMLNamespaces* const rootNamespaces_;
    const std::u16string& rootSchemaLocation_;

    ComPtr<ICursor> cursor_;
    ComPtr<ISequentialStream> stream_;
    ComPtr<IXMLAttributes> nilAttributes_;
    ComPtr<IValueConverter> converter_;
    bool compliant_ = false;
    bool compliantGeometry_ = false;
    bool singlePart_ = false;  // the geometry column holds lines or polygons of one part
    // Set from the output format. In a plain format null values and the raster column are left
    // out, where other formats write an element for them.
    bool plain_ = false;
    bool haveId_ = false;
    BString classIdText_;
    BString typeName_;
    const OLECHAR* idName_ = nullptr;       // the feature id attribute of a bare feature
    const OLECHAR* idNamespace_ = nullptr;  // and its namespace (none for fid)
    LONG idFieldIndex_ = -1;
    // Column positions read from the table properties. -1 means there is no such column, and since
    // field indexes start at 0 it matches none of them in WriteValue.
    LONG rasterIndex_ = -1, areaIndex_ = -1, lengthIndex_ = -1;
    LONG geometryType_ = kNoGeometry;
    // Parallel to the table's fields: the position here is the index passed to the row for its
    // value.
    std::vector<FieldPlan> fields_;
    // featureStart_ has no closing bracket, because the id attribute may follow it; WriteRow adds
    // the bracket. idOpen_ likewise ends after the opening quote of the attribute value.
    std::string memberStart_, memberEnd_, featureStart_, featureEnd_, idOpen_;
    std::string geometryStart_, geometryEnd_;  // compliant mode's GML property element
    // One reusable GML geometry object per kind (point, multipoint, polyline, polygon).
    ComPtr<IGmlGeometry> geometryObjects_[5];
    // The same objects as in geometryObjects_, held through the interface that serializes them.
    // Both arrays are indexed by the geometry type code.
    ComPtr<IXMLObjectElement> geometryElements_[5];
    // Output gathered since the last flush. gather_ refers to this string, so it is declared first
    // and therefore destroyed after gather_.
    std::string pending_;
    std::u16string idText_;
    ComPtr<AppendStream> gather_;
    // Only compared, never dereferenced, to notice when the cursor hands out a different row
    // object. values_ is asked for again exactly then.
    IRow* lastRow_ = nullptr;
    IWFSLockManagerAdd* locks_ = nullptr;
    BSTR lockId_ = nullptr;
    LONG objectClassId_ = -1;
    // Borrowed from the caller of ProcessTable, like lockId_; they are read for each locked row
    // and must stay valid until Run returns.
    const VARIANT* issueDate_ = nullptr;
    const VARIANT* expirationDate_ = nullptr;
    ComPtr<IRowValues> values_;
    // The writer's value texts, appended straight to the gathered bytes.
    ComPtr<IXMLWriterValueText> valueText_;
    bool redirected_ = false;
};

// The tags are built in Prepare, before StartRoot has written the declarations of a bare feature,
// so the writer cannot know those prefixes yet. The list of declarations is therefore searched
// first and its first match is taken; the writer's scope is asked only when nothing matches.
std::string TableWriter::Prefix(const OLECHAR* namespaceUri) const {
    LONG count = 0;
    if (rootNamespaces_) rootNamespaces_->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        BString uri, prefix;
        rootNamespaces_->get_NamespaceURI(i, uri.Put());
        if (uri.View() != std::u16string_view(namespaceUri)) continue;
        rootNamespaces_->get_Prefix(i, prefix.Put());
        return prefix.Utf8();
    }
    return PrefixOf(writer_, namespaceUri);
}

// Goes through the writer instead of the prepared tags, since the root needs namespace
// declarations. It reads idText_, which WriteRow must have filled for the same row, and leaves the
// element open for the fields until WriteRow calls EndElement.
HRESULT TableWriter::StartRoot() {
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = KwCreateInstance(CLSID_XmlAttributes, attributes);
    if (FAILED(hr)) return hr;
    if (haveId_) attributes->Add(idName_, idNamespace_, idText_.c_str());
    if (!rootSchemaLocation_.empty())
        attributes->Add(u"schemaLocation", c_bstr_xml_ns_xsi, rootSchemaLocation_.c_str());
    return writer_->StartElement(typeName_.Get(), appSchemaURI_.Get(), attributes.Get(),
                                 rootNamespaces_, VARIANT_FALSE);
}

// Decides the axis order of this table's coordinates. An output spatial reference in the filter
// comes first, then the swap property stored with the table; with neither, the order is marked as
// not known.
HRESULT TableWriter::SetAxisFlags(ITable* table, IQueryFilter* filter, IPropertySet* properties) {
    bool known = false, swap = false;
    ComPtr<IFeatureClass> featureClass;
    ComPtr<ISpatialFilter> spatial;
    ComPtr<ISpatialReference> sr;
    if (SUCCEEDED(ComPtr<ITable>(table).As(featureClass)) && featureClass &&
        SUCCEEDED(ComPtr<IQueryFilter>(filter).As(spatial)) && spatial) {
        BString shape;
        featureClass->get_ShapeFieldName(shape.Put());
        HRESULT hr = spatial->get_OutputSpatialReference(shape.Get(), sr.Put());
        if (FAILED(hr)) return hr;
    }
    if (sr) {
        LONG code = 0;
        sr->get_FactoryCode(&code);
        // Code 0 means the spatial reference has no well-known id from which an axis order could
        // be looked up. The call fails here even if the table has a swap property, because that
        // property is read only when the filter gives no spatial reference.
        if (code == 0)
            return Fail(E_INVALIDARG, kMsgNoWellKnownId, nullptr, IidOf<IGMLFeatureCollection>());
        known = true;
        swap = XmlUtils::GmlSwapAxis(code);
    } else if (properties) {
        Variant value;
        if (SUCCEEDED(properties->GetProperty(c_gml_serialize_swapAxis, value.Put())) &&
            value.vt == VT_BOOL) {
            known = true;
            swap = value.boolVal != VARIANT_FALSE;
        }
    }
    // Both flags are set on each successful pass, also to false, because the flags object belongs
    // to the caller. Setting them only when true would let the axis order of one table carry over
    // to the next.
    flags_->Set(c_gml_serialize_swapAxisIsKnown, known ? VARIANT_TRUE : VARIANT_FALSE);
    flags_->Set(c_gml_serialize_swapAxis, swap ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
}

HRESULT TableWriter::PrepareFields(ITable* table, IWFSNameManager2* names, IUnknown* nameObject) {
    ComPtr<IFields> fields;
    HRESULT hr = table->get_Fields(fields.Put());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (fields) fields->get_FieldCount(&count);
    const std::string prefix = Prefix(appSchemaURI_.Get());
    // A negative count gives an empty list instead of a huge size after the conversion to size_t.
    fields_.assign(size_t(count > 0 ? count : 0), FieldPlan{});
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = fields->get_Field(i, field.Put())) || !field)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        FieldPlan& plan = fields_[size_t(i)];
        BString name;
        field->get_Name(name.Put());
        field->get_Type(&plan.type);
        // Starts as hidden, so a name manager that gives no answer keeps the field out of the
        // response.
        VARIANT_BOOL visible = VARIANT_FALSE;
        names->get_FieldVisible(nameObject, name.Get(), &visible);
        plan.visible = visible != VARIANT_FALSE;
        if (plan.visible) names->GetExposedFieldName(nameObject, name.Get(), plan.exposed.Put());
        // A field without an exposed name has no element name to be written under, so it is
        // treated as hidden. Its tags are still built below, but WriteValue returns before using
        // them.
        if (plan.exposed.IsEmpty()) plan.visible = false;
        if (plan.type == fieldTypeGeometry) {
            // geometryType_ and singlePart_ describe the table's geometry column and are read by
            // PrepareTags, which therefore has to run after this method. If a table had several
            // geometry fields, the last one would decide.
            geometryType_ = SchemaGeometryType(field.Get());
            singlePart_ = SinglePartGeometry(field.Get());
        }
        // Tags grow with the name: nothing is cut off, whatever its length.
        const std::string exposed = plan.exposed.Utf8();
        AppendTag(plan.startTag, false, prefix, exposed);
        AppendTag(plan.endTag, true, prefix, exposed);
    }
    return S_OK;
}

HRESULT TableWriter::PrepareTags(const BString& typeName) {
    const std::string app = Prefix(appSchemaURI_.Get());
    const std::string gml = Prefix(gmlNamespace_.Get());
    const std::string type = typeName.Utf8();
    typeName_ = typeName;
    // WFS 2.0 wraps each feature in wfs:member, the older versions in gml:featureMember.
    if (wfsVersion_ == wfsVersion200) {
        // Asks the writer directly, without the declarations of a bare feature, because a bare
        // feature is written without its member element and never uses these tags.
        const std::string wfs = PrefixOf(writer_, c_xml_ns_wfs20);
        AppendTag(memberStart_, false, wfs, "member");
        AppendTag(memberEnd_, true, wfs, "member");
    } else {
        AppendTag(memberStart_, false, gml, "featureMember");
        AppendTag(memberEnd_, true, gml, "featureMember");
    }
    featureStart_ = "<";
    if (!app.empty()) featureStart_ += app + ":";
    featureStart_ += type;
    // The id attribute depends on the output format: GML 3.2.1 and GML 3.1.1 SF-0 use id in the
    // GML namespace, GML 2.1.2 uses fid without a namespace. Another format is refused here, but
    // only if the table has ids at all. idName_ and idNamespace_ carry the same choice for
    // StartRoot.
    if (haveId_) {
        if (outputFormat_ == wfsOutputFormatGml321 || outputFormat_ == wfsOutputFormatGml311Sf0) {
            idOpen_ = " " + (gml.empty() ? std::string() : gml + ":") + "id=\"";
            idName_ = u"id";
            idNamespace_ = gmlNamespace_.Get();
        } else if (outputFormat_ == wfsOutputFormatGml212) {
            idOpen_ = " fid=\"";
            idName_ = u"fid";
        } else {
            return Fail(E_INVALIDARG, 0, u"GMLFeature: unsupported output format.", kIidGMLFeature);
        }
    }
    AppendTag(featureEnd_, true, app, type);
    // Compliant mode names the geometry by the GML property of its type, as the schema declares
    // it; a table without geometry has none to name, and GML 3.2 has no such properties.
    compliantGeometry_ =
        compliant_ && geometryType_ != kNoGeometry && outputFormat_ != wfsOutputFormatGml321;
    // The geometries fit the property the schema declares; the flags outlive this table.
    flags_->Set(c_gml_serialize_singlePart,
                compliantGeometry_ && singlePart_ ? VARIANT_TRUE : VARIANT_FALSE);
    if (compliantGeometry_) {
        BString property;
        // The range check comes first, so the name lookup only ever gets one of the four known
        // types. Failing here stops the table before its first row is read.
        if (geometryType_ < kPoint || geometryType_ > kPolygon ||
            FAILED(GeometryTypeToPropertyName(geometryType_, outputFormat_, property.Put(),
                                              singlePart_)))
            return Fail(E_FAIL, 0, kCantSerializeGeometry, kIidGMLFeature);

        AppendTag(geometryStart_, false, gml, property.Utf8());
        AppendTag(geometryEnd_, true, gml, property.Utf8());
    }
    return S_OK;
}

// Collects all that Run needs. The order matters in places: the response stream is fetched before
// the writer is redirected, and the fields are prepared before the tags. After the redirection, a
// failure is cleaned up by the destructor.
HRESULT TableWriter::Prepare(ITable* table, IQueryFilter* filter) {
    ComPtr<IWFSNameManager2> names;
    HRESULT hr = KwCreateInstance(CLSID_WFSNameManager, names);
    if (FAILED(hr)) return hr;

    BString where;
    filter->get_WhereClause(where.Put());
    ServerLogger logger;
    std::u16string line = u"where: ";
    line += where.View();
    logger.LogMessage(kLogDetail, kLogTag, kLogCode, line.c_str());

    ComPtr<IUnknown> nameObject;
    if (FAILED(hr = TableNameObject(table, nameObject))) return hr;
    BString typeName;
    if (FAILED(hr = names->GetExposedName(nameObject.Get(), typeName.Put()))) return hr;
    ComPtr<IPropertySet> properties;
    if (FAILED(hr = names->GetTableProperties(nameObject.Get(), properties.Put()))) return hr;
    if (FAILED(hr = SetAxisFlags(table, filter, properties.Get()))) return hr;

    // The true argument asks for a recycling cursor, which may refill one row object for each row.
    // Nothing taken from a row may therefore be kept past the next NextRow; WriteRow and
    // WriteGeometry are built around this.
    if (FAILED(hr = table->Search(filter, VARIANT_TRUE, cursor_.Put()))) return hr;
    ComPtr<IXMLWriterStream> writerStream;
    if (FAILED(hr = ComPtr<IXMLWriter>(writer_).As(writerStream)) || !writerStream)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // Must come before SetOutput. Afterwards the writer's stream would be the gathering one, and
    // Flush would append pending_ to itself.
    if (FAILED(hr = writerStream->get_Stream(stream_.Put())) || !stream_)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    // A flush is considered only after a whole row, so the string can pass the flush size. The
    // extra 4096 bytes leave room for that; a larger row just makes the string grow.
    pending_.reserve(kFlushSize + 4096);
    gather_ = ComPtr<AppendStream>::Adopt(new AppendStream(pending_));
    if (FAILED(hr = writer_->SetOutput(static_cast<ISequentialStream*>(gather_.Get())))) return hr;
    // Set only once the redirection has succeeded. Until then the writer still has its own output
    // and the destructor must leave it alone.
    redirected_ = true;
    // Optional: if the writer lacks this interface, valueText_ stays null and WriteValue uses the
    // writer's general call instead.
    ComPtr<IXMLWriter>(writer_).As(valueText_);

    VARIANT_BOOL compliant = VARIANT_FALSE;
    flags_->Get(u"be10Compliant", &compliant);
    compliant_ = compliant != VARIANT_FALSE;
    // Reads an integer table property. Only a value of type VT_I4 counts; for a missing property
    // or another type the target keeps its value, which is how the -1 defaults survive.
    auto integer = [&](const OLECHAR* name, LONG* out) {
        Variant value;
        if (properties && SUCCEEDED(properties->GetProperty(name, value.Put())) &&
            value.vt == VT_I4) {
            *out = value.lVal;
            return true;
        }
        return false;
    };
    integer(GMLUtils::c_tableprop_rasterFieldIndex, &rasterIndex_);
    LONG classId = -1;
    // An id needs both the class id and the position of the object id column. If the first is
    // missing, the second is not even read and features are written without an id attribute.
    haveId_ = integer(GMLUtils::c_tableprop_objClassID, &classId) &&
              integer(GMLUtils::c_tableprop_objIDIndex, &idFieldIndex_);
    if (FAILED(hr = KwCreateInstance(CLSID_ValueConverter, converter_))) return hr;
    if (haveId_) converter_->LongToText(classId, classIdText_.Put());
    if (compliant_) {
        integer(u"areaIdx", &areaIndex_);
        integer(u"lenIdx", &lengthIndex_);
    }
    plain_ = IsPlainOutputFormat(outputFormat_);
    // One attribute list, made once and shared by all null values of the table, that marks an
    // element as xsi:nil.
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, nilAttributes_))) return hr;
    nilAttributes_->Add(c_bstr_xml_attr_nil, c_bstr_xml_ns_xsi, u"true");

    if (FAILED(hr = PrepareFields(table, names.Get(), nameObject.Get()))) return hr;
    if (FAILED(hr = PrepareTags(typeName))) return hr;

    const CLSID* classes[5] = {nullptr, &CLSID_GmlPointWriter, &CLSID_GmlMultipointWriter,
                               &CLSID_GmlPolylineWriter, &CLSID_GmlPolygonWriter};
    for (LONG kind = kPoint; kind <= kPolygon; ++kind) {
        // A class that cannot be made fails the first row that needs it.
        if (FAILED(KwCreateInstance(*classes[kind], geometryObjects_[kind]))) continue;
        geometryObjects_[kind].As(geometryElements_[kind]);
    }
    return S_OK;
}

// Writes the geometry between its tags, reusing the writer object of the table's geometry type. An
// error after the start tag leaves half an element in pending_; that is acceptable only because
// the error ends the whole table and those bytes are never flushed.
HRESULT TableWriter::WriteGeometry(const VARIANT& value, FieldPlan& field) {
    const std::string& start = compliantGeometry_ ? geometryStart_ : field.startTag;
    const std::string& end = compliantGeometry_ ? geometryEnd_ : field.endTag;
    pending_ += start;
    // The field is a geometry but its type code is 0, so the element is written empty and the
    // value is not looked at.
    if (geometryType_ == kNoGeometry) {
        pending_ += end;
        return S_OK;
    }
    if (geometryType_ < kPoint || geometryType_ > kPolygon)
        return Fail(E_FAIL, 0, kCantSerializeGeometry, kIidGMLFeature);
    ComPtr<IGeometry> geometry;
    if (value.vt != VT_UNKNOWN || !value.punkVal ||
        FAILED(value.punkVal->QueryInterface(IidOf<IGeometry>(), geometry.PutVoid())) || !geometry)
        return Fail(E_FAIL, 0, kCantSerializeGeometry, kIidGMLFeature);
    IGmlGeometry* object = geometryObjects_[geometryType_].Get();
    IXMLObjectElement* element = geometryElements_[geometryType_].Get();
    if (!object || !element) return E_UNEXPECTED;
    HRESULT hr = object->putref_Geometry(geometry.Get());
    if (FAILED(hr)) return hr;
    hr = element->Serialize(writer_, context_, flags_, nullptr, nullptr);
    // Let go of the row's geometry: a recycling cursor can then refill it for the next row.
    object->putref_Geometry(nullptr);
    // Only S_OK counts. S_FALSE is turned into E_FAIL, as the end tag would otherwise follow a
    // geometry that was not written.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    pending_ += end;
    return S_OK;
}

HRESULT TableWriter::WriteField(IRow* row, LONG index, FieldPlan& field) {
    const VARIANT* ref = nullptr;
    HRESULT hr;
    // The lent value is a pointer and not a copy. It is used up inside this call, before the
    // cursor can move on.
    if (values_) {
        if (FAILED(hr = values_->PeekValue(index, &ref))) return hr;
        return WriteValue(*ref, index, field);
    }
    // A row that cannot lend its values gives copies.
    Variant copy;
    if (FAILED(hr = row->get_Value(index, copy.Put()))) return hr;
    return WriteValue(copy, index, field);
}

// The order of the checks is the rule: an empty value, the raster column of a plain format and a
// hidden field write nothing, and nulls are settled before the switch. The code behind it can
// therefore count on a real value for a visible field.
HRESULT TableWriter::WriteValue(const VARIANT& value, LONG index, FieldPlan& field) {
    HRESULT hr;
    if (value.vt == VT_EMPTY) return S_OK;
    if (index == rasterIndex_ && plain_) return S_OK;
    if (!field.visible) return S_OK;
    if (value.vt == VT_NULL) {
        if (plain_) return S_OK;
        // The last argument is true and no EndElement follows, so this one call writes the
        // complete element for a null. StartRoot passes false and needs the matching EndElement.
        return writer_->StartElement(field.exposed.Get(), appSchemaURI_.Get(), nilAttributes_.Get(),
                                     nullptr, VARIANT_TRUE);
    }
    // A value that gets this far is dropped in compliant mode if it is the object id or sits in
    // the area or length column.
    if (compliant_ && (field.type == fieldTypeOID || index == areaIndex_ || index == lengthIndex_))
        return S_OK;
    switch (field.type) {
        case fieldTypeGeometry:
            return WriteGeometry(value, field);
        // Only the empty element is written; the raster value itself is not exported here.
        case fieldTypeRaster:
            pending_ += field.startTag;
            pending_ += field.endTag;
            return S_OK;
        case fieldTypeBlob: {
            pending_ += field.startTag;
            ComPtr<IMemoryBlobStream> blob;
            Variant bytes;
            // A value that is no memory blob, or cannot be exported, leaves an empty element and
            // is no error. Only a failure to write the bytes ends the table.
            if (value.vt == VT_UNKNOWN && value.punkVal &&
                SUCCEEDED(
                    value.punkVal->QueryInterface(IidOf<IMemoryBlobStream>(), blob.PutVoid())) &&
                blob && SUCCEEDED(blob->ExportToVariant(bytes.Put()))) {
                if (FAILED(hr = writer_->WriteBytes(&bytes))) return hr;
            }
            pending_ += field.endTag;
            return S_OK;
        }
        case fieldTypeDate:
            if (compliant_) {
                BString text;
                Variant date;
                if (FAILED(hr = converter_->VariantToText(value, text.Put()))) return hr;
                std::u16string_view view = text.View();
                // Compliant mode keeps only the day. If the text has ten characters of date, then
                // T and a time, T is found at index 10 and the first ten characters remain. A text
                // without T is kept whole, and the search starts at 1 so that the result cannot
                // become empty.
                size_t t = view.size() > 1 ? view.find(u'T', 1) : std::u16string_view::npos;
                BString day(t == std::u16string_view::npos ? view : view.substr(0, t));
                pending_ += field.startTag;
                if (FAILED(hr = writer_->WriteText(day.Get()))) return hr;
                pending_ += field.endTag;
                return S_OK;
            }
            break;
        default:
            break;
    }
    pending_ += field.startTag;
    // Both ways end in pending_: the first appends directly, the second goes through the writer
    // and gather_. That keeps the value between the two tags.
    hr = valueText_ ? valueText_->AppendValueText(&value, &pending_) : writer_->WriteValue(&value);
    if (FAILED(hr)) return hr;
    pending_ += field.endTag;
    return S_OK;
}

HRESULT TableWriter::WriteRow(IRow* row) {
    // A recycling cursor hands out one row object; its values are read in place.
    if (row != lastRow_) {
        lastRow_ = row;
        values_.Reset();
        row->QueryInterface(IidOf<IRowValues>(), values_.PutVoid());
    }
    if (!rootNamespaces_) {
        pending_ += memberStart_;
        pending_ += featureStart_;
    }
    if (haveId_) {
        Variant copy;
        // Points at the empty copy at first, so if no value can be read the type test below fails
        // and the row is asked for its object id. The same fallback covers an id column that is
        // not VT_I4.
        const VARIANT* id = &copy;
        LONG oid = 0;
        if (values_)
            values_->PeekValue(idFieldIndex_, &id);
        else
            row->get_Value(idFieldIndex_, copy.Put());
        if (id && id->vt == VT_I4)
            oid = id->lVal;
        else
            row->get_OID(&oid);
        // The string is reused for each row and has to be cleared first, since the id is appended
        // to it.
        idText_.clear();
        GMLUtils::AppendGmlID(oid, classIdText_.View(), idText_);
        if (!rootNamespaces_) {
            pending_ += idOpen_;
            // Feature ids are made of ASCII letters, digits and underscores.
            for (char16_t c : idText_) pending_ += char(c);
            pending_ += '"';
        }
    }
    HRESULT hr;
    if (!rootNamespaces_)
        pending_ += '>';
    else if (FAILED(hr = StartRoot()))
        return hr;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (FAILED(hr = WriteField(row, LONG(i), fields_[i]))) return hr;
    }
    if (!rootNamespaces_) {
        pending_ += featureEnd_;
        pending_ += memberEnd_;
    } else if (FAILED(hr = writer_->EndElement())) {
        return hr;
    }
    // Checked only after a complete row, so a piece never ends inside a feature. With 65000 bytes
    // gathered nothing is sent; a next row of 2000 bytes makes 67000, more than 65536, and all of
    // it goes out in one write.
    return pending_.size() >= kFlushSize ? Flush() : S_OK;
}

HRESULT TableWriter::Run(LONG* counter) {
    HRESULT hr;
    for (;;) {
        // Declared inside the loop so that the row is released before the next one is fetched.
        ComPtr<IRow> row;
        hr = cursor_->NextRow(row.Put());
        if (hr != S_OK || !row) break;
        ++*counter;
        // The lock is added before the row is written, so a feature whose lock fails does not
        // enter the output. Rows flushed earlier have already reached the response by then.
        if (locks_) {
            LONG oid = -1;
            if (FAILED(hr = row->get_OID(&oid))) return hr;
            if (FAILED(hr = locks_->AddLock(lockId_, objectClassId_, oid, *issueDate_,
                                            *expirationDate_)))
                return hr;
        }
        if (FAILED(hr = WriteRow(row.Get()))) return hr;
    }
    // A cursor error returns without flushing, so the rows still gathered are dropped.
    if (FAILED(hr)) return hr;
    // Sends the remainder, which for a small table is all of it, as WriteRow flushes only from
    // 65536 bytes on. A failed flush replaces the cursor's answer; otherwise that answer, S_OK or
    // S_FALSE at the end of the rows, is passed on.
    HRESULT flushed = Flush();
    return FAILED(flushed) ? flushed : hr;
}

// Only stores what Run needs for AddLock. The class id is the same for all rows of a table, so it
// is read once; a table without the object class interface cannot be locked and fails here.
HRESULT TableWriter::LockRows(ITable* table, IWFSLockManagerAdd* locks, BSTR lockId,
                              const VARIANT& issueDate, const VARIANT& expirationDate) {
    ComPtr<IObjectClass> objectClass;
    HRESULT hr = ComPtr<ITable>(table).As(objectClass);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = objectClass->get_ObjectClassID(&objectClassId_))) return hr;
    locks_ = locks;
    lockId_ = lockId;
    issueDate_ = &issueDate;
    expirationDate_ = &expirationDate;
    return S_OK;
}

}  // namespace

HRESULT GMLFeatureCollection::ProcessTable(ITable* table, IQueryFilter* filter, IXMLWriter* writer,
                                           IPropertySet* context, IXMLFlags* flags, BSTR lockId,
                                           LONG* counter, const VARIANT& issueDate,
                                           const VARIANT& expirationDate) {
    if (!table || !filter || !writer || !context || !flags || !counter) return E_POINTER;
    ComPtr<IWFSLockManagerAdd> locks;
    HRESULT hr;
    // Having no lock manager is fine, but one that is set must support adding locks, even if this
    // call brings no lock id.
    if (m_lockManager && FAILED(hr = m_lockManager.As(locks))) return hr;
    TableWriter tableWriter(*this, writer, context, flags, m_outputFormat, m_wfsVersion,
                            m_appSchemaURI, m_gmlNamespace, m_rootNamespaces.Get(),
                            m_rootSchemaLocation);
    // Done before Prepare, so a table that cannot be locked fails before its cursor is opened or
    // the writer is redirected.
    if (locks && lockId &&
        FAILED(hr = tableWriter.LockRows(table, locks.Get(), lockId, issueDate, expirationDate)))
        return hr;
    if (FAILED(hr = tableWriter.Prepare(table, filter))) return hr;
    return tableWriter.Run(counter);
}
