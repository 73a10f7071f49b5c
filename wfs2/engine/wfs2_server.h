// WFS2Server: the WFS 2.0 engine, one object per request. The service makes it, initialises it
// from its configuration and the host's server object, hands it the request and deletes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "core/property_set.h"
#include "wfs2/intake/number_text.h"

struct IWorkspace;
struct IXMLStringStream;
class ExceptionReport;
class LayerCatalog;
class WFS2Query;
class WFS2ExporterBase;
struct IField;
struct IFields;
struct IRow;
struct IRecord;
struct IFeatureClass;
struct IQueryFilter;
struct WFS2CommonRequest;

// What the dispatch table chooses for a version and an operation name.
enum class WFS2Operation {
    GetCapabilities,
    DescribeFeatureType,
    GetPropertyValue,
    GetFeature,  // GetGmlObject too
    Transaction,
    ListStoredQueries,
    DescribeStoredQueries,
    TestGMLParser,
    UnknownOperation,
    UnknownVersion,
};

// The handler of an operation of a version, without case in either text.
WFS2Operation ChooseWFS2Operation(std::u16string_view version, std::u16string_view operation);

// The response-properties JSON text of an answer.
std::u16string BuildResponseProperties(std::u16string_view status, std::u16string_view contentType,
                                       bool zipped);

class WFS2Server {
  public:
    WFS2Server();
    virtual ~WFS2Server();
    WFS2Server(const WFS2Server&) = delete;
    WFS2Server& operator=(const WFS2Server&) = delete;

    // Keeps the configuration (the service property set, "EndPoint" included) and builds the
    // layer catalog of the server object's published layers. workspace and nameManager are
    // accepted for the caller's sake and not used.
    virtual HRESULT Init(IUnknown* serverObject, IWorkspace* workspace, IPropertySet* configuration,
                         IUnknown* nameManager);

    // Answers one request (method 1 GET from queryString, else POST from requestData): new
    // texts for contentType and responseProperties (a JSON object with "httpResponseCode" and
    // "Content-Type"), responseType 0 and the body as a new byte array in data. Errors are
    // answered as exception reports in the body; always S_OK.
    virtual HRESULT HandleRequest(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                                  BSTR requestData, BSTR* contentType, BSTR* responseProperties,
                                  LONG* responseType, SAFEARRAY** data);

    // Operation handlers: each writes its document into stream, sets contentType and puts every
    // failure into report.
    void GetCapabilities(const std::u16string& requestText, ExceptionReport& report,
                         std::u16string& contentType, IXMLStringStream* stream);
    void DescribeFeatureType(const std::u16string& requestText, ExceptionReport& report,
                             std::u16string& contentType, IXMLStringStream* stream);
    void GetFeature(const std::u16string& requestText, ExceptionReport& report,
                    std::u16string& contentType, IXMLStringStream* stream);
    void GetPropertyValue(const std::u16string& requestText, ExceptionReport& report,
                          std::u16string& contentType, IXMLStringStream* stream);
    void Transaction(const std::u16string& requestText, ExceptionReport& report,
                     std::u16string& contentType, IXMLStringStream* stream);
    // The valueReference of request as XPath with the engine's namespaces and then
    // requestNamespaces (selection-namespace declarations): a relative one against each feature
    // of document, an absolute one over the whole document. One wfs:member line per node into
    // members, counted in numberReturned. False after adding an entry.
    bool EvaluateValueReference(const std::u16string& document, const WFS2CommonRequest& request,
                                std::u16string_view requestNamespaces, std::u16string& members,
                                long& numberReturned, ExceptionReport& report);
    // False after an entry when a relative valueReference names a property that none of the
    // records' types publishes (its first step may name the type itself).
    bool CheckValueReferenceProperty(const std::u16string& reference,
                                     const std::vector<std::unique_ptr<WFS2Query>>& records,
                                     ExceptionReport& report) const;
    // The size in bytes that a GetPropertyValue document may reach in memory.
    uint64_t PropertyValueDocumentLimit() const;
    void ListStoredQueries(ExceptionReport& report, std::u16string& contentType,
                           IXMLStringStream* stream);
    void DescribeStoredQueries(const std::u16string& requestText, ExceptionReport& report,
                               std::u16string& contentType, IXMLStringStream* stream);
    // A text account of the posted GML geometries; the parser's messages stay in the text.
    void TestGMLParser(const std::u16string& requestText, ExceptionReport& report,
                       std::u16string& contentType, IXMLStringStream* stream);

