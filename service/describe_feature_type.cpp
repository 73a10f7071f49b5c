/*
 * Answers a DescribeFeatureType request with one xsd:schema document, written straight into the
 * response stream. The request's version picks the GML namespace, the imported schema and the
 * output format code, and the three must agree or the declarations would use types the import
 * lacks. DescribeFeatureType opens the root and the import, then passes one property set and one
 * flag set to WriteTableSchema for each table, named by the client or listed by the name manager.
 * A failure after the root is open leaves a partial document, which Ostrel::GetData replaces with
 * an exception report. MakeReadContext stands apart and serves the reading of other requests.
 */
#include "service/describe_feature_type.h"

#include <algorithm>
#include <vector>

#include "classic/gml_feature_type_functions.h"
#include "classic/gml_feature_type_interface.h"
#include "classic/wfs_describe_feature_type_interface.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/messages.h"
#include "service/ostrel.h"
#include "xml/xml.h"

namespace {

// Formatted with the outputFormat text that the client sent.
constexpr unsigned kMsgUnsupportedOutputFormat = 12015;

constexpr OLECHAR kGml212Schema[] = u"http://schemas.opengis.net/gml/2.1.2/feature.xsd";
constexpr OLECHAR kGml311Schema[] = u"http://schemas.opengis.net/gml/3.1.1/base/gml.xsd";
constexpr OLECHAR kGml321Schema[] = u"http://schemas.opengis.net/gml/3.2.1/gml.xsd";

// The null namespace keeps the attribute unqualified, as XML Schema requires of targetNamespace,
// namespace and schemaLocation.
HRESULT AddAttribute(IXMLAttributes* attributes, const OLECHAR* name, const OLECHAR* value) {
    return attributes ? attributes->Add(name, nullptr, value) : E_POINTER;
}

// Opens xsd:schema with the namespace declarations and attributes of the document, then writes
// the GML import.
HRESULT WriteSchemaStart(Ostrel& service, IXMLWriter* writer, LONG version) {
    // One value serves both the gml prefix and the import, so the prefixed names in the
    // declarations resolve to what is imported.
    const OLECHAR* gml = SchemaGmlNamespace(version);
    ComPtr<IXMLNamespaces> namespaces;
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlNamespaces, namespaces))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
    namespaces->Add(service.AppSchemaPrefix().Get(), service.AppSchemaURI().Get());
    namespaces->Add(c_xml_nsprefix_xsd, c_xml_ns_xsd);
    namespaces->Add(c_xml_nsprefix_gml, gml);
    AddAttribute(attributes.Get(), u"targetNamespace", service.AppSchemaURI().Get());
    AddAttribute(attributes.Get(), u"elementFormDefault", u"qualified");
    if (FAILED(hr = writer->BeginDocument())) return hr;
    hr = writer->StartElement(u"schema", c_xml_ns_xsd, attributes.Get(), namespaces.Get(),
                              VARIANT_FALSE);
    if (FAILED(hr)) return hr;

    // The import needs a set of its own: with the root's set it would also carry targetNamespace
    // and elementFormDefault.
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
    AddAttribute(attributes.Get(), u"namespace", gml);
    AddAttribute(attributes.Get(), u"schemaLocation", SchemaGmlLocation(version));
    // The import has no content and needs no EndElement. The root stays open for the declarations,
    // and DescribeFeatureType ends it.
    return writer->StartElement(u"import", c_xml_ns_xsd, attributes.Get(), nullptr, VARIANT_TRUE);
}

}  // namespace

// A null text is refused here, not taken as a default, and code keeps its value on failure.
HRESULT CheckXmlSchemaOutputFormat(const OLECHAR* outputFormat, LONG* code) {
    if (!code) return E_POINTER;
    if (outputFormat && KwEqualsNoCase(std::u16string_view(outputFormat), u"XMLSCHEMA")) {
        *code = wfsOutputFormatGml212;
        return S_OK;
    }
    return ReportArgumentError(u"Unrecognized output format.");
}

// Tries the platform's own format names first, then XMLSCHEMA, and fits the result to the version
// last. For example "xmlschema" gives 0, which stays 0 for 1.1.0 but becomes 6 for 2.0.0.
HRESULT DescribeFeatureTypeOutputFormat(const OLECHAR* outputFormat, LONG version, LONG* code) {
    if (!code) return E_POINTER;
    if (FAILED(GMLUtils::GetOutputFormat(outputFormat, code)) &&
        FAILED(CheckXmlSchemaOutputFormat(outputFormat, code)))
        return E_INVALIDARG;
    *code = FeatureOutputFormatForVersion(*code, version);
    return S_OK;
}

