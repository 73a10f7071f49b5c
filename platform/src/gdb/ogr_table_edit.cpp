// Editing the rows of an OGR table: row buffers, insert and update cursors, deletes.
#include "gdb/ogr_table_edit.h"

#include <charconv>
#include <cmath>

#include "geometry/ogr_bridge.h"

#include "core/bstring.h"
#include "gdb/field_text_check.h"
#include "gdb/gdb_error.h"
#include "gdb/ogr_cursor.h"
#include "gdb/ogr_table.h"
#include "gdb/ogr_workspace.h"
#include "gdb/table_edit.h"
#include "gdb/versioned_workspace.h"

#include <ogrsf_frmts.h>

namespace gdb {

namespace {

// Bad input is refused here with E_INVALIDARG and a text that names the problem; failures reported
// by the database while storing use E_FAIL instead, so a caller can tell the two apart.
HRESULT Refuse(REFIID iid, const std::string& text) {
    return ReportError(E_INVALIDARG, iid, text);
}

// Text of nothing but blanks gives an empty string. Otherwise both ends are cut: " 12\n" has its
// first kept character at 1 and its last at 2, so two characters are taken, giving "12".
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole text must be the number: from_chars has to stop exactly at the end, so "12abc" and
// "1.5" fail, and a value past the long long range fails through the error code. The leading plus
// is stepped over because from_chars does not accept one.
bool ParseInteger(const std::string& text, long long& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, out);
    return ec == std::errc() && p == end;
}

// The same whole-text rule as ParseInteger applies. The isfinite test is needed because from_chars
// also accepts "inf" and "nan", which would otherwise pass as numbers.
bool ParseDouble(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

// Which platform geometry types a shape field of a type takes.
bool GeometryFits(LONG shapeType, LONG geometryType) {
    // A field takes its own kind and the simpler shapes that can be stored as that kind, such as a
    // single point in a multipoint field. The reverse is refused: a multipoint does not fit a
    // point field, even when it holds only one point.
    switch (shapeType) {
        case geometryPoint:
            return geometryType == geometryPoint;
        case geometryMultipoint:
            return geometryType == geometryPoint || geometryType == geometryMultipoint;
        case geometryPolyline:
            return geometryType == geometryPolyline || geometryType == geometryPath;
        case geometryPolygon:
            return geometryType == geometryPolygon || geometryType == geometryEnvelope ||
                   geometryType == geometryRing;
        default:
            return true;  // a geometry column of no one kind takes any
    }
}

// These names serve only the refusal messages. The types that GeometryFits accepts for one field
// share its name, so a ring or an envelope is reported as a polygon.
const char* GeometryTypeName(LONG type) {
    switch (type) {
        case geometryPoint:
            return "point";
        case geometryMultipoint:
            return "multipoint";
        case geometryPolyline:
        case geometryPath:
            return "polyline";
        case geometryPolygon:
        case geometryRing:
        case geometryEnvelope:
            return "polygon";
        default:
            return "unknown";
    }
}

// Turns text into the variant that WriteAttribute later stores, choosing the form by the platform
// field type. A refusal returns before out is touched, so out changes only on success.
HRESULT CoerceText(const FieldSource& source, const OGRFieldDefn* defn, const std::string& raw,
                   Variant& out) {
    REFIID iid = IidOf<IRowBuffer>();
    const std::string& name = source.name;
    // The kind completes the sentence "is not ... for the field", so it has to be a noun phrase
    // such as "an integer". At most 80 bytes of the value are quoted, which keeps a long text from
    // flooding the message.
    auto refuse = [&](const std::string& kind) {
        return Refuse(iid, "The value '" + raw.substr(0, 80) + "' is not " + kind +
                               " for the field '" + name + "'.");
    };
    // What the column cannot hold as written (a number past its range, a text past its width)
    // is refused: the database would clamp or cut it.
    auto outside = [&](const std::string& text) {
        // An empty result means the text fits. Otherwise the result describes what the column
        // needs and goes to refuse as its kind. Real, date and other column types skip this check,
        // as does a call without a column definition.
        return defn && (source.ogrType == OFTInteger || source.ogrType == OFTInteger64 ||
                        source.ogrType == OFTString)
                   ? FieldTextNeed(*defn, text)
                   : std::string();
    };
    // Text fields take the raw value: blanks at the ends are part of it, and an empty text is
    // stored as an empty text, not as null. This branch therefore has to come before the trimming
    // and the empty test below.
    if (source.fieldType == fieldTypeString || source.fieldType == fieldTypeGUID ||
        source.fieldType == fieldTypeGlobalID || source.fieldType == fieldTypeXML) {
        const std::string need = outside(raw);
        if (!need.empty()) return refuse(need);
        const BString text = BString::FromUtf8(raw);
        out = Variant(text.View());
        return S_OK;
    }
    const std::string text = Trimmed(raw);
    if (text.empty()) {
        // An empty element is how a client writes "no value" for a number or a date.
        VariantClear(&out);
        out.vt = VT_NULL;
        return S_OK;
    }
    switch (source.fieldType) {
        // Both integer types are parsed as long long first, so a number that is too large is
        // recognised as an integer and then refused for its range, not cut down.
        case fieldTypeSmallInteger:
        case fieldTypeInteger: {
            long long i = 0;
            if (!ParseInteger(text, i)) return refuse("an integer");
            // The platform type sets its own limit, apart from the width of the database column:
            // "40000" is an integer but is refused for a small integer field, whose largest value
            // is 32767.
            if (source.fieldType == fieldTypeSmallInteger && (i < INT16_MIN || i > INT16_MAX))
                return refuse("a small integer");
            const std::string need = outside(text);
            if (!need.empty()) return refuse(need);
            VariantClear(&out);
            // VT_I4 holds only 32 bits, so a larger value travels as a double: 42 becomes VT_I4,
            // while 3000000000 becomes VT_R8. WriteAttribute turns the double back into an integer
            // when the column is an integer one.
            if (i >= INT32_MIN && i <= INT32_MAX) {
                out.vt = VT_I4;
                out.lVal = static_cast<LONG>(i);
            } else {
                out.vt = VT_R8;
                out.dblVal = static_cast<double>(i);
            }
            return S_OK;
        }
        case fieldTypeSingle:
        case fieldTypeDouble: {
            double d = 0;
            if (!ParseDouble(text, d)) return refuse("a number");
            VariantClear(&out);
            out.vt = VT_R8;
            out.dblVal = d;
            return S_OK;
        }
        case fieldTypeDate: {
            OGRField parsed;
            if (!OGRParseDate(text.c_str(), &parsed, 0)) return refuse("a date");
            const float s = parsed.Date.Second;
            // OGR keeps seconds as one float, so the fraction is split off and rounded to
            // milliseconds: 12.25 gives 12 seconds and 250 milliseconds.
            KwDateTime t{parsed.Date.Year,
                         parsed.Date.Month,
                         parsed.Date.Day,
                         parsed.Date.Hour,
                         parsed.Date.Minute,
                         static_cast<int>(s),
                         static_cast<int>((s - static_cast<int>(s)) * 1000.0f + 0.5f)};
            // Rounding can reach a full second: 59.9996 gives 1000 milliseconds. Holding it at 999
            // keeps the parts valid without carrying into the minute, hour and day.
            if (t.millisecond >= 1000) t.millisecond = 999;
            DATE date = 0;
            if (!KwDateFromParts(t, &date)) return refuse("a date");
            VariantClear(&out);
            out.vt = VT_DATE;
            out.date = date;
            return S_OK;
        }
        // A blob field ends up here when it is given text, since its bytes come in only as an
        // object. Blank text does not get this far, as it has already become null.
        default:
            return refuse("a value");
    }
}

}  // namespace

// Checks a value when it is put into a row, so a bad one is reported against its field before
// anything is written. The tests run from general to specific: index, object id, null or empty,
// geometry, then attribute. On success out holds a form that WriteValues can store.
HRESULT CoerceValue(OgrTable& table, LONG index, const VARIANT& in, Variant& out) {
    const std::vector<FieldSource>& sources = table.Sources();
    REFIID iid = IidOf<IRowBuffer>();
    if (index < 0 || static_cast<size_t>(index) >= sources.size())
        return Refuse(iid, "There is no field " + std::to_string(index) + ".");
    const FieldSource& source = sources[static_cast<size_t>(index)];
    if (source.kind == FieldSource::Oid)
        return Refuse(iid, "The object id of '" + table.LayerName() + "' cannot be set.");
    // Null and empty are accepted for every field but the object id, and are kept apart because
    // WriteAttribute treats them differently: null clears the field, empty leaves it alone.
    if (in.vt == VT_NULL || in.vt == VT_EMPTY) {
        VariantClear(&out);
        out.vt = in.vt;
        return S_OK;
    }
    if (source.kind == FieldSource::Geometry) {
        ComPtr<IGeometry> geometry;
        if (in.vt != VT_UNKNOWN || !in.punkVal ||
            FAILED(in.punkVal->QueryInterface(IidOf<IGeometry>(), geometry.PutVoid())) || !geometry)
            return Refuse(iid, "The field '" + source.name + "' takes only a geometry.");
        // The type is checked against the table's declared shape type, so the client gets an error
        // here and not at the later write. The geometry itself is not converted or projected until
        // WriteGeometry.
        LONG type = 0, shapeType = 0;
        geometry->get_GeometryType(&type);
        table.get_ShapeType(&shapeType);
        if (!GeometryFits(shapeType, type))
            return Refuse(iid, std::string("A ") + GeometryTypeName(type) +
                                   " cannot be stored in the " + GeometryTypeName(shapeType) +
                                   " field '" + source.name + "'.");
        // Copying a variant that holds an object shares the object and does not clone it, so a
        // geometry changed after this call is stored as it is when the row is written.
        return VariantCopy(&out, &in);
    }
    // The definition is taken from the table's current layer on each call, because Rebind can
    // replace the layer; a kept pointer could outlive the connection it came from.
    const OGRFieldDefn* defn = source.kind == FieldSource::Attribute
                                   ? table.Layer()->GetLayerDefn()->GetFieldDefn(source.ogrIndex)
                                   : nullptr;
    if (in.vt == VT_BSTR) return CoerceText(source, defn, BstrToUtf8(in.bstrVal), out);
    if (in.vt == VT_UNKNOWN) {
        if (source.fieldType != fieldTypeBlob)
            return Refuse(iid, "The field '" + source.name + "' takes no object.");
        return VariantCopy(&out, &in);
    }
    // Numbers and dates handed in as such: their text goes the same checks.
    Variant text;
    // Going through text gives numbers the same limits as typed input. A double 3.5 for an integer
    // field is refused, because its text is not an integer, and is not silently rounded.
    if (FAILED(VariantChangeType(&text, &in, 0, VT_BSTR)))
        return Refuse(iid, "The value cannot be stored in the field '" + source.name + "'.");
    return CoerceText(source, defn, BstrToUtf8(text.bstrVal), out);
}

namespace {

// Prepares the geometry in a fixed order: convert it to OGR, project it to the table's reference,
// then force it to the layer's type. Nothing is attached to the feature until all of this has
// succeeded, so a refusal leaves the feature's old geometry in place.
HRESULT WriteGeometry(OgrTable& table, const VARIANT& value, OGRFeature& feature) {
    // Any value that is not an object, null and empty alike, removes the geometry. This differs
    // from attributes, where empty means no change.
    if (value.vt != VT_UNKNOWN) {
        feature.SetGeometryDirectly(nullptr);
        return S_OK;
    }
    ComPtr<IGeometry> geometry;
    value.punkVal->QueryInterface(IidOf<IGeometry>(), geometry.PutVoid());
    OGRGeometryUniquePtr g = ogr_bridge::GeometryToOgr(geometry.Get());
    if (!g) return Refuse(IidOf<IInsertCursor>(), "The geometry cannot be stored.");
    ComPtr<ISpatialReference> from;
    geometry->get_SpatialReference(from.Put());
    // When either side has no reference, or both have the same one, the coordinates are stored
    // unchanged.
    if (from && table.SpatialRef() &&
        !ogr_bridge::SameSpatialReference(from.Get(), table.SpatialRef())) {
        LONG code = 0;
        from->get_FactoryCode(&code);
        // A geometry without a known reference is taken to be in the table's own.
        if (code != 0) {
            ogr_bridge::OgrTransformPtr ct =
                ogr_bridge::CreateTransformation(from.Get(), table.SpatialRef());
            // The transform works on g in place. A failure refuses the row, since going on would
            // store coordinates that do not match the table's reference.
            if (!ct || g->transform(ct.get()) != OGRERR_NONE)
                return Refuse(IidOf<IInsertCursor>(),
                              "The geometry cannot be projected to the reference of '" +
                                  table.LayerName() + "'.");
        }
    }
    const OGRwkbGeometryType layerType = table.Layer()->GetGeomType();
    // Ownership leaves the smart pointer here because forceTo consumes its argument and returns
    // the geometry to use from then on. Between this line and SetGeometryDirectly, made is a plain
    // owning pointer, so an early return added there must free it.
    OGRGeometry* made = g.release();
    // wkbFlatten drops the Z and M flags, so only the basic kind is compared and forced. A point
    // going to a multipoint layer becomes a multipoint with one member; a layer of unknown type
    // takes the geometry as it is.
    if (wkbFlatten(layerType) != wkbUnknown) {
        made = OGRGeometryFactory::forceTo(made, wkbFlatten(layerType));
        // The forced type was flattened, so the Z dimension of the layer has to be put back
        // separately. A flat geometry gets zero heights this way.
        if (made && wkbHasZ(layerType)) made->set3D(TRUE);
    }
    if (!made) return Refuse(IidOf<IInsertCursor>(), "The geometry cannot be stored.");
    // The geometry should carry the same reference object as the feature's own geometry field, not
    // the one it came with before projection.
    if (OGRGeomFieldDefn* defn = feature.GetGeomFieldDefnRef(0))
        made->assignSpatialReference(defn->GetSpatialRef());
    // The feature takes ownership of made and frees any geometry it held before.
    feature.SetGeometryDirectly(made);
    return S_OK;
}

// Stores one value by its variant type. The range and format checks have been made by CoerceValue,
// so nothing is reported from here.
void WriteAttribute(const FieldSource& source, const VARIANT& value, OGRFeature& feature) {
    const int at = source.ogrIndex;
    switch (value.vt) {
        // The field is left as it is: unset on a new feature, or with its stored value on a
        // feature read for an update.
        case VT_EMPTY:
            return;
        case VT_NULL:
            feature.SetFieldNull(at);
            return;
        case VT_I2:
            feature.SetField(at, static_cast<GIntBig>(value.iVal));
            return;
        case VT_I4:
            feature.SetField(at, static_cast<GIntBig>(value.lVal));
            return;
        case VT_R4:
            feature.SetField(at, static_cast<double>(value.fltVal));
            return;
        case VT_R8:
            // This undoes the detour through a double that CoerceText makes for integers beyond 32
            // bits: 3000000000.0 is written as the integer 3000000000.
            if (source.ogrType == OFTInteger || source.ogrType == OFTInteger64)
                feature.SetField(at, static_cast<GIntBig>(std::llround(value.dblVal)));
            else
                feature.SetField(at, value.dblVal);
            return;
        case VT_DATE: {
            KwDateTime t{};
            KwDateToParts(value.date, &t);
            // OGR takes seconds and their fraction as one float, so 12 seconds and 250
            // milliseconds are joined to 12.25. The last argument, 0, marks the time zone as
            // unknown.
            feature.SetField(at, t.year, t.month, t.day, t.hour, t.minute,
                             static_cast<float>(t.second + t.millisecond / 1000.0), 0);
            return;
        }
        case VT_BSTR:
            feature.SetField(at, BstrToUtf8(value.bstrVal).c_str());
            return;
        case VT_UNKNOWN: {
            ComPtr<IMemoryBlobStream> blob;
            Variant bytes;
            // An object that does not offer its bytes as a memory blob stream leaves the field
            // unchanged.
            if (!value.punkVal ||
                FAILED(value.punkVal->QueryInterface(IidOf<IMemoryBlobStream>(), blob.PutVoid())) ||
                FAILED(blob->ExportToVariant(&bytes)))
                return;
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(bytes.parray, &data))) {
                // The element count of the first dimension is passed as the byte count, which
                // needs a one-dimensional array of bytes. SetField copies the data, so the array
                // can be unlocked straight after.
                feature.SetField(at, static_cast<int>(bytes.parray->rgsabound[0].cElements), data);
                SafeArrayUnaccessData(bytes.parray);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

// Moves a row's values into a feature in memory; the caller then stores the feature. A null
// written stands for all fields, as for a new row, while an update passes its flags so that
// untouched columns keep what the database holds. If the geometry is refused, the feature may be
// partly filled and must not be stored.
HRESULT WriteValues(OgrTable& table, const std::vector<Variant>& values,
                    const std::vector<bool>* written, OGRFeature& feature) {
    const std::vector<FieldSource>& sources = table.Sources();
    // Values and sources are matched by position, so values must be in table field order. A
    // shorter list leaves the remaining fields untouched.
    for (size_t k = 0; k < sources.size() && k < values.size(); ++k) {
        if (written && (k >= written->size() || !(*written)[k])) continue;
        switch (sources[k].kind) {
            // The object id is passed over, so the feature keeps the id it has, or gets one when
            // it is created.
            case FieldSource::Oid:
                break;
            case FieldSource::Geometry: {
                HRESULT hr = WriteGeometry(table, values[k], feature);
                if (FAILED(hr)) return hr;
                break;
            }
            case FieldSource::Attribute:
                WriteAttribute(sources[k], values[k], feature);
                break;
        }
    }
    return S_OK;
}

namespace {

// A new row's values, kept until an insert cursor stores them.
class OgrRowBuffer final : public KwObject<IRowBuffer, IRecord> {
  public:
    // One slot is made for each table field, in the order of Sources, which is what lets
    // WriteValues pair them by index.
    explicit OgrRowBuffer(OgrTable* table) : table_(table), values_(table->Sources().size()) {}

    HRESULT get_Fields(IFields** out) override { return table_->get_Fields(out); }
    HRESULT get_Value(LONG index, VARIANT* out) override {
        if (!out) return E_POINTER;
        // Out is treated as uninitialised: it is made empty first, so it is valid even when the
        // index is refused, but anything it owned before is not freed.
        VariantInit(out);
        if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
        return VariantCopy(out, &values_[static_cast<size_t>(index)]);
    }
    HRESULT put_Value(LONG index, const VARIANT& value) override {
        Variant coerced;
        // CoerceValue also checks the index against Sources, which has the same length as values_,
        // so the access below stays in range. Coercing into a temporary keeps the old value when
        // the new one is refused.
        HRESULT hr = CoerceValue(*table_, index, value, coerced);
        if (FAILED(hr)) return hr;
        return VariantCopy(&values_[static_cast<size_t>(index)], &coerced);
    }
    // A buffer is not a stored row yet and so has no id; InsertRow hands out the new id.
    HRESULT get_OID(LONG*) override { return E_FAIL; }

    OgrTable* Table() const { return table_.Get(); }
    const std::vector<Variant>& Values() const { return values_; }

  private:
    ComPtr<OgrTable> table_;
    std::vector<Variant> values_;
};

class OgrInsertCursor final : public KwObject<IInsertCursor> {
  public:
    explicit OgrInsertCursor(OgrTable* table) : table_(table) {}

    HRESULT InsertRow(IRowBuffer* buffer, VARIANT* oid) override {
        if (!buffer) return E_POINTER;
        // The values can be read only from this class of buffer, and their positions mean
        // something only for the table that made it, so a buffer of another table is refused even
        // if its fields look alike.
        auto* own = dynamic_cast<OgrRowBuffer*>(buffer);
        if (!own || own->Table() != table_.Get())
            return Refuse(IidOf<IInsertCursor>(), "The row buffer belongs to another table.");
        OGRLayer* layer = table_->Layer();
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        HRESULT hr = WriteValues(*table_, own->Values(), nullptr, *feature);
        if (FAILED(hr)) return hr;
        // The scope is opened just before the write so that it covers the errors of that write.
        // Both the return code and the collected errors are tested, because a driver can report an
        // error and still return success.
        GdalErrorScope errors;
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE || errors.HasError())
            return ReportError(E_FAIL, IidOf<IInsertCursor>(),
                               "The row cannot be stored in '" + table_->LayerName() + "'" +
                                   (errors.HasError() ? ": " + errors.Message() : "."));
        // CreateFeature sets the new id on the feature, so it can be read only after the write. A
        // caller that does not need it passes null.
        if (oid) {
            VariantClear(oid);
            oid->vt = VT_I4;
            oid->lVal = static_cast<LONG>(feature->GetFID());
        }
        return S_OK;
    }
    // Each InsertRow writes to the layer at once, so no rows are waiting here.
    HRESULT Flush() override { return S_OK; }

  private:
    ComPtr<OgrTable> table_;
};

// The selected object ids are read first, so writing never runs inside the reading of the
// same table.
class OgrUpdateCursor final : public KwObject<IUpdateCursor> {
  public:
    OgrUpdateCursor(OgrTable* table, std::vector<LONG> oids)
        : table_(table), oids_(std::move(oids)) {}

    HRESULT NextRow(IRow** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // An id is used up before its row is fetched, so a row that has vanished is skipped and a
        // failed one is not tried again by the next call. The end is S_FALSE with a null row.
        while (next_ < oids_.size()) {
            const LONG oid = oids_[next_++];
            ComPtr<IRow> row;
            HRESULT hr = FetchRow(table_.Get(), oid, row.Put());
            if (FAILED(hr)) return hr;
            if (hr != S_OK || !row) continue;  // gone since it was selected
            // UpdateRow accepts only editable rows, so the row has to be switched before it is
            // handed out.
            static_cast<OgrRow*>(row.Get())->MakeEditable();
            *out = row.Detach();
            return S_OK;
        }
        return S_FALSE;
    }

    HRESULT UpdateRow(IRow* row) override {
        auto* own = dynamic_cast<OgrRow*>(row);
        if (!own || !own->Editable())
            return Refuse(IidOf<IUpdateCursor>(), "The row was not handed out by this cursor.");
        OGRLayer* layer = table_->Layer();
        LONG oid = -1;
        own->get_OID(&oid);
        // The feature is read again from the database and only the fields marked as written are
        // laid over it, so the write starts from the current state of the other columns and not
        // from the time the row was handed out.
        OGRFeatureUniquePtr feature(layer->GetFeature(oid));
        if (!feature)
            return ReportError(
                E_FAIL, IidOf<IUpdateCursor>(),
                "The row " + std::to_string(oid) + " of '" + table_->LayerName() + "' is gone.");
        HRESULT hr = WriteValues(*table_, own->Values(), &own->Written(), *feature);
        if (FAILED(hr)) return hr;
        GdalErrorScope errors;
        if (layer->SetFeature(feature.get()) != OGRERR_NONE || errors.HasError())
            return ReportError(E_FAIL, IidOf<IUpdateCursor>(),
                               "The row cannot be written to '" + table_->LayerName() + "'" +
                                   (errors.HasError() ? ": " + errors.Message() : "."));
        return S_OK;
    }

  private:
    ComPtr<OgrTable> table_;
    std::vector<LONG> oids_;
    size_t next_ = 0;
};

// Runs the filter to its end and collects the ids. The cursor is released on return, so the
// reading is over before the caller starts to write. On failure oids may be partly filled, and
// both callers then drop it.
HRESULT SelectedOids(OgrTable* table, IQueryFilter* filter, std::vector<LONG>& oids) {
    ComPtr<ICursor> cursor;
    HRESULT hr = OpenCursor(table, filter, true, cursor.Put(), true);
    if (FAILED(hr)) return hr;
    for (;;) {
        ComPtr<IRow> row;
        hr = cursor->NextRow(row.Put());
        if (FAILED(hr)) return hr;
        if (hr != S_OK || !row) return S_OK;
        LONG oid = -1;
        row->get_OID(&oid);
        oids.push_back(oid);
    }
}

}  // namespace

// The buffering flag is ignored, since the cursor stores each row directly.
HRESULT OgrTable::Insert(VARIANT_BOOL, IInsertCursor** out) {
    if (!out) return E_POINTER;
    *out = new OgrInsertCursor(this);
    return S_OK;
}

HRESULT OgrTable::CreateRowBuffer(IRowBuffer** out) {
    if (!out) return E_POINTER;
    *out = new OgrRowBuffer(this);
    return S_OK;
}

// The selection is made now, not while the cursor runs: rows that come to match the filter later
// are not visited.
HRESULT OgrTable::Update(IQueryFilter* filter, IUpdateCursor** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<LONG> oids;
    HRESULT hr = SelectedOids(this, filter, oids);
    if (FAILED(hr)) return hr;
    *out = new OgrUpdateCursor(this, std::move(oids));
    return S_OK;
}

// Rows are deleted one by one from a list of ids read beforehand. The count is optional; it is
// zero from the start and gets its total only when the whole list has been worked through.
HRESULT OgrTable::DeleteSearchedRows(IQueryFilter* filter, LONG* deleted) {
    if (deleted) *deleted = 0;
    std::vector<LONG> oids;
    HRESULT hr = SelectedOids(this, filter, oids);
    if (FAILED(hr)) return hr;
    LONG n = 0;
    for (LONG oid : oids) {
        // A new scope for each row keeps the errors of one delete from being counted against the
        // next.
        GdalErrorScope errors;
        const OGRErr err = Layer()->DeleteFeature(oid);
        // A row already gone is no failure, but it is not counted either: with five ids selected
        // and one missing, the result is 4.
        if (err == OGRERR_NON_EXISTING_FEATURE) continue;
        if (err != OGRERR_NONE || errors.HasError())
            return ReportError(E_FAIL, IidOf<ITableWrite>(),
                               "The row " + std::to_string(oid) + " of '" + LayerName() +
                                   "' cannot be deleted" +
                                   (errors.HasError() ? ": " + errors.Message() : "."));
        ++n;
    }
    if (deleted) *deleted = n;
    return S_OK;
}

}  // namespace gdb