    // Transaction actions, inside the handler's edit session; failures are report entries.
    // One feature of an Insert record: stored, with its "type.oid" identifier.
    bool InsertFeature(const WFS2Query& action, size_t feature, const std::u16string& typeName,
                       IFeatureClass* featureClass, ExceptionReport& report,
                       std::u16string& identifier);
    // Update and Replace: every row of the action's filter rewritten; total counts them and
    // ids, when given, gets each rewritten feature's "type.oid" identifier.
    bool UpdateFeatures(const WFS2Query& action, const std::u16string& typeName,
                        IFeatureClass* featureClass, ExceptionReport& report, long& total,
                        std::vector<std::u16string>* ids = nullptr);
    bool DeleteFeatures(const WFS2Query& action, IFeatureClass* featureClass,
                        ExceptionReport& report, long& total);
    // Whether the row of that object id is one the layer's definition query publishes.
    bool InsideLayer(const std::u16string& typeName, IFeatureClass* featureClass,
                     const VARIANT& oid) const;
    ComPtr<IQueryFilter> LayerFilter(const WFS2Query& action, const std::u16string& typeName) const;
    // Copies the action's values [first, last) into the row's published fields, names matched
    // without case; kind "Insert" also demands the values of fields that may not stay empty.
    void SetFeatureValues(std::u16string_view kind, const std::u16string& typeName, IRecord* row,
                          const WFS2Query& action, size_t first, size_t last,
                          ExceptionReport& report);
    // A published field of a type as rows of the type hold it.
    struct PlannedField {
        LONG index;  // in the row's fields
        std::u16string name;
        bool nullable;
        bool geometry;  // the type's geometry field
    };
    const std::vector<PlannedField>& PublishedFieldsOf(const std::u16string& typeName,
                                                       IRecord* row);
    // The TransactionResponse document of a version form (1.1.0 or else 2.0.0); ids are the
    // inserted features', replacedIds those of the replaced ones (2.0.0 only).
    std::u16string TransactionResponseText(
        bool v110, const long (&actions)[4], long inserted, long updated, long replaced,
        long deleted, const std::vector<std::u16string>& ids,
        const std::vector<std::u16string>& replacedIds = {}) const;

    // The custom document for a version from the path prefix under keyName; empty when custom
    // documents are off or none could be read.
    std::u16string ReadCustomDocument(std::u16string_view keyName, std::u16string_view version);

    void WriteCapabilities100(std::u16string& contentType, IXMLStringStream* stream);
    void WriteCapabilities110(std::u16string& contentType, IXMLStringStream* stream);
    void WriteCapabilities200(std::u16string& contentType, IXMLStringStream* stream);

    // Reads the root attributes and the query records of a feature request; the caller owns
    // the records and checks the report.
    void readCommonRequest(const std::u16string& requestText, ExceptionReport& report,
                           WFS2CommonRequest& request,
                           std::vector<std::unique_ptr<WFS2Query>>& queries);

    // The feature loop: runs the query records and pushes the selected features into writer;
    // both counters only grow.
    void ExecuteQueries(const WFS2CommonRequest& request,
                        const std::vector<std::unique_ptr<WFS2Query>>& queries,
                        ExceptionReport& report, WFS2ExporterBase& writer, long& numberMatched,
                        long& numberReturned);
    // Whether a field is written: it is not nullable, nothing was asked for, or it was asked for.
    static bool IsFieldRequested(const std::vector<std::u16string>& propertyNames, IField* field);
    // The collection's time stamp for a version.
    std::u16string GetTimeStamp(std::u16string_view version) const;

    // The host's output folder: big answers are handed over as files there, and the writers
    // keep their temporary files there. Empty: answers stay in memory.
    void SetOutputFolder(std::u16string folder) { m_outputFolder = std::move(folder); }
    // The file the last answer was written to instead of the body; empty when none.
    const std::u16string& ResponseFile() const { return m_responseFile; }

    const std::u16string& EndPoint() const { return m_endPoint; }
    const std::u16string& AppSchemaPrefix() const { return m_appSchemaPrefix; }
    const std::u16string& AppSchemaURI() const { return m_appSchemaURI; }
    bool TransactionsEnabled() const { return m_transactionsEnabled; }
    const LayerCatalog* Catalog() const { return m_layerCatalog.get(); }

    // Namespace of the published types when the configuration names none.
    static constexpr const char16_t* kDefaultAppSchemaPrefix = u"vorn";
    static constexpr const char16_t* kDefaultAppSchemaURI = u"http://www.ostrel.org/wfs/app";

    // The configuration key of PropertyValueDocumentLimit and its default, 256 MiB.
    static constexpr std::u16string_view kPropertyValueLimitKey = u"MaxPropertyValueDocumentBytes";
    static constexpr uint64_t kDefaultPropertyValueLimit = uint64_t(256) << 20;

    // Time-out of a custom document fetched by URL.
    static constexpr LONG kCustomDocumentTimeoutMs = 30000;

  protected:
    void Dispatch(WFS2Operation operation, const std::u16string& requestText,
                  ExceptionReport& report, std::u16string& contentType, IXMLStringStream* stream);

    NumericLocale m_locale;
    std::unique_ptr<LayerCatalog> m_layerCatalog;
    ComPtr<IPropertySet> m_config;
    std::u16string m_storedQueryFile;
    bool m_transactionsEnabled = false;
    std::u16string m_endPoint;
    std::u16string m_appSchemaPrefix;
    std::u16string m_appSchemaURI;
    std::u16string m_outputFolder;
    std::u16string m_responseFile;
    std::map<std::u16string, std::vector<PlannedField>> m_fieldPlans;  // by type name
};

// The end point with its host replaced by "localhost" (testMode): the text between "://" and
// the first ":6080". An end point without either is left as it is.
std::u16string RewriteTestModeEndPoint(std::u16string_view endPoint);
