// GMLFeatureCollection: the wfs:FeatureCollection document of a classic GetFeature answer. It
// writes the root with its attributes and gml:boundedBy, then has the per-table feature writer
// (gml_feature_table_writer.cpp) stream the rows of every source into the response.
#pragma once

#include <string>
#include <vector>

#include "classic/gml_feature_collection_interface.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "geometry/spatial_reference.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class GMLFeatureCollection final
    : public ComClass<GMLFeatureCollection, KwFamily<IGMLFeatureCollection2, IGMLFeatureCollection>,
                      IXMLObjectElement, IXMLVersionSupport> {
  public:
    static constexpr const OLECHAR* kClassName = u"GMLFeatureCollection";
    static constexpr CLSID kClsid = CLSID_GMLFeatureCollection;

    explicit GMLFeatureCollection(IUnknown* outer) : ComClass(outer) {}

    HRESULT AddSource(ITable* table, IQueryFilter* queryFilter) override;
    HRESULT SetRequestInfo(BSTR appSchemaURI, BSTR appSchemaPrefix, BSTR endPoint, LONG resultType,
                           LONG maxFeatures, LONG outputFormat, BSTR outputDir, LONG wfsVersion,
                           LONG srsFormat, LONG axisOrder,
                           VARIANT_BOOL determineAxisOrder) override;
    HRESULT SetLockInfo(IUnknown* workspace, IUnknown* lockManager, LONG expiry) override;
    HRESULT put_StartIndex(LONG startIndex) override;
    HRESULT put_Count(LONG count) override;
    HRESULT put_BareFeature(VARIANT_BOOL bare) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags*) override {
        return reader ? E_NOTIMPL : E_POINTER;
    }
    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override;

    // Writes the features of one source (gml_feature_table_writer.cpp): S_OK or S_FALSE when the
    // table is done. counter runs over all sources. With a lock id every written feature gets a
    // lock row of those dates.
    HRESULT ProcessTable(ITable* table, IQueryFilter* filter, IXMLWriter* writer,
                         IPropertySet* context, IXMLFlags* flags, BSTR lockId, LONG* counter,
                         const VARIANT& issueDate, const VARIANT& expirationDate);

  private:
    struct Source {
        ComPtr<ITable> table;
        ComPtr<IQueryFilter> filter;
        LONG rows = -1;  // the row count, when the answer needs it
    };

    HRESULT WriteDocument(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags);
    // The first matching feature as the document's root, declaring namespaces; S_FALSE, with
    // nothing written, when none matches.
    HRESULT WriteBareFeature(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                             IXMLNamespaces* namespaces);
    // Takes the lock dates, drops expired locks and opens the transaction and the insert batch
    // that hold the lock rows of the whole answer.
    HRESULT PrepareLocks(VARIANT* issueDate, VARIANT* expirationDate);
    // Closes the insert batch and keeps (commit) or drops the lock rows.
    HRESULT FinishLocks(bool commit);
    HRESULT SharedSpatialReference(bool* shared, ComPtr<ISpatialReference>& sr);
    HRESULT CountRows(LONG* total);
    // The schemas of the answer: the types' schema and those of the WFS and GML namespaces
    // (without the WFS one for a bare feature, which has no WFS element).
    HRESULT SchemaLocation(std::u16string* text, bool withWfs = true);
    HRESULT WriteBoundedBy(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags, bool shared,
                           ISpatialReference* sr, const OLECHAR* wfsNamespace);
    // Sets the row window of every source for startIndex and the limit over all sources.
    void SetWindows(LONG start, LONG limit);
    LONG Limit() const;

    std::vector<Source> m_sources;
    BString m_appSchemaURI{u""};
    BString m_appSchemaPrefix{u""};
    BString m_endPoint{u""};
    BString m_outputDir{u""};
    LONG m_wfsVersion = 0;
    LONG m_resultType = 1;
    LONG m_outputFormat = 3;
    LONG m_maxFeatures = 0;
    VARIANT_BOOL m_determineAxisOrder = VARIANT_TRUE;
    LONG m_axisOrder = 0;
    LONG m_srsFormat = 0;
    ComPtr<IUnknown> m_lockWorkspace;
    ComPtr<IUnknown> m_lockManager;
    LONG m_lockExpiry = 5;
    LONG m_startIndex = -1;
    LONG m_count = -1;
    bool m_bareFeature = false;
    BString m_gmlNamespace;
    // While a bare feature is written: the declarations and schema location of its root.
    ComPtr<IXMLNamespaces> m_rootNamespaces;
    std::u16string m_rootSchemaLocation;
};
