#include "gdb/ogr_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "core/request_deadline.h"

#include "geometry/ogr_bridge.h"
#include "geometry/point_geometry.h"

#include "gdb/column_batch_rows.h"
#include "gdb/gdb_error.h"
#include "gdb/ogr_table.h"
#include "gdb/ogr_table_edit.h"
#include "gdb/ogr_workspace.h"
#include "gdb/search_plan.h"
#include "gdb/spatial_relation.h"

#include <cpl_error.h>
#include <ogrsf_frmts.h>

namespace gdb {

namespace {

// date moved by days. Before 1899-12-30 an OLE date's fraction counts forward from its day,
// which the integer part counts backward: the move is made on the time line.
DATE ShiftedDate(DATE date, double days) {
    const double day = std::trunc(date);
    double line = day + std::fabs(date - day) + days;
    const double newDay = std::floor(line);
    const double time = line - newDay;
    return newDay < 0 ? newDay - time : newDay + time;
}

HRESULT Fail(HRESULT hr, const std::string& text) {
    return ReportError(hr, IidOf<ICursor>(), text);
}

// A value that owns nothing: copied and cleared without VariantCopy and VariantClear.
bool IsPlainValue(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_DATE:
            return true;
        default:
            return false;
    }
}

// Where each table field's value sits in a result feature.
enum : int { kNotFetched = -3, kFromFid = -2, kFromGeometry = -1 };

// False for a time the platform's dates do not hold (before the year 100).
bool ToDate(int y, int mo, int d, int h, int mi, float s, DATE* out) {
    KwDateTime t{y,
                 mo,
                 d,
                 h,
                 mi,
                 static_cast<int>(s),
                 static_cast<int>((s - static_cast<int>(s)) * 1000.0f + 0.5f)};
    if (t.millisecond >= 1000) t.millisecond = 999;
    return KwDateFromParts(t, out);
}

class OgrCursor final : public KwObject<ICursor> {
  public:
    // result is a result set of the workspace, or the table's own layer when ownLayer is true.
    // batches, when not null, hand out the rows of result.
    OgrCursor(OgrTable* table, SearchPlan plan, OGRLayer* result, bool ownLayer, bool recycling,
              std::unique_ptr<ColumnBatchRows> batches = nullptr)
        : table_(table),
          plan_(std::move(plan)),
          result_(result),
          ownLayer_(ownLayer),
          recycling_(recycling),
          dataset_(table->Workspace()->Dataset()),
          batches_(std::move(batches)) {
        const std::vector<FieldSource>& sources = table->Sources();
        OGRFeatureDefn* defn = result->GetLayerDefn();
        map_.resize(sources.size(), kNotFetched);
        types_.resize(sources.size(), -1);
        for (size_t k = 0; k < sources.size(); ++k) {
            if (!plan_.fetched[k]) continue;
            switch (sources[k].kind) {
                case FieldSource::Oid: {
                    // A select layer may keep the key column as a field or take it as the FID.
                    const int i = defn->GetFieldIndex(sources[k].name.c_str());
                    map_[k] = i >= 0 ? i : kFromFid;
                    break;
                }
                case FieldSource::Geometry:
                    map_[k] = kFromGeometry;
                    break;
                case FieldSource::Attribute:
                    map_[k] = defn->GetFieldIndex(sources[k].name.c_str());
                    break;
            }
            if (map_[k] == -1 && sources[k].kind == FieldSource::Attribute) map_[k] = kNotFetched;
            if (map_[k] >= 0) types_[k] = defn->GetFieldDefn(map_[k])->GetType();
        }
        if (plan_.boxOnLayer) {
            const OGREnvelope& e = plan_.filterEnvelope;
            result_->SetSpatialFilterRect(e.MinX, e.MinY, e.MaxX, e.MaxY);
        }
        outputSr_ =
            plan_.outputSr ? plan_.outputSr : ComPtr<ISpatialReference>(table->SpatialRef());
    }

    HRESULT get_Fields(IFields** out) override { return table_->get_Fields(out); }
    HRESULT FindField(BSTR name, LONG* index) override { return table_->FindField(name, index); }