// The version outweighs the format asked for. A version other than 1.0.0 and 2.0.0 follows the
// 1.1.0 rule, and SchemaGmlNamespace and SchemaGmlLocation fall back the same way, so the three
// stay in step.
LONG FeatureOutputFormatForVersion(LONG code, LONG version) {
    if (version == wfsVersion200) return wfsOutputFormatGml321;
    // The document imports GML 2, which has neither the GML 3 geometry types nor GML 3.2's
    // feature element.
    if (version == wfsVersion100) return wfsOutputFormatGml212;
    // GML 3.1.1 knows gml:_Feature, not GML 3.2's gml:AbstractFeature.
    if (code == wfsOutputFormatGml321) return wfsOutputFormatGml311Sf0;
    return code;
}

// GML 2.1.2 and 3.1.1 share one namespace, so for 1.0.0 and 1.1.0 only the schema location tells
// them apart.
const OLECHAR* SchemaGmlNamespace(LONG version) {
    return version == wfsVersion200 ? c_xml_ns_gml32 : c_xml_ns_gml;
}

const OLECHAR* SchemaGmlLocation(LONG version) {
    if (version == wfsVersion200) return kGml321Schema;
    if (version == wfsVersion100) return kGml212Schema;
    return kGml311Schema;
}

// The exclusion is checked before the name is opened, so an excluded table costs no opening. Its
// S_FALSE passes the callers' FAILED test, and they go on to the next table.
HRESULT WriteTableSchema(Ostrel& service, IXMLSerializer* serializer, IXMLWriter* writer,
                         IPropertySet* context, IXMLFlags* flags, IUnknown* tableName) {
    IWFSNameManager3* names = service.NameManager();
    if (!names || !serializer || !tableName) return E_UNEXPECTED;
    ComPtr<IPropertySet> properties;
    HRESULT hr = names->GetTableProperties(tableName, properties.Put());
    if (FAILED(hr)) return hr;
    Variant excluded;
    // Only a boolean true excludes the table. A missing property, or a value of another type,
    // leaves it published.
    if (properties) properties->GetProperty(GMLUtils::c_tableprop_excludeFromSF, excluded.Put());
    if (excluded.vt == VT_BOOL && excluded.boolVal != VARIANT_FALSE) return S_FALSE;

    ComPtr<IName> name;
    ComPtr<IUnknown> opened;
    ComPtr<ITable> table;
    // Each way the opening can fail ends in the same E_FAIL report; the HRESULT of Open itself is
    // not passed on.
    if (FAILED(ComPtr<IUnknown>(tableName).As(name)) || !name || FAILED(name->Open(opened.Put())) ||
        !opened || FAILED(opened.As(table)) || !table)
        return service.ReportError(E_FAIL, 0, u"Unable to open a name object.", IID_IOstrel);

    ComPtr<IGMLFeatureType> featureType;
    if (FAILED(hr = KwCreateInstance(CLSID_GMLFeatureType, featureType))) return hr;
    featureType->put_Table(table.Get());
    return serializer->WriteObject(writer, context, flags, nullptr, nullptr, featureType.Get());
}

// Neither out is set until both objects exist, so a failure leaves both null and the caller has
// nothing to release.
HRESULT MakeReadContext(const Ostrel& service, LONG geometryFormat, LONG axisOrder,
                        IPropertySet** context, IXMLFlags** flags) {
    if (!context || !flags) return E_POINTER;
    *context = nullptr;
    *flags = nullptr;
    ComPtr<IPropertySet> properties;
    ComPtr<IXMLFlags> flagSet;
    HRESULT hr;
    if (FAILED(hr = KwCreateInstance(CLSID_PropertySet, properties))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlFlags, flagSet))) return hr;
    properties->SetProperty(u"defaultAxisOrder", Variant(axisOrder));
    properties->SetProperty(u"geometryFormat", Variant(geometryFormat));
    flagSet->Set(u"determineAOFromSRSFormat", service.DetermineAxisOrder());
    *context = properties.Detach();
    *flags = flagSet.Detach();
    return S_OK;
}

