// WFSDescribeFeatureType: a DescribeFeatureType request read from XML by the serializer.
#pragma once

#include "classic/wfs_describe_feature_type_interface.h"
#include "classic/wfs_request.h"
#include "module/class_ids.h"

// The request base supplies the shared reading and receives this class and its interface as
// template arguments. This class adds the output format and the type names, both readable before
// Deserialize has run.
class WFSDescribeFeatureType final
    : public WFSRequest<WFSDescribeFeatureType, IWFSDescribeFeatureType> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSDescribeFeatureType";
    static constexpr CLSID kClsid = CLSID_WFSDescribeFeatureType;

    explicit WFSDescribeFeatureType(IUnknown* outer);

    HRESULT get_OutputFormat(BSTR* outputFormat) override;
    HRESULT get_TypeNames(IStringList** typeNames) override;

    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;
    // Answers the request interfaces, not IXMLVersionSupport.
    HRESULT InternalQueryInterface(REFIID iid, void** out) override;

  private:
    HRESULT ReportMessage(unsigned messageId, const OLECHAR* argument);

    // Default for versions that Deserialize gives no format of their own.
    BString m_outputFormat{GMLUtils::c_output_format_gml311_sf0};
    // Created in the constructor and shared with callers of get_TypeNames.
    ComPtr<IStringList> m_typeNames;
};
