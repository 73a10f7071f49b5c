// The feature-lock store of the classic engine: lock ids, lock dates and the lock rows of the
// row-locks table of the versioned workspace.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "core/id_set.h"

struct IWFSLockManager : IUnknown {
    KW_IID("5BA2F3CF-D986-4391-ABA9-F97548BD61BD");
    virtual HRESULT Init(IUnknown* versionedWorkspace, LONG defaultMinutes) = 0;
    virtual HRESULT NewLockId(BSTR* lockId) = 0;
    // The database's time now (VT_DATE, UTC) and that many minutes later (minutes <= 0: the
    // default of Init).
    virtual HRESULT GetExpirationDate(LONG minutes, VARIANT* now, VARIANT* expiration) = 0;
    // Removes the expired lock rows.
    virtual HRESULT Refresh() = 0;
};
inline constexpr IID IID_IWFSLockManager = IWFSLockManager::kIid;

struct IWFSLockManagerAdd : IUnknown {
    KW_IID("7F518E00-9D68-4482-B8EB-0C930A4839D4");
    virtual HRESULT BeginAdd() = 0;
    virtual HRESULT AddLock(BSTR lockId, LONG objectClassId, LONG rowId, const VARIANT& issueDate,
                            const VARIANT& expirationDate) = 0;
    virtual HRESULT EndAdd() = 0;
};
inline constexpr IID IID_IWFSLockManagerAdd = IWFSLockManagerAdd::kIid;

struct IWFSLockManagerUpdate : IUnknown {
    KW_IID("666F2BE9-4316-4876-B2DA-02C82A7BCEC6");
    // Whether every id of ids is locked under lockId in that class.
    virtual HRESULT HasLocks(BSTR lockId, LONG objectClassId, IIdSet* ids,
                             VARIANT_BOOL* allLocked) = 0;
    // Deletes the lock's rows of one class; pointer must not be null and is not used otherwise.
    virtual HRESULT ReleaseClassLocks(BSTR lockId, LONG objectClassId, IUnknown* pointer) = 0;
    virtual HRESULT ReleaseLock(BSTR lockId) = 0;
};
inline constexpr IID IID_IWFSLockManagerUpdate = IWFSLockManagerUpdate::kIid;