    HRESULT ReadFailure(const std::string& detail) {
        return ReportDataSourceFailure(E_FAIL, IidOf<ICursor>(), "Reading the features failed.",
                                       table_->LayerName(), detail);
    }

    HRESULT NextRow(IRow** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!result_) return S_FALSE;
        if (plan_.maxRows >= 0 && handedOut_ >= plan_.maxRows) return S_FALSE;
        for (;;) {
            // Also between rows a filter skips: a search that matches nothing still ends in time.
            if (RequestDeadlinePassed()) return ReportRequestDeadline();
            if (batches_) {
                const HRESULT hr = batches_->Next();
                if (hr == S_FALSE) return S_FALSE;
                if (FAILED(hr)) {
                    table_->Workspace()->NoteFailure(batches_->Error());
                    return ReadFailure(batches_->Error());
                }
                if (skipped_ < plan_.skipRows) {
                    ++skipped_;
                    continue;
                }
                ++handedOut_;
                return HandOut(nullptr, out);
            }
            CPLErrorReset();
            OGRFeatureUniquePtr feature(result_->GetNextFeature());
            if (!feature) {
                if (CPLGetLastErrorType() >= CE_Failure) {
                    table_->Workspace()->NoteFailure(CPLGetLastErrorMsg());
                    return ReadFailure(CPLGetLastErrorMsg());
                }
                return S_FALSE;
            }
            if (plan_.filterGeometry) {
                const OGRGeometry* g = feature->GetGeomFieldRef(0);
                if (!g || g->IsEmpty()) continue;
                bool match = false;
                std::string error;
                if (!relationTest_)
                    relationTest_ = std::make_unique<RelationTest>(plan_.relation, plan_.pattern,
                                                                   *plan_.filterGeometry);
                if (!relationTest_->Test(*g, &match, &error)) return Fail(E_FAIL, error);
                if (!match) continue;
            }
            if (skipped_ < plan_.skipRows) {
                ++skipped_;
                continue;
            }
            ++handedOut_;
            return HandOut(feature.get(), out);
        }
    }

  protected:
    ~OgrCursor() override {
        batches_.reset();  // its stream reads the result set
        if (ownLayer_) {
            result_->SetIgnoredFields(nullptr);
            result_->ResetReading();
            table_->SetLayerBusy(false);
        } else if (result_) {
            dataset_->ReleaseResultSet(result_);
        }
    }

  private:
    // The row of feature, or of the current batch row when feature is null.
    HRESULT HandOut(OGRFeature* feature, IRow** out) {
        if (!row_ || !recycling_)
            row_ = ComPtr<OgrRow>::Adopt(new OgrRow(table_.Get(), map_.size()));
        Fill(feature, *row_);
        *out = row_.Get();
        (*out)->AddRef();
        return S_OK;
    }

    void Fill(OGRFeature* feature, OgrRow& row) {
        std::vector<Variant>& values = row.Values();
        const std::vector<FieldSource>& sources = table_->Sources();
        LONG oid = feature ? static_cast<LONG>(feature->GetFID()) : -1;
        for (size_t k = 0; k < map_.size(); ++k) {
            VARIANT& v = values[k];
            const int at = map_[k];
            if (at == kFromGeometry) {
                SetGeometry(feature ? feature->GetGeomFieldRef(0) : batches_->Geometry(), v);
                continue;
            }
            // The row's text keeps its memory for the next row's text of the same field.
            BSTR kept = nullptr;
            if (v.vt == VT_BSTR) {
                kept = v.bstrVal;
                v.vt = VT_EMPTY;
            } else if (IsPlainValue(v.vt)) {
                v.vt = VT_EMPTY;
            } else {
                VariantClear(&v);
            }
            if (feature)
                SetValue(*feature, at, types_[k], sources[k], v, oid, kept);
            else
                batches_->SetValue(k, v, oid, kept);
            SysFreeString(kept);
        }
        row.SetOid(oid);
    }

