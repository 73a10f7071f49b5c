// Name objects: light handles of datasets that open them on demand. A workspace hands out one
// name object per dataset, so the same dataset always has the same name object (COM identity).
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct IEnumDatasetName;

struct IName : IUnknown {
    KW_IID("4BA33331-D55F-11D1-8882-0000F877762D");
    // A text that identifies the dataset within the process (connection and dataset name).
    virtual HRESULT get_NameString(BSTR* out) = 0;
    virtual HRESULT put_NameString(BSTR text) = 0;
    // Opens the dataset: a table or feature class (ITable, IDataset ...) with a new reference.
    virtual HRESULT Open(IUnknown** out) = 0;
};

struct IDatasetName : IUnknown {
    KW_IID("89E75917-C287-11D1-AA77-00C04FA33A15");
    // The dataset name (the table name in the data source).
    virtual HRESULT get_Name(BSTR* out) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    // Dataset type code (gdb_types.h: 4 container, 5 feature class, 10 table).
    virtual HRESULT get_Type(LONG* out) = 0;
    virtual HRESULT get_Category(BSTR* out) = 0;
    virtual HRESULT Reserved7() { return E_NOTIMPL; }
    // The workspace that holds the dataset (IWorkspace ...).
    virtual HRESULT get_Workspace(IUnknown** out) = 0;
    virtual HRESULT Reserved9() { return E_NOTIMPL; }
    // The names of the datasets a container holds; S_FALSE and null for other datasets.
    virtual HRESULT get_SubsetNames(IEnumDatasetName** out) = 0;
};

// The key interface of a table's name object: the name manager registers tables under it.
struct ITableName : IUnknown {
    KW_IID("62EE07D6-09C4-11D4-A05E-00C04F6BDD84");
};

struct IEnumDatasetName : IUnknown {
    KW_IID("E8B1DD3E-E954-4EC2-AF79-4A344442844A");
    // S_OK and the next name; S_FALSE and null at the end.
    virtual HRESULT Next(IDatasetName** out) = 0;
    virtual HRESULT Reset() = 0;
};
