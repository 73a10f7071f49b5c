// Rows of a whole-table scan read from OGR's column batches (the Arrow stream) of a query, for
// the drivers that make those batches without building a feature per row: on a GeoPackage they
// come about twice as fast as features. A row gives the same values a feature gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "geometry/ogr_bridge.h"

#include "com/types.h"
#include "gdb/ogr_table.h"

#include <ogr_recordbatch.h>

class OGRLayer;

namespace gdb {

class ColumnBatchRows {
  public:
    // Null when the layer has no fast column batches, or when a fetched field comes in a form
    // whose value would differ from the feature's (the caller then reads features). batchRows
    // bounds a batch, so that a small window reads little.
    static std::unique_ptr<ColumnBatchRows> Open(OGRLayer* layer,
                                                 const std::vector<FieldSource>& sources,
                                                 const std::vector<char>& fetched, long batchRows);
    // The query of a whole-table scan that reads boolean fields as the integers 0 and 1: the
    // batches of GDAL 3.6 keep one bit of each eight rows of a boolean column, those of an
    // integer column are whole.
    static std::string ScanSql(const std::string& table, const std::vector<FieldSource>& sources,
                               const std::vector<char>& fetched);
    ~ColumnBatchRows();
    ColumnBatchRows(const ColumnBatchRows&) = delete;
    ColumnBatchRows& operator=(const ColumnBatchRows&) = delete;

    // S_OK on the next row, S_FALSE after the last, E_FAIL with Error() when reading failed.
    HRESULT Next();
    const std::string& Error() const { return error_; }

    // The current row's values. SetValue takes field k of sources into v, which is empty, and
    // the object id into oid; kept is a text v may take over (it is then set to null).
    void SetValue(size_t k, VARIANT& v, LONG& oid, BSTR& kept) const;
    // The row's geometry, valid until the next row; null for none or one OGR cannot read.
    OGRGeometry* Geometry();

  private:
    enum class Kind : char {
        NotFetched,
        Oid,
        Geometry,
        Int16ToI2,
        Int32ToI2,
        Int64ToI2,
        Int32ToI4,
        FloatToR4,
        DoubleToR4,
        DoubleToR8,
        Int64ToR8,
        DateDays,
        DateTimeMs,
        Text,
        Blob,
    };
    struct Column {
        Kind kind = Kind::NotFetched;
        int child = -1;  // in the batch
    };

    ColumnBatchRows() = default;
    bool IsNull(const ArrowArray& a) const;
    const ArrowArray& Child(int child) const { return *batch_.children[child]; }
    int64_t At(const ArrowArray& a) const { return a.offset + row_; }

    ArrowArrayStream stream_{};
    ArrowArray batch_{};
    int64_t row_ = -1;
    std::vector<Column> columns_;  // per table field
    int geometryChild_ = -1;
    std::string error_;
    OGRPoint point_;  // the current row's point, read in place
    OGRGeometryUniquePtr other_;
};

}  // namespace gdb
