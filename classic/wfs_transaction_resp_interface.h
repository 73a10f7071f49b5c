// The TransactionResponse of the classic engine, as the service fills it.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/interface_array.h"

// Serialization context entry (VT_I4 wfsVersion): 2 writes the WFS 1.0.0 form, 4 the WFS 2.0.0
// form; without it the response is written in the 1.1.0 form with its version text.
inline constexpr OLECHAR c_transactionResponseForm[] = u"transactionResponseForm";

struct IWFSTransactionResp : IUnknown {
    KW_IID("16FB78BD-BD75-4CCA-94CA-E02029F8C60E");
    virtual HRESULT get_Version(BSTR* version) = 0;
    virtual HRESULT put_Version(BSTR version) = 0;
    // A total of -1 is not set and is left out of the document.
    virtual HRESULT get_TotalInserted(LONG* total) = 0;
    virtual HRESULT put_TotalInserted(LONG total) = 0;
    virtual HRESULT get_TotalUpdated(LONG* total) = 0;
    virtual HRESULT put_TotalUpdated(LONG total) = 0;
    virtual HRESULT get_TotalDeleted(LONG* total) = 0;
    virtual HRESULT put_TotalDeleted(LONG total) = 0;
    // The inserted features (IWFSInsertedFeature items); null when none was set.
    virtual HRESULT get_InsertResults(IInterfaceArray** features) = 0;
    virtual HRESULT putref_InsertResults(IInterfaceArray* features) = 0;
};
inline constexpr IID IID_IWFSTransactionResp = IWFSTransactionResp::kIid;
