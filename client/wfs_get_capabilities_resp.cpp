/*
 * Reads a WFS capabilities document into section texts, two service settings and a list of feature
 * type descriptions. Deserialize checks the root, takes the version from its attributes and hands
 * each child of the root to the section reader for that version. Feature types become objects of
 * their own, which receive the version through a property set and read themselves from the same
 * reader. That reader is shared by all the methods, so each section reader must leave it on the
 * section it was given, or the walk over the siblings breaks.
 */
#include "client/wfs_get_capabilities_resp.h"

#include <new>

#include "client/simple_enumerator.h"
#include "com/factory.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(WFSGetCapabilitiesResp)

namespace {

constexpr unsigned kMsgElementNotFound = 12017;

BString LocalName(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return name;
}

// The element with its tags, as text.
BString OuterXml(IXMLReader* reader) {
    BString xml;
    ComPtr<IXMLReaderMarkup> markup;
    // A reader that does not offer IXMLReaderMarkup leaves the text unset; the section is then
    // stored without content and reading goes on.
    if (SUCCEEDED(ComPtr<IXMLReader>(reader).As(markup))) markup->get_OuterXml(xml.Put());
    return xml;
}

bool IsLast(IXMLReader* reader) {
    // Starts as true, so an element counts as the last one if the reader gives no answer.
    VARIANT_BOOL last = VARIANT_TRUE;
    reader->get_IsLastChild(&last);
    return last != VARIANT_FALSE;
}

// The constraint's name attribute; empty when it has none.
BString ConstraintName(IXMLReader* reader) {
    BString name;
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    if (attributes) XmlUtils::GetAttribute(attributes.Get(), u"name", nullptr, name.Put());
    return name;
}

}  // namespace

HRESULT WFSGetCapabilitiesResp::get_ServiceIdentification(BSTR* xml) {
    return m_serviceIdentification.CopyTo(xml);
}
HRESULT WFSGetCapabilitiesResp::get_ServiceProvider(BSTR* xml) {
    return m_serviceProvider.CopyTo(xml);
}
HRESULT WFSGetCapabilitiesResp::get_OperationsMetadata(BSTR* xml) {
    return m_operationsMetadata.CopyTo(xml);
}
HRESULT WFSGetCapabilitiesResp::get_ServesGMLObjectTypeList(BSTR* xml) {
    return m_servesGMLObjectTypeList.CopyTo(xml);
}
HRESULT WFSGetCapabilitiesResp::get_SupportsGMLObjectTypeList(BSTR* xml) {
    return m_supportsGMLObjectTypeList.CopyTo(xml);
}
HRESULT WFSGetCapabilitiesResp::get_FilterCapabilities(BSTR* xml) {
    return m_filterCapabilities.CopyTo(xml);
}
HRESULT WFSGetCapabilitiesResp::get_LatLongAxisOrder(LONG* order) {
    if (!order) return E_POINTER;
    *order = m_latLongAxisOrder;
    return S_OK;
}
HRESULT WFSGetCapabilitiesResp::get_DefaultMaxFeatures(LONG* count) {
    if (!count) return E_POINTER;
    *count = m_defaultMaxFeatures;
    return S_OK;
}

// Each call makes a new enumerator over the descriptions read so far. The nothrow form turns a
// failed allocation into a null pointer, which is reported as E_OUTOFMEMORY instead of an
// exception leaving a COM method.
HRESULT WFSGetCapabilitiesResp::get_FeatureTypes(IEnumWFSFeatureTypeDescriptions** types) {
    if (!types) return E_POINTER;
    *types = new (std::nothrow)
        SimpleEnumerator<IEnumWFSFeatureTypeDescriptions, IWFSFeatureTypeDescription>(
            m_featureTypes);
    return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT WFSGetCapabilitiesResp::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                          LPCOLESTR) {
    return E_NOTIMPL;
}

// The string is newly allocated for each call and belongs to the caller, who frees it with
// SysFreeString.
HRESULT WFSGetCapabilitiesResp::get_MinNamespaceSupported(BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    *namespaceUri = SysAllocString(c_xml_ns_vorn_92);
    return S_OK;
}