    // v is empty; kept is a string the value may take over (it is then set to null).
    // ogrType is the type of the result's field at, which makes its value's reading direct.
    static void SetValue(OGRFeature& feature, int at, int ogrType, const FieldSource& source,
                         VARIANT& v, LONG& oid, BSTR& kept) {
        if (at == kNotFetched) return;
        if (at == kFromFid) {
            v.vt = VT_I4;
            v.lVal = oid;
            return;
        }
        if (!feature.IsFieldSetAndNotNullUnsafe(at)) {  // at is an index of the result's fields
            v.vt = VT_NULL;
            return;
        }
        if (source.kind == FieldSource::Oid) {
            oid = static_cast<LONG>(feature.GetFieldAsInteger64(at));
            v.vt = VT_I4;
            v.lVal = oid;
            return;
        }
        SetAttribute(feature, at, ogrType, source, v, kept);
    }

    // v holds the row's value from before.
    void SetGeometry(OGRGeometry* g, VARIANT& v) {
        if (g && plan_.transform && g->transform(plan_.transform.get()) != OGRERR_NONE) g = nullptr;
        if (g && recycling_ && wkbFlatten(g->getGeometryType()) == wkbPoint) {
            // Rows of a recycling cursor rewrite one point while nobody but the row holds it:
            // a new object per row costs about as much as the reading of its row.
            IUnknown* held = point_ ? static_cast<IPoint*>(point_.Get()) : nullptr;
            if (held && v.vt == VT_UNKNOWN && v.punkVal == held && point_->RefCount() == 2) {
                ogr_bridge::RefillPoint(*g->toPoint(), outputSr_.Get(), *point_);
                return;
            }
            VariantClear(&v);
            point_ = ogr_bridge::PointFromOgr(*g->toPoint(), outputSr_.Get());
            v.vt = VT_UNKNOWN;
            v.punkVal = static_cast<IPoint*>(point_.Get());
            v.punkVal->AddRef();
            return;
        }
        VariantClear(&v);
        if (!g) {
            v.vt = VT_NULL;
            return;
        }
        IGeometry* out = nullptr;
        if (FAILED(ogr_bridge::GeometryFromOgr(*g, outputSr_.Get(), &out)) || !out) {
            v.vt = VT_NULL;
            return;
        }
        v.vt = VT_UNKNOWN;
        v.punkVal = out;
    }

