// Rows and search cursors. Values are VARIANTs: VT_I2 SmallInteger, VT_I4 Integer and OID
// (VT_R8 for a 64-bit integer outside the 32-bit range), VT_R4 Single, VT_R8 Double, VT_BSTR
// String, GUID and XML, VT_DATE Date (the stored clock time), VT_UNKNOWN geometry (IGeometry) and
// blob (IMemoryBlobStream), VT_NULL a null value, VT_EMPTY a field the query did not fetch.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "gdb/field.h"

struct ITable;

struct IRecord : IUnknown {
    KW_IID("3CA5CEE1-CB69-4C3A-BF27-3783DA85020B");
    // The fields of the table the row belongs to; value indexes count these fields.
    virtual HRESULT get_Fields(IFields** out) = 0;
    // A copy of the value at a field index; E_INVALIDARG outside.
    virtual HRESULT get_Value(LONG index, VARIANT* out) = 0;
    // The object id; E_FAIL for a row of a table without one.
    virtual HRESULT get_OID(LONG* out) = 0;
    virtual HRESULT put_Value(LONG index, const VARIANT& value) = 0;
};

struct IRow : IRecord {
    KW_IID("0F74CA6B-1FA0-4D13-895E-F1B1B81DA9EB");
    virtual HRESULT get_HasOID(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_Table(ITable** out) = 0;
};

// A row's values read in place: for loops that only look at each value, without its copy.
struct IRowValues : IUnknown {
    KW_IID("9B3E51C2-7A1D-4C8E-B0F5-3D6A2E8C4F17");
    // The value at a field index, valid until the row is refilled or released; E_INVALIDARG
    // outside.
    virtual HRESULT PeekValue(LONG index, const VARIANT** out) = 0;
    // All values at once, by field index, with the same validity.
    virtual HRESULT PeekValues(const VARIANT** values, LONG* count) = 0;
};

struct ICursor : IUnknown {
    KW_IID("386BA124-12E2-4C91-B886-C81E31DEC55B");
    virtual HRESULT get_Fields(IFields** out) = 0;
    virtual HRESULT FindField(BSTR name, LONG* index) = 0;
    // S_OK and the next row; S_FALSE and null at the end; a failure when the data source fails
    // while reading (with its message as error info).
    virtual HRESULT NextRow(IRow** out) = 0;
};

// A blob value: its bytes, handed over as a VARIANT holding a byte SAFEARRAY.
struct IMemoryBlobStream : IUnknown {
    KW_IID("68F0AB65-E2B7-40D8-AA3B-3B7764607DD3");
    virtual HRESULT get_Size(ULONG* out) = 0;
    // VT_ARRAY | VT_UI1 with a copy of the bytes.
    virtual HRESULT ExportToVariant(VARIANT* out) = 0;
    // Takes the bytes of a VT_ARRAY | VT_UI1 value.
    virtual HRESULT ImportFromVariant(const VARIANT& value) = 0;
};
inline constexpr CLSID CLSID_MemoryBlobStream = KwGuid("C5DB6B6A-F892-4A8D-8FBB-95DB654B85D5");
