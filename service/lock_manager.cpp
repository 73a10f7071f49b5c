// Ostrel::EnsureLockManager: the lock manager over the versioned workspace's row-locks table.
#include "classic/wfs_lock_manager_interface.h"
#include "com/factory.h"
#include "module/class_ids.h"
#include "service/ostrel.h"

HRESULT Ostrel::EnsureLockManager() {
    if (m_lockManager) return S_OK;
    if (!m_versionedWorkspace) return E_UNEXPECTED;
    ComPtr<IWFSLockManager> manager;
    HRESULT hr = KwCreateInstance(CLSID_WFSLockManager, manager);
    if (FAILED(hr)) return hr;
    // Kept only once it found its table: a half-made manager would serve later requests.
    if (FAILED(hr = manager->Init(m_versionedWorkspace.Get(), m_defaultLockExpiration))) return hr;
    m_lockManager = manager.As<IUnknown>();
    return S_OK;
}