    // The Unsafe readers take the value as stored, for a set field of their own type.
    static void SetAttribute(OGRFeature& feature, int at, int ogrType, const FieldSource& source,
                             VARIANT& v, BSTR& kept) {
        switch (source.fieldType) {
            case fieldTypeSmallInteger:
                v.vt = VT_I2;
                v.iVal =
                    static_cast<int16_t>(ogrType == OFTInteger ? feature.GetFieldAsIntegerUnsafe(at)
                                                               : feature.GetFieldAsInteger(at));
                return;
            case fieldTypeInteger: {
                const GIntBig i = ogrType == OFTInteger     ? feature.GetFieldAsIntegerUnsafe(at)
                                  : ogrType == OFTInteger64 ? feature.GetFieldAsInteger64Unsafe(at)
                                                            : feature.GetFieldAsInteger64(at);
                if (i >= INT32_MIN && i <= INT32_MAX) {
                    v.vt = VT_I4;
                    v.lVal = static_cast<LONG>(i);
                } else {
                    v.vt = VT_R8;
                    v.dblVal = static_cast<double>(i);
                }
                return;
            }
            case fieldTypeSingle:
                v.vt = VT_R4;
                v.fltVal =
                    static_cast<float>(ogrType == OFTReal ? feature.GetFieldAsDoubleUnsafe(at)
                                                          : feature.GetFieldAsDouble(at));
                return;
            case fieldTypeDouble:
                v.vt = VT_R8;
                v.dblVal = ogrType == OFTReal        ? feature.GetFieldAsDoubleUnsafe(at)
                           : ogrType == OFTInteger64 ? double(feature.GetFieldAsInteger64Unsafe(at))
                                                     : feature.GetFieldAsDouble(at);
                return;
            case fieldTypeDate: {
                int y = 0, mo = 0, d = 0, h = 0, mi = 0, tz = 0;
                float s = 0;
                bool ok = false;
                if (ogrType == OFTDate || ogrType == OFTDateTime) {
                    ok = feature.GetFieldAsDateTime(at, &y, &mo, &d, &h, &mi, &s, &tz) != 0;
                } else {
                    OGRField parsed;
                    if (OGRParseDate(feature.GetFieldAsString(at), &parsed, 0)) {
                        y = parsed.Date.Year, mo = parsed.Date.Month, d = parsed.Date.Day;
                        h = parsed.Date.Hour, mi = parsed.Date.Minute, s = parsed.Date.Second;
                        tz = parsed.Date.TZFlag;
                        ok = true;
                    }
                }
                if (!ok || !ToDate(y, mo, d, h, mi, s, &v.date)) {
                    v.vt = VT_NULL;
                    return;
                }
                v.vt = VT_DATE;
                // 100 is UTC, each step from it a quarter hour of offset (0 and 1: no zone).
                v.wReserved1 = tz >= 2 ? kDateUtcMark : 0;
                if (tz >= 2) v.date = ShiftedDate(v.date, -(tz - 100) * 15 / 1440.0);
                return;
            }
            case fieldTypeBlob: {
                int size = 0;
                const GByte* data = feature.GetFieldAsBinary(at, &size);
                SetBlob(v, data, static_cast<size_t>(size > 0 ? size : 0));
                return;
            }
            default: {
                const char* text = ogrType == OFTString ? feature.GetFieldAsStringUnsafe(at)
                                                        : feature.GetFieldAsString(at);
                SetText(v, text ? text : "", kept);
                return;
            }
        }
    }

    ComPtr<OgrTable> table_;
    SearchPlan plan_;
    OGRLayer* result_;
    bool ownLayer_;
    bool recycling_;
    // The connection the result set belongs to, which a reconnect keeps open.
    GDALDataset* dataset_;
    std::vector<int> map_;
    std::vector<int> types_;  // OGRFieldType of each mapped result field, else -1
    std::unique_ptr<ColumnBatchRows> batches_;
    std::unique_ptr<RelationTest> relationTest_;  // made at the first row that needs it
    ComPtr<ISpatialReference> outputSr_;
    ComPtr<OgrRow> row_;
    ComPtr<geometry_impl::PointGeometry> point_;  // the point the recycled row holds
    LONG skipped_ = 0;
    LONG handedOut_ = 0;
};

HRESULT RunSql(OgrTable& table, const SearchPlan& plan, OGRLayer** result) {
    *result = nullptr;
    if (HRESULT hr = table.Workspace()->EnsureConnected(); FAILED(hr)) return hr;
    GdalErrorScope errors;
    *result = table.Workspace()->ExecuteReadSql(plan.sql, plan.dialect, errors);
    if (!*result) {
        table.Workspace()->NoteFailure(errors.Message());
        return ReportDataSourceFailure(GDB_E_INVALID_SQL, IidOf<ITable>(),
                                       "The data source cannot run the query.", table.LayerName(),
                                       errors.Message() + " (" + plan.sql + ")");
    }
    return S_OK;
}

}  // namespace

