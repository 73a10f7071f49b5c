// WFS-T: the transaction reader (a Transaction request file of WFS 1.0.0, 1.1.0 or 2.0.0 read
// into Insert, Update and Delete actions, with published names resolved through the WFS name
// manager), the change set handed to the importer, and the change importer that applies the
// actions to a versioned workspace inside the edit session its caller opened.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/id_set.h"
#include "core/property_set.h"
#include "gdb/name.h"
#include "xml/xml_lists.h"

// Action kinds of the reader's id sets.
enum TransactionActionKind : LONG {
    transactionActionInsert = 0,
    transactionActionUpdate = 1,
    transactionActionDelete = 2,
};

// Request files larger than this are refused before they are parsed.
inline constexpr size_t kMaxTransactionRequestBytes = size_t(32) << 20;

struct ITransactionReader : IUnknown {
    KW_IID("BC25C8BF-51D5-4721-8EC3-322F9DC63851");
    // Reads the request file. nameManager is the WFS name manager that published the tables;
    // the context gives "defaultAxisOrder" (VT_I4, 1 latitude first), "ZDefaultValue" (VT_I4 or
    // VT_R8) and the flags "determineAOFromSRSFormat", "EnableZDefaults" and "NoLocks". Every
    // fault of the request (unknown type or property, a value its field cannot hold, a geometry
    // that cannot be read or does not fit, an id filter naming another type) fails here with
    // E_INVALIDARG and a message for the client; nothing is changed by reading. The context's
    // "appXsdNamespace" (VT_BSTR) is the service's namespace: a type or property of another one
    // is refused.
    virtual HRESULT Read(BSTR path, IUnknown* nameManager, IPropertySet* context,
                         IXMLFlags* flags) = 0;  // 3
    // The ids of one class (dataset name, without case) and action kind; an empty set for a
    // class the request does not touch. Inserted ids are known once recorded.
    virtual HRESULT GetIds(BSTR className, LONG kind, IIdSet** ids) = 0;  // 4
    // The request's lockId; empty when it has none or the context said "NoLocks".
    virtual HRESULT get_LockId(BSTR* lockId) = 0;  // 5
    // Records the new object ids of a class's inserted features (an IIdSet); S_OK, or
    // E_INVALIDARG for a class the request does not insert into.
    virtual HRESULT RecordInsertedIds(BSTR className, IUnknown* ids) = 0;  // 6
};

// What a refused Read was about.
struct ITransactionFault : IUnknown {
    KW_IID("FE6CEFAD-FF40-488E-B2BD-3DC4D2791DA5");
    // The type or property name, as the request wrote it, that the last Read refused; empty when
    // the fault names none.
    virtual HRESULT get_Locator(BSTR* locator) = 0;
};

// The classes touched by a request, in request order: items answer IDatasetName (their name is
// the dataset name).
struct ITransactionClasses : IUnknown {
    KW_IID("E0951743-0D52-42FF-AB5E-32D07B5B8951");
    virtual HRESULT get_Classes(IEnumDatasetName** classes) = 0;
};

struct IChangeSet : IUnknown {
    KW_IID("F03CEB43-A04B-4E74-98F3-3562AC8DF69C");
    // Takes the actions of a transaction reader that has read its request.
    virtual HRESULT Init(IUnknown* transactionReader) = 0;
};

// The change set as the importer takes it.
struct IChangeSetContent : IUnknown {
    KW_IID("A598405F-8302-42B8-A6A2-121CBB2B3E0A");
    virtual HRESULT get_ActionCount(LONG* count) = 0;
};

struct IChangeImporter : IUnknown {
    KW_IID("27FA7510-E45D-49A2-8D57-7753DB605D04");
    // Applies the change set's actions in request order to the workspace that the workspace
    // name object opens, inside the edit session open there (E_FAIL without one). The four
    // numbers are options of the import (callers pass 0, 1, -1, -1). conflict is true when a
    // feature to update or delete no longer exists. A failing action fails the import; the
    // caller's edit session then discards what the earlier actions did.
    virtual HRESULT Import(IUnknown* workspaceName, IUnknown* changeSet, LONG option1, LONG option2,
                           LONG option3, LONG option4,
                           VARIANT_BOOL* conflict) = 0;  // 3
};

struct IEnumInsertedIds : IUnknown {
    KW_IID("1B4BC1D5-43C3-4F0E-8C50-6E2C3D6C2A71");
    virtual HRESULT Reset() = 0;
    // S_OK with a class's dataset name and its new ids (IIdSet), S_FALSE at the end.
    virtual HRESULT Next(BSTR* className, IUnknown** ids) = 0;
};

struct IChangeImporterInsertedIds : IUnknown {
    KW_IID("9BE0DA8C-F13A-4DA0-BA43-500BAE42BE38");
    // One entry per class with inserts, in request order.
    virtual HRESULT get_InsertedIds(IEnumInsertedIds** ids) = 0;
};

inline constexpr CLSID CLSID_TransactionReader = KwGuid("3D857BCB-C59C-4114-BC7C-4DD275726F6D");
inline constexpr CLSID CLSID_ChangeSet = KwGuid("50FFE4DC-0E25-4D5B-9BDF-D6A2B3169CA6");
inline constexpr CLSID CLSID_ChangeImporter = KwGuid("CE014FAF-2B6D-4D74-8177-00980BA739AE");