// The caller's property set is not used; a new one is built for the feature types. Sections read
// before a failure keep their values.
HRESULT WFSGetCapabilitiesResp::Deserialize(IXMLReader* reader, IPropertySet*,
                                            IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    // 2.0.0 documents have their root in the WFS 2.0 namespace.
    if (!XmlUtils::ValidateElement(reader, u"WFS_Capabilities", c_xml_ns_wfs) &&
        !XmlUtils::ValidateElement(reader, u"WFS_Capabilities", c_xml_ns_wfs20)) {
        BString text = LoadFormattedMessage(kMsgElementNotFound, u"WFS_Capabilities");
        return ReportError(E_INVALIDARG, 0, text.Get(), IidOf<IWFSGetCapabilitiesResp>());
    }
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    // The version must be known before the children are entered, because it decides how each
    // section is read.
    HRESULT hr = GMLUtils::GetWFSVersion(attributes.Get(), &m_version);
    if (FAILED(hr)) return hr;
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;

    // Carries the version code to each description's Deserialize, which looks it up under the same
    // "version" key to choose its own child reader.
    ComPtr<IPropertySet> context;
    hr = KwCreateInstance(CLSID_PropertySet, context);
    if (SUCCEEDED(hr)) {
        Variant version;
        version.vt = VT_I4;
        version.lVal = m_version;
        hr = context->SetProperty(u"version", version);
    }
    // Tested at the top because creating or filling the context may have failed; the children are
    // already entered by then, so that case must still reach BackToParent. Running out of siblings
    // ends the loop with hr still a success.
    while (SUCCEEDED(hr)) {
        // Every version other than 1.0.0, so 2.0.0 as well, takes the second branch.
        hr = m_version == wfsVersion100 ? ReadSection100(reader, context.Get(), context2)
                                        : ReadSection110(reader, context.Get(), context2);
        if (FAILED(hr) || FAILED(reader->NextSibling())) break;
    }
    reader->BackToParent();
    return FAILED(hr) ? hr : S_OK;
}

// Only FeatureTypeList is read from a 1.0.0 document; other sections are passed over with S_OK.
HRESULT WFSGetCapabilitiesResp::ReadSection100(IXMLReader* reader, IPropertySet* context,
                                               IXMLFlags* context2) {
    if (LocalName(reader) != u"FeatureTypeList") return S_OK;
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    HRESULT hr = S_OK;
    bool more = true;
    // A leading Operations element is stepped over and a null list is passed on, so these
    // descriptions get no operations. If it is the only child, there are no feature types and the
    // result is still S_OK.
    if (LocalName(reader) == u"Operations") more = SUCCEEDED(reader->NextSibling());
    if (more) hr = ReadFeatureTypes(reader, nullptr, context, context2);
    reader->BackToParent();
    return hr;
}

HRESULT WFSGetCapabilitiesResp::ReadSection110(IXMLReader* reader, IPropertySet* context,
                                               IXMLFlags* context2) {
    BString name = LocalName(reader);
    if (name == u"ServiceIdentification") {
        m_serviceIdentification = OuterXml(reader);
    } else if (name == u"ServiceProvider") {
        m_serviceProvider = OuterXml(reader);
    } else if (name == u"OperationsMetadata") {
        return ReadOperationsMetadata(reader);
    } else if (name == u"FeatureTypeList") {
        if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
        // Collects the operations that apply to all feature types of the list. With Query and
        // Insert here, every description starts with these two before its own Operations element
        // is read.
        ComPtr<IStringList> operations;
        HRESULT hr = KwCreateInstance(CLSID_StringList, operations);
        bool more = true;
        // Without a leading Operations element the reader already stands on the first feature
        // type, so the list stays empty and more stays true.
        if (SUCCEEDED(hr) && LocalName(reader) == u"Operations") {
            if (SUCCEEDED(reader->EnterChildren())) {
                do {
                    BString text;
                    reader->get_Text(text.Put());
                    hr = operations->Add(text.Get());
                } while (SUCCEEDED(hr) && SUCCEEDED(reader->NextSibling()));
            }
            // Returns from the operation names to the Operations element; only from there does
            // NextSibling reach the first feature type. An Operations element without children
            // also comes through here and is accepted.
            reader->BackToParent();
            more = SUCCEEDED(reader->NextSibling());
        }
        if (SUCCEEDED(hr) && more)
            hr = ReadFeatureTypes(reader, operations.Get(), context, context2);
        reader->BackToParent();
        return hr;
    } else if (name == u"ServesGMLObjectTypeList") {
        if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
        m_servesGMLObjectTypeList = OuterXml(reader);
        reader->BackToParent();
    } else if (name == u"SupportsGMLObjectTypeList") {
        m_supportsGMLObjectTypeList = OuterXml(reader);
    } else if (name == u"Filter_Capabilities") {
        m_filterCapabilities = OuterXml(reader);
    }
    return S_OK;
}