HRESULT OpenCursor(OgrTable* table, IQueryFilter* filter, bool recycling, ICursor** out,
                   bool wholeSelection) {
    if (!out) return E_POINTER;
    *out = nullptr;
    SearchPlan plan;
    HRESULT hr = BuildSearchPlan(*table, filter, false, plan);
    if (FAILED(hr)) return hr;
    if (wholeSelection) {
        plan.skipRows = 0;
        plan.maxRows = -1;
    }
    table->Workspace()->WaitWithinDeadline();
    if (plan.plainScan && table->Workspace()->IsGeoPackage()) {
        // Column batches of a query, which come about twice as fast as features. Only
        // GeoPackage batches are known to give each value as its feature does, and only those
        // of a query: GDAL 3.6 gives no batches of a table's own layer once a transaction was
        // rolled back.
        plan.sql = ColumnBatchRows::ScanSql(table->LayerName(), table->Sources(), plan.fetched);
        OGRLayer* result = nullptr;
        hr = RunSql(*table, plan, &result);
        if (FAILED(hr)) return hr;
        // A small window reads a small batch.
        constexpr long kBatchRows = 4096;
        const long wanted = plan.maxRows >= 0 ? long(plan.skipRows) + plan.maxRows : kBatchRows;
        std::unique_ptr<ColumnBatchRows> batches = ColumnBatchRows::Open(
            result, table->Sources(), plan.fetched, std::clamp(wanted, 1L, kBatchRows));
        if (batches) {
            *out =
                new OgrCursor(table, std::move(plan), result, false, recycling, std::move(batches));
            return S_OK;
        }
        table->Workspace()->Dataset()->ReleaseResultSet(result);
    }
    if (plan.plainScan && !table->LayerBusy()) {
        // A full scan reads the layer itself, which is faster than a result set, leaving out
        // the columns the filter does not fetch.
        OGRLayer* layer = table->Layer();
        std::vector<std::string> ignored;
        const std::vector<FieldSource>& sources = table->Sources();
        for (size_t k = 0; k < sources.size(); ++k) {
            if (plan.fetched[k]) continue;
            if (sources[k].kind == FieldSource::Attribute) ignored.push_back(sources[k].name);
            if (sources[k].kind == FieldSource::Geometry) ignored.push_back("OGR_GEOMETRY");
        }
        std::vector<const char*> list;
        for (const std::string& name : ignored) list.push_back(name.c_str());
        list.push_back(nullptr);
        layer->SetIgnoredFields(ignored.empty() ? nullptr : list.data());
        layer->SetAttributeFilter(nullptr);
        layer->SetSpatialFilter(nullptr);
        layer->ResetReading();
        table->SetLayerBusy(true);
        *out = new OgrCursor(table, std::move(plan), layer, true, recycling);
        return S_OK;
    }
    OGRLayer* result = nullptr;
    hr = RunSql(*table, plan, &result);
    if (FAILED(hr)) return hr;
    *out = new OgrCursor(table, std::move(plan), result, false, recycling);
    return S_OK;
}

HRESULT CountRows(OgrTable* table, IQueryFilter* filter, LONG* out) {
    if (!out) return E_POINTER;
    *out = 0;
    table->Workspace()->WaitWithinDeadline();
    SearchPlan plan;
    HRESULT hr = BuildSearchPlan(*table, filter, true, plan);
    if (FAILED(hr)) return hr;
    // Every row: a data source nobody edits keeps the number (GeoPackage does). One open for
    // writing may be edited through other connections, or have its edits rolled back, which
    // the kept number does not follow.
    if (plan.fetched.empty() && plan.plainScan && !table->LayerBusy() &&
        table->Workspace()->ReadOnly()) {
        OGRLayer* layer = table->Layer();
        layer->SetAttributeFilter(nullptr);
        layer->SetSpatialFilter(nullptr);
        const GIntBig n = layer->GetFeatureCount(TRUE);
        if (n >= 0 && n <= INT32_MAX) {
            *out = static_cast<LONG>(n);
            return S_OK;
        }
    }
    // OGR's own SQL counts every row when the condition names the FID (GDAL 3.6): files that
    // speak it count their selection by reading it.
    const bool countQueryTrusted = !plan.dialect || plan.plainScan;
    if (plan.fetched.empty() && countQueryTrusted) {
        OGRLayer* result = nullptr;
        hr = RunSql(*table, plan, &result);
        if (FAILED(hr)) return hr;
        OGRFeatureUniquePtr f(result->GetNextFeature());
        *out = f ? static_cast<LONG>(f->GetFieldAsInteger64(0)) : 0;
        f.reset();
        table->Workspace()->Dataset()->ReleaseResultSet(result);
        return S_OK;
    }
    ComPtr<ICursor> cursor;
    hr = OpenCursor(table, filter, true, cursor.Put(), true);
    if (FAILED(hr)) return hr;
    LONG n = 0;
    for (;;) {
        ComPtr<IRow> row;
        hr = cursor->NextRow(row.Put());
        if (FAILED(hr)) return hr;
        if (hr != S_OK) break;
        ++n;
    }
    *out = n;
    return S_OK;
}

