// WFSGetFeature: a GetFeature or GetFeatureWithLock request read from XML by the serializer,
// with one WFSQuery per Query element.
#pragma once

#include <vector>

#include "classic/wfs_get_feature_interface.h"
#include "classic/wfs_request.h"
#include "module/class_ids.h"

// Stores the request as plain members whose initial values stand for what the client left out.
// Deserialize fills them from XML, and AddQuery appends to the same list that get_Queries copies
// into a new array. The version that steers the defaults comes from the WFSRequest base.
class WFSGetFeature final
    : public WFSRequest<WFSGetFeature, KwFamily<IWFSGetFeature2, IWFSGetFeature>> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSGetFeature";
    static constexpr CLSID kClsid = CLSID_WFSGetFeature;

    explicit WFSGetFeature(IUnknown* outer) : WFSRequest(outer) {}

    HRESULT get_ResultType(LONG* resultType) override;
    HRESULT get_OutputFormat(BSTR* outputFormat) override;
    HRESULT get_MaxFeatures(LONG* maxFeatures) override;
    HRESULT get_Queries(IInterfaceArray** queries) override;
    HRESULT get_Expiry(LONG* expiry) override;
    HRESULT get_StartIndex(LONG* startIndex) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT get_StoredQueryID(BSTR* storedQueryId) override;
    HRESULT AddQuery(IWFSQuery* query) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet*, IXMLFlags*, LPCOLESTR,
                      LPCOLESTR) override {
        // Requests are only read: a valid writer gets E_NOTIMPL and nothing is written.
        return writer ? E_NOTIMPL : E_POINTER;
    }
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT ReportMessage(unsigned messageId, const OLECHAR* argument);
    HRESULT ReadNumbers(IXMLAttributes* attributes);

    LONG m_resultType = 1;
    // Stays in force unless the version is 1.0.0 or 2.0.0 or the request names a format.
    BString m_outputFormat{GMLUtils::c_output_format_gml311_sf0};
    // Marks a number as not given; 0 could not, since a client may send it.
    LONG m_maxFeatures = -1;
    LONG m_startIndex = -1;
    LONG m_count = -1;
    BString m_storedQueryId{u""};
    LONG m_expiry = -1;
    std::vector<ComPtr<IWFSQuery>> m_queries;
};
