// Search cursors over OGR result sets, their rows and blob values.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "com/kw_object.h"
#include "core/variant.h"
#include "gdb/cursor.h"
#include "gdb/query_filter.h"
#include "gdb/table.h"

namespace gdb {

class OgrTable;

// wholeSelection ignores the filter's row window (row counts).
HRESULT OpenCursor(OgrTable* table, IQueryFilter* filter, bool recycling, ICursor** out,
                   bool wholeSelection = false);
HRESULT CountRows(OgrTable* table, IQueryFilter* filter, LONG* out);
HRESULT FetchRow(OgrTable* table, LONG oid, IRow** out);

class OgrRow final : public KwObject<IRow, IRowValues> {
  public:
    OgrRow(OgrTable* table, size_t fieldCount);

    HRESULT get_Fields(IFields** out) override;
    HRESULT get_Value(LONG index, VARIANT* out) override;
    HRESULT get_OID(LONG* out) override;
    HRESULT put_Value(LONG index, const VARIANT& value) override;
    HRESULT get_HasOID(VARIANT_BOOL* out) override;
    HRESULT get_Table(ITable** out) override;
    HRESULT PeekValue(LONG index, const VARIANT** out) override;
    HRESULT PeekValues(const VARIANT** values, LONG* count) override;

    std::vector<Variant>& Values() { return values_; }
    void SetOid(LONG oid) { oid_ = oid; }
    // A row of an update cursor: its values are checked as they are put, and remembered as
    // written so that only they go back to the table.
    void MakeEditable() { written_.assign(values_.size(), false); }
    bool Editable() const { return !written_.empty(); }
    const std::vector<bool>& Written() const { return written_; }

  protected:
    void* FindInterface(REFIID iid) override;

  private:
    ComPtr<ITable> table_;
    OgrTable* owner_;  // the table table_ holds
    std::vector<Variant> values_;
    std::vector<bool> written_;
    LONG oid_ = -1;
};

class MemoryBlob final : public KwObject<IMemoryBlobStream> {
  public:
    HRESULT get_Size(ULONG* out) override;
    HRESULT ExportToVariant(VARIANT* out) override;
    HRESULT ImportFromVariant(const VARIANT& value) override;
    void Assign(const BYTE* data, size_t size) { bytes_.assign(data, data + size); }

  private:
    std::vector<BYTE> bytes_;
};

// A row value read into v, which is empty. A text takes kept's memory where it can (kept is
// then null), so that a row's text keeps it for the next row's; a blob is a new memory blob.
inline void SetText(VARIANT& v, std::string_view text, BSTR& kept) {
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;  // (out of memory: an empty text)
    if (SysReAllocStringUtf8(&kept, text)) std::swap(v.bstrVal, kept);
}
inline void SetBlob(VARIANT& v, const BYTE* data, size_t size) {
    MemoryBlob* blob = new MemoryBlob();
    blob->Assign(data, size);
    v.vt = VT_UNKNOWN;
    v.punkVal = static_cast<IMemoryBlobStream*>(blob);
}

}  // namespace gdb
