// WFSLockManager: reads and writes the row-locks table of the versioned workspace. It keeps no
// lock state of its own: the table refuses a second lock row for a feature.
#pragma once

#include <string>

#include "classic/wfs_lock_manager_interface.h"
#include "core/bstring.h"
#include "gdb/table.h"
#include "gdb/versioned_workspace.h"
#include "module/class_ids.h"
#include "module/com_class.h"

class WFSLockManager final
    : public ComClass<WFSLockManager, IWFSLockManager, IWFSLockManagerAdd, IWFSLockManagerUpdate> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSLockManager";
    static constexpr CLSID kClsid = CLSID_WFSLockManager;

    explicit WFSLockManager(IUnknown* outer) : ComClass(outer) {}

    // IWFSLockManager
    HRESULT Init(IUnknown* versionedWorkspace, LONG defaultMinutes) override;
    HRESULT NewLockId(BSTR* lockId) override;
    HRESULT GetExpirationDate(LONG minutes, VARIANT* now, VARIANT* expiration) override;
    HRESULT Refresh() override;
    // IWFSLockManagerAdd
    HRESULT BeginAdd() override;
    HRESULT AddLock(BSTR lockId, LONG objectClassId, LONG rowId, const VARIANT& issueDate,
                    const VARIANT& expirationDate) override;
    HRESULT EndAdd() override;
    // IWFSLockManagerUpdate
    HRESULT HasLocks(BSTR lockId, LONG objectClassId, IIdSet* ids,
                     VARIANT_BOOL* allLocked) override;
    HRESULT ReleaseClassLocks(BSTR lockId, LONG objectClassId, IUnknown* pointer) override;
    HRESULT ReleaseLock(BSTR lockId) override;

  private:
    // E_UNEXPECTED (with a text) until Init has found the table.
    HRESULT CheckInitialized();
    HRESULT OpenLocksTable(ITable** table);
    // Runs one delete statement inside a workspace transaction.
    HRESULT RunDelete(const std::u16string& statement);

    BString m_locksTableName;
    ComPtr<IUnknown> m_workspace;
    LONG m_defaultExpiration = 5;
    LONG m_lockIdIndex = -1;
    LONG m_objectClassIdIndex = -1;
    LONG m_rowIdIndex = -1;
    LONG m_issueDateIndex = -1;
    LONG m_expirationDateIndex = -1;
    ComPtr<IInsertCursor> m_insertCursor;
    ComPtr<IRowBuffer> m_rowBuffer;
};