// Constraints are looked for among all children, and if several hold a maximum count, the last one
// read wins. ExtendedCapabilities is read only as the last child.
HRESULT WFSGetCapabilitiesResp::ReadOperationsMetadata(IXMLReader* reader) {
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    HRESULT hr = S_OK;
    do {
        BString name = LocalName(reader);
        if (name == u"Constraint")
            hr = ReadConstraint(reader);
        else if (name == u"ExtendedCapabilities" && IsLast(reader))
            hr = ReadExtendedCapabilities(reader);
    } while (SUCCEEDED(hr) && SUCCEEDED(reader->NextSibling()));
    reader->BackToParent();
    return hr;
}

HRESULT WFSGetCapabilitiesResp::ReadConstraint(IXMLReader* reader) {
    // Only the maximum-count constraints hold a number; the conformance constraints of 1.1.0 and
    // 2.0.0 documents hold other values and are left alone.
    BString name = ConstraintName(reader);
    // A constraint without a name is still read as a number. The early return comes before the
    // reader moves, so no BackToParent is needed.
    if (!name.IsEmpty() && name != u"DefaultMaxFeatures" && name != u"CountDefault") return S_OK;
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    // OWS 1.1 constraints carry the value in DefaultValue after NoValues; OWS 1.0 ones in the
    // first child.
    bool found = false;
    // With the children NoValues and DefaultValue, the second round stops on DefaultValue and its
    // number is read below.
    do {
        found = LocalName(reader) == u"DefaultValue";
    } while (!found && SUCCEEDED(reader->NextSibling()));
    // The search has left the reader on the last child. Leaving and entering again puts it back on
    // the first one, where the other form has its value.
    if (!found) {
        reader->BackToParent();
        reader->EnterChildren();
    }
    LONG value = 0;
    HRESULT hr = reader->get_LongValue(&value);
    // Goes back before the result is checked, so a text that is not a number also leaves the
    // reader on the constraint. The E_FAIL then ends the reading of the whole document.
    reader->BackToParent();
    if (FAILED(hr)) return E_FAIL;
    m_defaultMaxFeatures = value;
    return S_OK;
}

// Looks two levels down, at the first child of the first child, without checking either name.
HRESULT WFSGetCapabilitiesResp::ReadExtendedCapabilities(IXMLReader* reader) {
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    HRESULT hr = S_OK;
    if (SUCCEEDED(reader->EnterChildren())) {
        BString text;
        reader->get_Text(text.Put());
        // The comparison is exact: "latitude,longitude" gives 1, while any other text, such as
        // "longitude,latitude" or one with a space after the comma, gives 0.
        m_latLongAxisOrder = text == u"latitude,longitude" ? 1 : 0;
    } else {
        hr = E_FAIL;
    }
    // One step back for each of the two EnterChildren calls, including an inner one that failed.
    reader->BackToParent();
    reader->BackToParent();
    return hr;
}

// The reader must stand on the first feature type. Each sibling from there on is taken as a
// feature type without a check of its name, so callers have to step over Operations first. The
// reader ends on a sibling, and the caller goes back to the parent.
HRESULT WFSGetCapabilitiesResp::ReadFeatureTypes(IXMLReader* reader, IStringList* operations,
                                                 IPropertySet* context, IXMLFlags* context2) {
    HRESULT hr = S_OK;
    do {
        ComPtr<IWFSFeatureTypeDescription> type;
        hr = KwCreateInstance(CLSID_WFSFeatureTypeDescription, type);
        if (FAILED(hr)) break;
        // Must come before Deserialize, so that operations repeated in the element itself are
        // found in the list and not added twice.
        if (operations) {
            hr = type->AddOperations(operations);
            if (FAILED(hr)) break;
        }
        ComPtr<IXMLObjectElement> element;
        hr = type.As(element);
        if (SUCCEEDED(hr)) hr = element->Deserialize(reader, context, context2);
        if (FAILED(hr)) break;
        // Only a completely read description is kept. A failure stops the loop, but the
        // descriptions added before it stay in the list.
        m_featureTypes.push_back(type);
    } while (SUCCEEDED(reader->NextSibling()));
    return hr;
}