HRESULT FetchRow(OgrTable* table, LONG oid, IRow** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IQueryFilter> filter;
    HRESULT hr = KwCreateInstance(CLSID_QueryFilter, filter);
    if (FAILED(hr)) return hr;
    BString where =
        BString::FromUtf8(QuoteIdentifier(table->FidColumn()) + " = " + std::to_string(oid));
    filter->put_WhereClause(where.Get());
    ComPtr<ICursor> cursor;
    hr = OpenCursor(table, filter.Get(), false, cursor.Put());
    if (FAILED(hr)) return hr;
    return cursor->NextRow(out);
}

// OgrRow

OgrRow::OgrRow(OgrTable* table, size_t fieldCount)
    : table_(static_cast<ITable*>(table)), owner_(table), values_(fieldCount) {}

void* OgrRow::FindInterface(REFIID iid) {
    if (iid == IidOf<IRecord>()) return static_cast<IRecord*>(this);
    return KwObject::FindInterface(iid);
}

HRESULT OgrRow::get_Fields(IFields** out) {
    return table_->get_Fields(out);
}

HRESULT OgrRow::get_Value(LONG index, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    const VARIANT& v = values_[static_cast<size_t>(index)];
    if (IsPlainValue(v.vt)) {  // most values of a row: no call for them
        *out = v;
        return S_OK;
    }
    return VariantCopy(out, &v);
}

HRESULT OgrRow::PeekValue(LONG index, const VARIANT** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    *out = &values_[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT OgrRow::PeekValues(const VARIANT** values, LONG* count) {
    if (!values || !count) return E_POINTER;
    // Variant adds no members to VARIANT: the vector is an array of VARIANTs.
    static_assert(sizeof(Variant) == sizeof(VARIANT));
    *values = values_.data();
    *count = static_cast<LONG>(values_.size());
    return S_OK;
}

HRESULT OgrRow::get_OID(LONG* out) {
    if (!out) return E_POINTER;
    *out = oid_;
    return S_OK;
}

HRESULT OgrRow::put_Value(LONG index, const VARIANT& value) {
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    if (!Editable()) return VariantCopy(&values_[static_cast<size_t>(index)], &value);
    Variant coerced;
    HRESULT hr = CoerceValue(*owner_, index, value, coerced);
    if (FAILED(hr)) return hr;
    written_[static_cast<size_t>(index)] = true;
    return VariantCopy(&values_[static_cast<size_t>(index)], &coerced);
}

HRESULT OgrRow::get_HasOID(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = VARIANT_TRUE;
    return S_OK;
}

HRESULT OgrRow::get_Table(ITable** out) {
    return table_.CopyTo(out);
}

// MemoryBlob

HRESULT MemoryBlob::get_Size(ULONG* out) {
    if (!out) return E_POINTER;
    *out = static_cast<ULONG>(bytes_.size());
    return S_OK;
}

HRESULT MemoryBlob::ExportToVariant(VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
    if (!a) return E_OUTOFMEMORY;
    if (!bytes_.empty()) {
        void* data = nullptr;
        SafeArrayAccessData(a, &data);
        std::memcpy(data, bytes_.data(), bytes_.size());
        SafeArrayUnaccessData(a);
    }
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = a;
    return S_OK;
}

HRESULT MemoryBlob::ImportFromVariant(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) return E_INVALIDARG;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(value.parray, &data);
    if (FAILED(hr)) return hr;
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes_.assign(p, p + value.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(value.parray);
    return S_OK;
}

KW_PLATFORM_CLASS(MemoryBlob, CLSID_MemoryBlobStream, u"vornPlatform.MemoryBlobStream");

}  // namespace gdb
