/*
 * Reads the rows of an OGR layer from GDAL's Arrow stream, a batch of columns at a time, and hands
 * them out as VARIANTs and geometries. Open ties each fetched source to a column of the stream and
 * picks a conversion for it, or returns null when some column does not fit, and the rows then have
 * to be read another way. Next steps row_ through batch_ and replaces the batch once it is used
 * up. SetValue and Geometry read the current row, so they need a Next that returned S_OK before
 * them.
 */
#include "gdb/column_batch_rows.h"

#include <cstring>
#include <utility>

#include "com/date_parts.h"
#include "gdb/ogr_cursor.h"
#include "gdb/ogr_workspace.h"

#include <cpl_error.h>
#include <ogr_core.h>
#include <ogrsf_frmts.h>

namespace gdb {

namespace {

const char* ChildName(const ArrowSchema& schema, int i) {
    const char* name = schema.children[i]->name;
    return name ? name : "";
}

int FindChild(const ArrowSchema& schema, const std::string& name) {
    for (int i = 0; i < static_cast<int>(schema.n_children); ++i)
        if (name == ChildName(schema, i)) return i;
    return -1;
}

bool DateFromMilliseconds(int64_t ms, DATE* out) {
    constexpr int64_t kDay = 86400000;
    int64_t days = ms / kDay, rest = ms % kDay;
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms gives day 0 and
    // rest -1, which becomes day -1 and rest 86399999, the last millisecond of 31 December 1969.
    if (rest < 0) rest += kDay, --days;
    KwDateTime t{};
    kwdate::PartsFromDays(days, rest, &t);
    return KwDateFromParts(t, out);
}

// Arrow keeps a fixed-width column's values in buffer 1 and its validity bits in buffer 0. T has
// to be as wide as the column's format, which the kind chosen in Open ensures.
template <typename T>
T ValueAt(const ArrowArray& a, int64_t at) {
    return static_cast<const T*>(a.buffers[1])[at];
}

bool BitAt(const void* bits, int64_t at) {
    // Bits run from the lowest up: position 10 is bit 2 of byte 1.
    return (static_cast<const uint8_t*>(bits)[at >> 3] >> (at & 7)) & 1;
}

// A variable-size value (text or bytes): its start and size.
std::pair<const char*, size_t> BytesAt(const ArrowArray& a, int64_t at) {
    // There is one offset more than values: with 0, 3, 3, 7 value 1 is empty and value 2 is the 4
    // bytes from 3. The 32-bit offsets belong to the formats "u" and "z", the only variable-size
    // ones Open accepts.
    const int32_t* offsets = static_cast<const int32_t*>(a.buffers[1]);
    const char* data = static_cast<const char*>(a.buffers[2]);
    return {data + offsets[at], static_cast<size_t>(offsets[at + 1] - offsets[at])};
}

}  // namespace

std::unique_ptr<ColumnBatchRows> ColumnBatchRows::Open(OGRLayer* layer,
                                                       const std::vector<FieldSource>& sources,
                                                       const std::vector<char>& fetched,
                                                       long batchRows) {
    // Without this capability GDAL builds the batches from features, which gains nothing over
    // reading those directly.
    if (!layer->TestCapability(OLCFastGetArrowStream)) return nullptr;
    // Owns the stream from here on, so that an early return below releases it.
    std::unique_ptr<ColumnBatchRows> rows(new ColumnBatchRows());
    const std::string batch = "MAX_FEATURES_IN_BATCH=" + std::to_string(batchRows);
    const char* options[] = {batch.c_str(), nullptr};
    if (!layer->GetArrowStream(&rows->stream_, options)) return nullptr;
    ArrowSchema schema{};
    if (rows->stream_.get_schema(&rows->stream_, &schema) != 0) return nullptr;
    // The schema belongs to the caller, so its release has to run on every way out, the failing
    // ones included.
    struct SchemaRelease {
        ArrowSchema& s;
        ~SchemaRelease() {
            if (s.release) s.release(&s);
        }
    } release{schema};

    OGRFeatureDefn* defn = layer->GetLayerDefn();
    std::string geometryName;
    if (defn->GetGeomFieldCount() > 0) {
        geometryName = defn->GetGeomFieldDefn(0)->GetNameRef();
        // GDAL gives an unnamed geometry column this name in the schema.
        if (geometryName.empty()) geometryName = "wkb_geometry";
    }
    // Parallel to sources, so that SetValue takes the same k.
    rows->columns_.resize(sources.size());
    for (size_t k = 0; k < sources.size(); ++k) {
        if (!fetched[k]) continue;
        const FieldSource& source = sources[k];
        Column& c = rows->columns_[k];
        c.child =
            FindChild(schema, source.kind == FieldSource::Geometry ? geometryName : source.name);
        if (c.child < 0) return nullptr;
        // Arrow's format codes: s, i and l are integers of 16, 32 and 64 bits, f and g are float
        // and double, u is text, z bytes, tdD days and tsm: milliseconds. Text after the colon
        // would name a time zone, and such a column does not match.
        const std::string_view format = schema.children[c.child]->format;
        // Only forms whose value is the one the feature gives: anything else reads features.
        switch (source.kind) {
            case FieldSource::Oid:
                if (format == "l") c.kind = Kind::Oid;
                break;
            case FieldSource::Geometry:
                if (format == "z") c.kind = Kind::Geometry;
                rows->geometryChild_ = c.child;
                break;
            case FieldSource::Attribute:
                switch (source.fieldType) {
                    case fieldTypeSmallInteger:
                        // Not "b": GDAL 3.6 packs the bits of boolean columns wrongly (see
                        // ScanSql).
                        c.kind = format == "s"   ? Kind::Int16ToI2
                                 : format == "i" ? Kind::Int32ToI2
                                 : format == "l" ? Kind::Int64ToI2
                                                 : Kind::NotFetched;
                        break;
                    case fieldTypeInteger:
                        if (format == "i") c.kind = Kind::Int32ToI4;
                        break;
                    case fieldTypeSingle:
                        c.kind = format == "f"   ? Kind::FloatToR4
                                 : format == "g" ? Kind::DoubleToR4
                                                 : Kind::NotFetched;
                        break;
                    case fieldTypeDouble:
                        c.kind = format == "g"   ? Kind::DoubleToR8
                                 : format == "l" ? Kind::Int64ToR8
                                                 : Kind::NotFetched;
                        break;
                    case fieldTypeDate:
                        // The batches of GDAL 3.6 give a date-time's clock time without its
                        // zone offset, and so another instant: date-times are read from
                        // features, which keep the offset.
                        c.kind = source.ogrType == OFTDateTime ? Kind::NotFetched
                                 : format == "tdD"             ? Kind::DateDays
                                 : format == "tsm:"            ? Kind::DateTimeMs
                                                               : Kind::NotFetched;
                        break;
                    case fieldTypeBlob:
                        if (format == "z") c.kind = Kind::Blob;
                        break;
                    case fieldTypeString:
                    case fieldTypeGUID:
                        // Other types handed out as text (times of day, lists) are formatted
                        // by the feature.
                        if (format == "u" && source.ogrType == OFTString) c.kind = Kind::Text;
                        break;
                    default:
                        break;
                }
                break;
        }
        // A single fetched column without a conversion gives up the batches for all of them.
        if (c.kind == Kind::NotFetched) return nullptr;
    }
    return rows;
}

std::string ColumnBatchRows::ScanSql(const std::string& table,
                                     const std::vector<FieldSource>& sources,
                                     const std::vector<char>& fetched) {
    std::string sql = "SELECT ";
    bool first = true;
    for (size_t k = 0; k < sources.size(); ++k) {
        if (!fetched[k]) continue;
        if (!first) sql += ", ";
        first = false;
        const std::string name = QuoteIdentifier(sources[k].name);
        // The alias keeps the field's own name on the converted column; without it FindChild in
        // Open would not find it.
        if (sources[k].kind == FieldSource::Attribute && sources[k].ogrSubType == OFSTBoolean)
            sql += "CAST(" + name + " AS INTEGER) AS " + name;
        else
            sql += name;
    }
    return sql + " FROM " + QuoteIdentifier(table);
}

ColumnBatchRows::~ColumnBatchRows() {
    if (batch_.release) batch_.release(&batch_);
    if (stream_.release) stream_.release(&stream_);
}

// S_OK stands on a row, S_FALSE is the end, and E_FAIL leaves the reason in error_.
HRESULT ColumnBatchRows::Next() {
    if (batch_.release && row_ + 1 < batch_.length) {
        ++row_;
        return S_OK;
    }
    for (;;) {
        // get_next overwrites batch_, so the old one has to be released first. Pointers into its
        // buffers end here.
        if (batch_.release) batch_.release(&batch_);
        row_ = -1;
        // Clears what earlier GDAL calls left, which the check after get_next would take for a
        // failure of this stream.
        CPLErrorReset();
        if (const int e = stream_.get_next(&stream_, &batch_); e != 0) {
            const char* text = stream_.get_last_error(&stream_);
            error_ = text && *text ? text : std::strerror(e);
            return E_FAIL;
        }
        // GDAL ends a stream whose statement failed (a damaged page, an I/O error) as if it
        // were complete, and says so only through its error state.
        if (CPLGetLastErrorType() >= CE_Failure) {
            error_ = CPLGetLastErrorMsg();
            return E_FAIL;
        }
        if (!batch_.release) return S_FALSE;  // the end of the stream
        // An empty batch is not the end, so the loop asks for the next.
        if (batch_.length > 0) {
            row_ = 0;
            return S_OK;
        }
    }
}

bool ColumnBatchRows::IsNull(const ArrowArray& a) const {
    // A null_count of -1 means not counted, so only 0 settles the matter; without a bitmap there
    // are no nulls, and a set bit means a value is there.
    return a.null_count != 0 && a.buffers[0] && !BitAt(a.buffers[0], At(a));
}

// Writes column k of the current row to v. Numbers and dates are set without clearing v first, so
// v must not own anything on entry. oid changes only for an object id that is not null.
void ColumnBatchRows::SetValue(size_t k, VARIANT& v, LONG& oid, BSTR& kept) const {
    const Column& c = columns_[k];
    if (c.kind == Kind::NotFetched) return;
    const ArrowArray& a = Child(c.child);
    if (IsNull(a)) {
        v.vt = VT_NULL;
        return;
    }
    const int64_t at = At(a);
    switch (c.kind) {
        case Kind::Oid:
            oid = static_cast<LONG>(ValueAt<int64_t>(a, at));
            v.vt = VT_I4;
            v.lVal = oid;
            return;
        case Kind::Int16ToI2:
            v.vt = VT_I2;
            v.iVal = ValueAt<int16_t>(a, at);
            return;
        case Kind::Int32ToI2:
            v.vt = VT_I2;
            v.iVal = static_cast<int16_t>(ValueAt<int32_t>(a, at));
            return;
        case Kind::Int64ToI2:
            v.vt = VT_I2;
            v.iVal = static_cast<int16_t>(ValueAt<int64_t>(a, at));
            return;
        case Kind::Int32ToI4:
            v.vt = VT_I4;
            v.lVal = ValueAt<int32_t>(a, at);
            return;
        case Kind::FloatToR4:
            v.vt = VT_R4;
            v.fltVal = ValueAt<float>(a, at);
            return;
        case Kind::DoubleToR4:
            v.vt = VT_R4;
            v.fltVal = static_cast<float>(ValueAt<double>(a, at));
            return;
        case Kind::DoubleToR8:
            v.vt = VT_R8;
            v.dblVal = ValueAt<double>(a, at);
            return;
        case Kind::Int64ToR8:
            v.vt = VT_R8;
            v.dblVal = static_cast<double>(ValueAt<int64_t>(a, at));
            return;
        case Kind::DateDays:
        case Kind::DateTimeMs: {
            // Widened before the multiplication: day 20000 is 1728000000000 ms, far beyond 32
            // bits.
            const int64_t ms = c.kind == Kind::DateDays
                                   ? int64_t{ValueAt<int32_t>(a, at)} * 86400000
                                   : ValueAt<int64_t>(a, at);
            DATE d = 0;
            if (!DateFromMilliseconds(ms, &d)) {
                v.vt = VT_NULL;
                return;
            }
            v.vt = VT_DATE;
            v.date = d;
            return;
        }
        case Kind::Text: {
            const auto [text, size] = BytesAt(a, at);
            SetText(v, std::string_view(text, size), kept);
            return;
        }
        case Kind::Blob: {
            const auto [data, size] = BytesAt(a, at);
            SetBlob(v, reinterpret_cast<const BYTE*>(data), size);
            return;
        }
        case Kind::NotFetched:
        // A geometry that is not null leaves v as it was and is read through Geometry.
        case Kind::Geometry:
            return;
    }
}

// The result stays owned by this object and is good only until the next call, which may reuse
// point_ or replace other_. Null stands for no geometry column, a null value or WKB that cannot be
// read.
OGRGeometry* ColumnBatchRows::Geometry() {
    if (geometryChild_ < 0) return nullptr;
    const ArrowArray& a = Child(geometryChild_);
    if (IsNull(a)) return nullptr;
    const auto [data, size] = BytesAt(a, At(a));
    const auto* wkb = reinterpret_cast<const unsigned char*>(data);
    // Points, most rows of most layers, are read into one object; the rest get their own.
    if (size >= 5) {
        uint32_t type = 0;
        // WKB starts with a byte for the byte order and a 4-byte type, hence the 5 bytes asked
        // for; memcpy because the type is not aligned.
        std::memcpy(&type, wkb + 1, 4);
        // 0 means big-endian: on a little-endian machine the bytes 00 00 00 01 are read as
        // 0x01000000 and swapped to 1, a point.
        if (wkb[0] == 0) type = __builtin_bswap32(type);
        // 2D, ISO Z, M and ZM, and the old 2.5D code
        if (type == 1 || type == 1001 || type == 2001 || type == 3001 || type == 0x80000001u) {
            // The flags of the row before are not the reading's to keep.
            point_.set3D(FALSE);
            point_.setMeasured(FALSE);
            size_t used = 0;
            if (point_.importFromWkb(wkb, size, wkbVariantIso, used) == OGRERR_NONE) return &point_;
            return nullptr;
        }
    }
    OGRGeometry* g = nullptr;
    if (OGRGeometryFactory::createFromWkb(wkb, nullptr, &g, size) != OGRERR_NONE) return nullptr;
    other_.reset(g);
    return g;
}

}  // namespace gdb
