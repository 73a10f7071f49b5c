// Ostrel: the service object. The host creates one per published service, attaches its
// server-object helper, constructs it with the configuration and then hands it every web request.
//
// The member functions are spread over files named after what they do:
//   ostrel.cpp                  life cycle, interfaces, service properties, warnings
//   ostrel_configuration.cpp    Construct and the configuration keys
//   published_data*.cpp         the published tables and fields (name registry set-up)
//   before_start.cpp            the transaction prerequisites checked before a start
//   request_*.cpp, get_to_post*.cpp, exception_report*.cpp   the request road
#pragma once

#include <string>

#include "com/bstr.h"
#include "com/stream.h"
#include "com/types.h"
#include "com/variant.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/request_timer.h"
#include "core/server_logger.h"
#include "core/string.h"
#include "gdb/name.h"
#include "gdb/table.h"
#include "classic/wfs_name_manager_interface.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "server/server.h"
#include "soe/soe.h"

struct IXMLReader;
struct IXMLAttributes;

// The interface by which a workspace tells it is versioned.
inline constexpr IID IID_IVersionedWorkspace = IVersionedWorkspace::kIid;

class Ostrel final
    : public ComClass<
          Ostrel, KwFamily<IWebRequestHandler2, IWebRequestHandler>, IOstrel,
          IServerObjectExtension, IObjectConstruct, IObjectActivate,
          KwFamily<IServerObjectConfigurationManager2, IServerObjectConfigurationManager>> {
  public:
    static constexpr const OLECHAR* kClassName = u"Ostrel";
    static constexpr CLSID kClsid = CLSID_Ostrel;

    explicit Ostrel(IUnknown* outer);
    ~Ostrel() override;

    // IServerObjectExtension
    HRESULT AttachHelper(IUnknown* helper) override;
    HRESULT DetachHelper() override;
    // IObjectConstruct (ostrel_configuration.cpp)
    HRESULT Construct(IPropertySet* configuration) override;
    // IObjectActivate
    HRESULT Activate() override;
    HRESULT Deactivate() override;
    // IOstrel
    HRESULT Reserved3(BSTR a, BSTR b, VARIANT* c) override;
    HRESULT SetProperty(BSTR name, BSTR value) override;
    // IWebRequestHandler, IWebRequestHandler2 (the request road)
    HRESULT HandleRequest(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                          BSTR requestData, BSTR* contentType, LONG* responseType,
                          SAFEARRAY** data) override;
    HRESULT HandleRequestEx(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                            BSTR requestData, BSTR* contentType, LONG* responseType,
                            BSTR* responseProperties, SAFEARRAY** data) override;
    // IServerObjectConfigurationManager, IServerObjectConfigurationManager2
    HRESULT ConfigurationCallback3(IUnknown* context, IPropertySet* configuration) override;
    HRESULT ConfigurationCallback4() override;
    HRESULT ConfigurationCallback5(IUnknown* context, IPropertySet* configuration) override;
    HRESULT ConfigurationCallback6(IUnknown* context, IPropertySet* configuration) override;
    HRESULT ConfigurationCallback7(IUnknown* context, IPropertySet* configuration) override;
    HRESULT BeforeStart(IUnknown* context, IPropertySet* serverObjectConfiguration) override;
    HRESULT ConfigurationCallback9(IUnknown* context, IPropertySet* configuration) override;

    // The service property name as text; "" for a missing key or a value that is not a text.
    BString GetServiceProperty(const OLECHAR* name);
    // Logs the string-table message messageId, formatted with argument, as a warning.
    void LogWarning(const OLECHAR* tag, int code, unsigned messageId, const OLECHAR* argument);
    // GML geometry encoding (gmlGeometryFormat) and axis order (1 latlong, 0 longlat) of a request
    // of that wfsVersion; E_INVALIDARG for a code that names no version.
    HRESULT GetGeometryFormatAndAxisOrder(LONG version, LONG* geometryFormat, LONG* axisOrder);

    // The request road (request_*.cpp, get_to_post*.cpp, exception_report*.cpp).
    // Runs one classic request into stream; failures become exception reports in it.
    HRESULT GetData(bool isPost, BSTR text, IStream* stream);
    // m_outputDir + "_zrt_data" + 32 hexadecimal digits of a new GUID + ".xml".
    String NewSpillFilePath();
    HRESULT WriteRequestFile(BSTR text, BSTR* path);
    HRESULT ParseRequest(BSTR text, IXMLReader** reader, BSTR* requestFilePath, BSTR* operation);
    HRESULT GetToPost(BSTR queryString, BSTR* xmlText, LONG* version);
    HRESULT UrlDecode(BSTR text, BSTR* decoded);
    HRESULT WriteExceptionReport(HRESULT hr, IStream* stream, LONG version, BSTR operation);
    HRESULT WriteExceptionReportWithCode(const OLECHAR* text, const OLECHAR* code, LONG version,
                                         IStream* stream, BSTR operation);
    // Operation handlers of the classic dispatcher; each writes its response into stream.
    HRESULT GetCapabilities(IXMLReader* reader, IStream* stream);
    HRESULT DescribeFeatureType(IXMLReader* reader, IStream* stream);
    HRESULT GetFeature(IXMLReader* reader, bool withLock, IStream* stream);
    HRESULT Transaction(BSTR requestFilePath, IStream* stream);
    HRESULT ListStoredQueries(IStream* stream);
    HRESULT DescribeStoredQueries(IXMLReader* reader, IStream* stream);
    // The text of the Query element of the stored query id, with the parameters (the request
    // root's attributes) put in; S_OK with no text when the service cannot expand it
    // (stored_queries.cpp).
    HRESULT ExpandStoredQuery(BSTR storedQueryId, IXMLAttributes* parameters, BSTR* text);
    // Whether the stored-query file defines a query of this id (compared without case).
    bool HasStoredQuery(std::u16string_view storedQueryId);
    // Transaction steps (transaction*.cpp).
    HRESULT RelaseLocks(IUnknown* transactionReader);
    HRESULT CheckRequestLocks(IUnknown* transactionReader, VARIANT_BOOL* allLocked);
    HRESULT CheckForeignLocks(IUnknown* transactionReader);
    HRESULT HasTransactionActions(IUnknown* transactionReader, bool* hasActions);
    HRESULT ImportChanges(IUnknown* changeSet, IUnknown* transactionReader);
    HRESULT CheckInsertedInsideLayers(IUnknown* transactionReader);
    // In the form of the request's version (1.1.0 when none is given).
    HRESULT WriteTransactionResponse(IStream* stream, IUnknown* transactionReader,
                                     LONG version = 3);
    HRESULT WriteEmptyTransactionResponse(IStream* stream, LONG version = 3);
    void AbortEditAndLog(IWorkspaceEdit* edit, int code, bool stopOperation, const OLECHAR* text);
    void LogAndStopEditing(IWorkspaceEdit* edit, int code, unsigned messageId);
    static BString FormatWithErrorInfo(const OLECHAR* text);
    // The object class id of a dataset of the request (by its published name).
    HRESULT ObjectClassIdOf(BSTR datasetName, LONG* objectClassId);
    // The opened table of a dataset of the request.
    HRESULT OpenPublishedDataset(BSTR datasetName, ComPtr<IUnknown>& table);
    // The lock manager (m_lockManager), made and initialised at the first use (lock_manager.cpp).
    HRESULT EnsureLockManager();
    // The pause between save retries; tests put in one that does not wait. Returns the old one.
    using SleepFunction = void (*)(unsigned milliseconds);
    static SleepFunction SetTransactionSleep(SleepFunction sleep);

    // Whether the last classic request was answered with an exception report.
    bool AnsweredWithReport() const { return m_answeredWithReport; }
    // The HTTP status that report's exception code asks for (404 for NotFound); empty when the
    // code names none, and a request's fault is answered 400.
    const std::u16string& ReportStatus() const { return m_reportStatus; }

    // Read access for the request code and for tests.
    ServerLogger& Logger() { return m_logger; }
    IRequestTimer* Timer() const { return m_requestTimer.Get(); }
    IUnknown* Helper() const { return m_helper.Get(); }
    IPropertySet* ServiceProperties() const { return m_serviceProperties.Get(); }
    IWFSNameManager3* NameManager() const { return m_nameManager.Get(); }
    IUnknown* VersionedWorkspace() const { return m_versionedWorkspace.Get(); }
    const BString& ConfigurationName() const { return m_configurationName; }
    const BString& AppSchemaURI() const { return m_appSchemaURI; }
    const BString& AppSchemaPrefix() const { return m_appSchemaPrefix; }
    const String& OutputDir() const { return m_outputDir; }
    LONG AxisOrderWFS10() const { return m_axisOrderWFS10; }
    LONG AxisOrderWFS11() const { return m_axisOrderWFS11; }
    VARIANT_BOOL DetermineAxisOrder() const { return m_determineAxisOrder; }
    LONG DefaultLockExpiration() const { return m_defaultLockExpiration; }
    bool EnableTransactions() const { return m_enableTransactions; }
    bool TransactionsWithoutLocks() const { return m_transactionsWithoutLocks; }
    bool BeWFS100Compliant() const { return m_beWFS100Compliant; }
    VARIANT_BOOL EnableZDefaults() const { return m_enableZDefaults; }
    double ZDefaultValue() const { return m_zDefaultValue; }
    bool EnableDefMaxFeatures() const { return m_enableDefMaxFeatures; }
    LONG DefMaxFeaturesValue() const { return m_defMaxFeaturesValue; }
    LONG MemoryBufferSize() const { return m_memoryBufferSize; }

    // The application-schema namespace used when AppSchemaURI is not configured.
    static constexpr const OLECHAR* kDefaultAppSchemaURI = u"http://www.ostrel.org/wfs/app";
    static constexpr const OLECHAR* kDefaultAppSchemaPrefix = u"vorn";

  private:
    // Configuration steps (ostrel_configuration.cpp).
    HRESULT ReadConfigurationKeys(IPropertySet* configuration);
    HRESULT CloneConfiguration(IPropertySet* configuration);
    HRESULT ReadServerObjectName();
    HRESULT ReadLateConfigurationKeys(IPropertySet* configuration);
    HRESULT ConfigurationError(unsigned messageId, int code, HRESULT hr = E_INVALIDARG);

    // Published data (published_data*.cpp).
    HRESULT LoadServiceData(IWorkspace** publishedWorkspace);
    HRESULT LoadMapServiceData(IUnknown* mapService, IWorkspace** workspace);
    HRESULT LoadGeoDataServiceData(IServerObject* serverObject, IWorkspace** workspace);
    HRESULT RegisterDatasetNames(IEnumDatasetName* names);
    HRESULT RegisterGeoDataTable(IWorkspace* workspace, INameMap* nameMap, BSTR listedName);
    // Logs the warning messageId for a table left out, once per process for a table of a data
    // source.
    void LogSkippedTable(IUnknown* table, unsigned messageId, const OLECHAR* name);
    HRESULT CheckExposable(bool checkRegistration, IUnknown* table, bool* skip,
                           unsigned* messageId);
    HRESULT SetTableProperties(IUnknown* nameObject);
    HRESULT ReportFieldClash(HRESULT hr, IUnknown* nameObject, BSTR fieldName);
    // The published workspace of a map or geodata service configuration (before_start.cpp).
    HRESULT BeforeStartMapWorkspace(IPropertySet* mapConfiguration, ComPtr<IUnknown>* workspace);
    HRESULT BeforeStartGeoDataWorkspace(IPropertySet* geoDataConfiguration,
                                        ComPtr<IUnknown>* workspace);
    // The custom capabilities document of that number (100, 110) (published_data_custom_*.cpp).
    HRESULT ValidateCustomCapabilities(LONG number);
    HRESULT GetObjectClassInfo(IUnknown* table, bool* canUseIDs, LONG* objectClassId,
                               LONG* objectIdIndex);

    // Fields, in the order of the service's data model.
    ComPtr<IUnknown> m_helper;
    ServerLogger m_logger;
    ComPtr<IRequestTimer> m_requestTimer;
    ComPtr<IPropertySet> m_serviceProperties;
    ComPtr<IWFSNameManager3> m_nameManager;
    // Versioned-workspace interface (IID_IVersionedWorkspace); null: no transactions.
    ComPtr<IUnknown> m_versionedWorkspace;
    BString m_configurationName{u""};
    BString m_appSchemaURI{u""};
    BString m_appSchemaPrefix{u""};
    String m_outputDir;
    LONG m_axisOrderWFS10 = 0;
    LONG m_axisOrderWFS11 = 1;
    VARIANT_BOOL m_determineAxisOrder = VARIANT_FALSE;
    LONG m_defaultLockExpiration = 5;
    // The lock manager (IWFSLockManager), made at the first locking request.
    ComPtr<IUnknown> m_lockManager;
    bool m_enableTransactions = false;
    bool m_transactionsWithoutLocks = false;
    bool m_beWFS100Compliant = false;
    VARIANT_BOOL m_enableZDefaults = VARIANT_FALSE;
    double m_zDefaultValue = -1.0;
    bool m_enableDefMaxFeatures = false;
    LONG m_defMaxFeaturesValue = 500;
    LONG m_memoryBufferSize = 100;
    std::u16string m_scratchBuffer;
    // Set by the exception-report writers, cleared when a classic request starts.
    bool m_answeredWithReport = false;
    std::u16string m_reportStatus;
};
