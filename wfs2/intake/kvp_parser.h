// KvpParser: turns the query string of a GET request into the equivalent XML request text, so
// the engine reads GET and POST requests alike. One parser per request, on the caller's stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wfs2/intake/number_text.h"

class ExceptionReport;

class KvpParser {
  public:
    KvpParser() = default;

    void Init(std::u16string_view namespacePrefix, std::u16string_view namespaceURI,
              ExceptionReport* report);
    // queryString is the request's query string as it came in the URL, NOT decoded: it is split
    // at '&' and each name and value at its first '=' before they are percent-decoded ("+" as a
    // blank), so an encoded '&' or '=' stays inside its value. Errors go to the report.
    bool Parse(std::u16string_view queryString);

    std::u16string GetXmlRequest() const { return m_xmlRequest; }
    std::u16string GetService() const { return m_service; }
    // The canonical operation name; empty when REQUEST was not recognised.
    std::u16string GetRequest() const { return m_operation; }
    std::u16string GetVersion() const { return m_version; }

    // Parser operations that use no parser state.
    static bool SplitKeyValue(std::u16string_view text, std::u16string& name,
                              std::u16string& value);
    static bool SplitCommaList(std::u16string_view text, std::vector<std::u16string>& list);
    // "(A)(B)" gives A and B; parentheses inside the XML of an item do not split it.
    static bool SplitFilterList(std::u16string_view text, std::vector<std::u16string>& list);
    static bool IsIntegerText(std::u16string_view text);
    static bool IsNumberText(std::u16string_view text);
    // True when every tag opened in text is closed in it and none closes more than it opened.
    static bool IsBalancedXmlFragment(std::u16string_view text);

    // Validations used while the request is written; each adds its entry when it fails.
    bool ValidateResultType();
    bool ValidateMaxFeatures();
    bool ValidateStartIndex();
    bool ValidateCount();
    bool ValidateTypeNames();
    bool ValidateBbox();
    bool ParseNamespaces(std::vector<std::u16string>& prefixes, std::vector<std::u16string>& uris);

    // Query writers; each appends to text.
    bool BuildStoredQuery(std::u16string& text);
    bool BuildBboxQuery(std::u16string& text);
    bool BuildResourceIdQuery(std::u16string& text);
    bool BuildFilterQuery(std::u16string& text);

    std::u16string m_namespacePrefix;
    std::u16string m_namespaceURI;
    NumericLocale m_locale;
    ExceptionReport* m_report = nullptr;
    std::u16string m_xmlRequest;
    std::u16string m_operation;
    std::u16string m_version;
    std::u16string m_service;
    std::u16string m_request;
    std::u16string m_srsName;
    std::u16string m_resultType;
    std::u16string m_maxFeatures;
    std::u16string m_startIndex;
    std::u16string m_count;
    std::u16string m_outputFormat;
    std::u16string m_featureId;
    std::u16string m_valueReference;
    std::u16string m_typeNames;
    std::u16string m_filter;
    std::u16string m_namespace;
    std::u16string m_storedQueryId;
    std::u16string m_bbox;
    std::u16string m_propertyName;
    std::u16string m_gmlObjectId;
    std::u16string m_resourceId;
    std::u16string m_sortBy;
    // Which selection parameters the query string names, even with an empty value.
    bool m_featureIdGiven = false;
    bool m_resourceIdGiven = false;
    bool m_filterGiven = false;
    bool m_typeNameGiven = false;
    bool m_typeNamesGiven = false;
    std::vector<std::u16string> m_extraNames;
    std::vector<std::u16string> m_extraValues;

  private:
    // An entry of the parser; without a locator, the parameter the text names first
    // ("parameter 'count' ...") is the locator.
    void AddError(std::u16string text, std::u16string_view code = u"InvalidParameterValue",
                  std::u16string_view locator = {});
    bool WriteOperation();
    // Refuses a request for an operation this engine does not offer by GET (true when it did).
    bool RefuseOperationNotOffered(std::u16string_view request);
    void AppendHeader(std::u16string& text) const;
    void AppendPropertyNames(std::u16string& text) const;
    // The SORTBY list as the SortBy element of a query.
    void AppendSortBy(std::u16string& text) const;
    // Resource ids of the request: RESOURCEID, else the FEATUREID of 1.x requests.
    std::u16string_view ResourceIds() const;
    bool CheckQueryCombination();
    // An empty id list or filter, or TYPENAME beside TYPENAMES, gets its report.
    bool CheckSelectionValues();
    bool CheckFilterItems(const std::vector<std::u16string>& filters);
};