HRESULT Ostrel::DescribeFeatureType(IXMLReader* reader, IStream* stream) {
    ComPtr<IXMLSerializer> serializer;
    HRESULT hr = KwCreateInstance(CLSID_XmlSerializer, serializer);
    if (FAILED(hr)) return hr;
    LONG version = wfsVersionNone;
    if (FAILED(hr = GMLUtils::GetWFSVersion(reader, &version))) return hr;
    ComPtr<IUnknown> object;
    hr = serializer->ReadObject(reader, nullptr, nullptr, c_xml_ns_wfs, u"WFSDescribeFeatureType",
                                object.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IWFSDescribeFeatureType> request;
    if (!object || FAILED(object.As(request)) || !request) return E_UNEXPECTED;

    // The format is settled before the writer gets the stream, because the declarations depend on
    // its code. The error names the client's own text, which the general message of
    // CheckXmlSchemaOutputFormat does not.
    BString format;
    request->get_OutputFormat(format.Put());
    LONG code = wfsOutputFormatGml311Sf0;
    if (FAILED(DescribeFeatureTypeOutputFormat(format.Get(), version, &code))) {
        BString text = LoadFormattedMessage(kMsgUnsupportedOutputFormat, format.Get());
        return ReportError(E_INVALIDARG, 0, text.Get(), IID_IOstrel);
    }

    ComPtr<IXMLWriter> writer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlWriter, writer))) return hr;
    if (FAILED(hr = writer->SetOutput(stream))) return hr;
    if (FAILED(hr = WriteSchemaStart(*this, writer.Get(), version))) return hr;

    ComPtr<IPropertySet> context;
    if (FAILED(hr = KwCreateInstance(CLSID_PropertySet, context))) return hr;
    context->SetProperty(GMLUtils::c_xml_appXsd_ns_property, Variant(m_appSchemaURI.Get()));
    context->SetProperty(GMLUtils::c_output_format_property, Variant(code));
    // Stays null unless the service is set to be 1.0.0 compliant; WriteTableSchema hands it to the
    // serializer either way.
    ComPtr<IXMLFlags> flags;
    if (m_beWFS100Compliant) {
        if (FAILED(hr = KwCreateInstance(CLSID_XmlFlags, flags))) return hr;
        flags->Set(u"be10Compliant", VARIANT_TRUE);
    }

    // A missing list counts as an empty one, and an empty one asks for every published table.
    ComPtr<IStringList> typeNames;
    LONG count = 0;
    if (SUCCEEDED(request->get_TypeNames(typeNames.Put())) && typeNames)
        typeNames->get_Count(&count);
    if (count > 0) {
        // A type named twice (or in two spellings) is declared once: a schema that declares an
        // element twice is invalid.
        std::vector<ComPtr<IUnknown>> written;
        for (LONG i = 0; i < count; ++i) {
            BString typeName;
            typeNames->get_Item(i, typeName.Put());
            ComPtr<IUnknown> table;
            if (FAILED(hr = m_nameManager->GetTable(typeName.Get(), table.Put()))) return hr;
            // COM gives one object the same IUnknown pointer whichever interface is asked, so
            // these pointers can be compared. If "Roads" and "roads" both yield the same name
            // object, the second is skipped. The vector holds references, so no address can be
            // reused by another object during the loop. A null table goes on to WriteTableSchema,
            // which answers E_UNEXPECTED.
            ComPtr<IUnknown> identity;
            if (table) table->QueryInterface(IidOf<IUnknown>(), identity.PutVoid());
            if (std::any_of(written.begin(), written.end(), [&](const ComPtr<IUnknown>& seen) {
                    return seen.Get() == identity.Get();
                }))
                continue;
            written.push_back(identity);
            hr = WriteTableSchema(*this, serializer.Get(), writer.Get(), context.Get(), flags.Get(),
                                  table.Get());
            if (FAILED(hr)) return hr;
        }
    } else {
        // No check for repeats here: each entry of the name manager's list is written as it comes.
        ComPtr<IEnumDataset> tables;
        if (FAILED(hr = m_nameManager->GetTables(tables.Put()))) return hr;
        if (tables) {
            tables->Reset();
            ComPtr<IUnknown> item;
            while (tables->Next(item.Put()) == S_OK && item) {
                ComPtr<ITableName> tableName;
                if (FAILED(item.As(tableName)) || !tableName)
                    return ReportError(E_UNEXPECTED, 0,
                                       u"Name manager's name object isn't a table name.",
                                       IID_IOstrel);
                hr = WriteTableSchema(*this, serializer.Get(), writer.Get(), context.Get(),
                                      flags.Get(), item.Get());
                if (FAILED(hr)) return hr;
            }
        }
    }
    // Ends xsd:schema. If every table was excluded, the document holds just the import.
    return writer->EndElement();
}
