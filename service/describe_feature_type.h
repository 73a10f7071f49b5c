// Helpers of the classic DescribeFeatureType operation (Ostrel::DescribeFeatureType, which reads
// the request, opens the xsd:schema document with the GML import and has one GMLFeatureType per
// table write its declarations), and the read context of feature and transaction requests.
#pragma once

#include "com/types.h"
#include "core/property_set.h"
#include "xml/xml_lists.h"
#include "xml/xml_object.h"

class Ostrel;

// S_OK with code 0 for "XMLSCHEMA" in any case; otherwise ReportArgumentError("Unrecognized
// output format.").
HRESULT CheckXmlSchemaOutputFormat(const OLECHAR* outputFormat, LONG* code);

// The output format code of a DescribeFeatureType: the platform's code of the text, 0 for
// XMLSCHEMA, 6 for every accepted text of a 2.0.0 request. The declarations must fit the GML
// schema the document imports, so every 1.0.0 request gets 0 (GML 2) and a 1.1.0
// request with GML 3.2 gets 3. E_INVALIDARG for a text neither knows.
HRESULT DescribeFeatureTypeOutputFormat(const OLECHAR* outputFormat, LONG version, LONG* code);

// The output format code an accepted code becomes for a request of that version, so that
// schemas and features of one version always agree: 6 for 2.0.0, 0 for 1.0.0, 3 in place of 6
// for 1.1.0.
LONG FeatureOutputFormatForVersion(LONG code, LONG version);

// The GML namespace and the address of the GML schema a schema of that version imports.
const OLECHAR* SchemaGmlNamespace(LONG version);
const OLECHAR* SchemaGmlLocation(LONG version);

// Writes the declarations of one published table (its name object): S_FALSE, and nothing
// written, for a table left out of every schema.
HRESULT WriteTableSchema(Ostrel& service, IXMLSerializer* serializer, IXMLWriter* writer,
                         IPropertySet* context, IXMLFlags* flags, IUnknown* tableName);

// The property set ("defaultAxisOrder", "geometryFormat") and flag set
// ("determineAOFromSRSFormat") with which GetFeature and Transaction bodies are read. Both outs
// are set to null first; S_OK with one reference each.
HRESULT MakeReadContext(const Ostrel& service, LONG geometryFormat, LONG axisOrder,
                        IPropertySet** context, IXMLFlags** flags);
