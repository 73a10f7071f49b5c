/*
 * Reads one FeatureType element of a capabilities document into member fields and hands them out
 * through COM getters. Deserialize walks the element's children once and passes each to the child
 * reader chosen by the version code in the context. Single values overwrite their field, while
 * keywords, other reference systems, operations, formats and metadata entries are appended to
 * lists that exist from construction on. The helpers share one moving reader, so a method that
 * enters an element's children goes back to that element before it returns.
 */
#include "client/wfs_feature_type_description.h"

#include <new>

#include "com/factory.h"
#include "core/delimited_list.h"
#include "core/property_set.h"
#include "core/value_converter.h"
#include "core/variant.h"
#include "geometry/clsids.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(WFSFeatureTypeDescription)

namespace {

// A constructor cannot return an HRESULT, so a failed creation is thrown as bad_alloc. The list
// members are therefore non-null in each constructed object.
ComPtr<IStringList> NewList() {
    ComPtr<IStringList> list;
    if (FAILED(KwCreateInstance(CLSID_StringList, list))) throw std::bad_alloc();
    return list;
}

BString Text(IXMLReader* reader) {
    BString text;
    reader->get_Text(text.Put());
    return text;
}

// Appends the text of every child of the element the reader stands on; E_FAIL without children.
HRESULT AppendChildTexts(IXMLReader* reader, IStringList* list) {
    // BackToParent follows EnterChildren even when entering fails, the same pairing as elsewhere
    // in the reading code. The comma expression then yields E_FAIL.
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    HRESULT hr = S_OK;
    // EnterChildren already stands on the first child, so its text is added before the first
    // NextSibling. A failing NextSibling is the normal end of the list and is not stored in hr;
    // only a failed Add is reported.
    do {
        hr = list->Add(Text(reader).Get());
    } while (SUCCEEDED(hr) && SUCCEEDED(reader->NextSibling()));
    reader->BackToParent();
    return hr;
}

// The two numbers of a corner text ("x y").
HRESULT ParseCorner(IValueConverter* converter, const BString& text, double* x, double* y) {
    DelimitedList parts(text.View(), u" \t\r\n");
    // Further parts are ignored: "-10 40 7" gives x = -10 and y = 40, while "-10" alone is
    // rejected.
    if (parts.Count() < 2) return E_INVALIDARG;
    BString first(parts[0]), second(parts[1]);
    // x may already be written when the second conversion fails, so callers must use neither
    // number after an error.
    if (FAILED(converter->TextToDouble(first.Get(), x)) ||
        FAILED(converter->TextToDouble(second.Get(), y)))
        return E_INVALIDARG;
    return S_OK;
}

}  // namespace

// Creating the lists here lets the readers and AddOperations append without null checks. The
// bounding box has no such default and stays null until a box element is read.
WFSFeatureTypeDescription::WFSFeatureTypeDescription(IUnknown* outer)
    : ComClass(outer),
      m_keywords(NewList()),
      m_otherSRS(NewList()),
      m_operations(NewList()),
      m_outputFormats(NewList()),
      m_metadataURLs(NewList()) {}

HRESULT WFSFeatureTypeDescription::get_Name(BSTR* name) {
    return m_name.CopyTo(name);
}
HRESULT WFSFeatureTypeDescription::get_Title(BSTR* title) {
    return m_title.CopyTo(title);
}
HRESULT WFSFeatureTypeDescription::get_Abstract(BSTR* abstract) {
    return m_abstract.CopyTo(abstract);
}
HRESULT WFSFeatureTypeDescription::get_Keywords(IStringList** keywords) {
    return m_keywords.CopyTo(keywords);
}
HRESULT WFSFeatureTypeDescription::get_DefaultSRS(BSTR* srsName) {
    return m_defaultSRS.CopyTo(srsName);
}
HRESULT WFSFeatureTypeDescription::get_OtherSRS(IStringList** srsNames) {
    return m_otherSRS.CopyTo(srsNames);
}
HRESULT WFSFeatureTypeDescription::get_NoSRS(VARIANT_BOOL* noSRS) {
    if (!noSRS) return E_POINTER;
    *noSRS = m_noSRS;
    return S_OK;
}
HRESULT WFSFeatureTypeDescription::get_Operations(IStringList** operations) {
    return m_operations.CopyTo(operations);
}
HRESULT WFSFeatureTypeDescription::get_OutputFormats(IStringList** formats) {
    return m_outputFormats.CopyTo(formats);
}
HRESULT WFSFeatureTypeDescription::get_BoundingBox(IEnvelope** box) {
    return m_boundingBox.CopyTo(box);
}
HRESULT WFSFeatureTypeDescription::get_MetadataURLs(IStringList** urls) {
    return m_metadataURLs.CopyTo(urls);
}

// Texts are appended without a search for duplicates, and those added before a failure stay in the
// list. ReadFeatureTypes calls this before Deserialize, which then skips operations already
// present.
HRESULT WFSFeatureTypeDescription::AddOperations(IStringList* operations) {
    if (!operations) return E_POINTER;
    LONG count = 0;
    HRESULT hr = operations->get_Count(&count);
    if (FAILED(hr)) return hr;
    // The count is taken once before the loop, so appending to m_operations cannot prolong it,
    // even if the caller passes this description's own list.
    for (LONG i = 0; i < count; ++i) {
        BString item;
        hr = operations->get_Item(i, item.Put());
        if (FAILED(hr)) return hr;
        hr = m_operations->Add(item.Get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT WFSFeatureTypeDescription::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                             LPCOLESTR) {
    return E_NOTIMPL;
}

// Nothing is reset first, so a second call on the same object would append to the lists filled by
// the first. Fields read before a failing child keep their values.
HRESULT WFSFeatureTypeDescription::Deserialize(IXMLReader* reader, IPropertySet* context,
                                               IXMLFlags*) {
    if (!reader || !context) return E_POINTER;
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    Variant version;
    context->GetProperty(u"version", version.Put());
    // Anything but a VT_I4 holding this code, including a property that was not set, selects
    // ReadChild110.
    bool is100 = version.vt == VT_I4 && version.lVal == 2;
    HRESULT hr = S_OK;
    do {
        hr = is100 ? ReadChild100(reader) : ReadChild110(reader);
    } while (SUCCEEDED(hr) && SUCCEEDED(reader->NextSibling()));
    // Runs after success and failure alike, so the caller finds the reader on the FeatureType
    // element again and can move to its sibling.
    reader->BackToParent();
    return FAILED(hr) ? hr : S_OK;
}

// Children with other names are skipped with S_OK. A repeated Name, Title or SRS replaces the
// earlier value.
HRESULT WFSFeatureTypeDescription::ReadChild100(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    if (name == u"Name")
        m_name = Text(reader);
    else if (name == u"Title")
        m_title = Text(reader);
    else if (name == u"SRS")
        m_defaultSRS = Text(reader);
    else if (name == u"LatLongBoundingBox")
        return ReadLatLongBoundingBox(reader);
    return S_OK;
}

HRESULT WFSFeatureTypeDescription::ReadChild110(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    // 2.0.0 documents name the reference systems DefaultCRS, OtherCRS and NoCRS.
    if (name == u"Name") {
        m_name = Text(reader);
    } else if (name == u"Title") {
        m_title = Text(reader);
    } else if (name == u"Abstract") {
        m_abstract = Text(reader);
    } else if (name == u"Keywords") {
        return AppendChildTexts(reader, m_keywords.Get());
    } else if (name == u"Operations") {
        if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
        VARIANT_BOOL nested = VARIANT_FALSE;
        // Checks the first child only: operations must be plain text elements here, so a first
        // child with children of its own gives E_INVALIDARG.
        reader->get_HasChildren(&nested);
        HRESULT hr = nested ? E_INVALIDARG : S_OK;
        while (SUCCEEDED(hr)) {
            BString text = Text(reader);
            // The index starts at -1 for each text, so a text that Find does not locate counts as
            // new. With Query and Insert already added by AddOperations, an element listing Query
            // and Delete leaves Query, Insert, Delete.
            LONG index = -1;
            m_operations->Find(text.Get(), VARIANT_FALSE, &index);
            if (index < 0) hr = m_operations->Add(text.Get());
            if (FAILED(reader->NextSibling())) break;
        }
        reader->BackToParent();
        return hr;
    } else if (name == u"DefaultSRS" || name == u"DefaultCRS") {
        m_defaultSRS = Text(reader);
    } else if (name == u"OtherSRS" || name == u"OtherCRS") {
        return m_otherSRS->Add(Text(reader).Get());
    } else if (name == u"NoSRS" || name == u"NoCRS") {
        // The element's presence alone sets the flag; its text is not read.
        m_noSRS = VARIANT_TRUE;
    } else if (name == u"OutputFormats") {
        return AppendChildTexts(reader, m_outputFormats.Get());
    } else if (name == u"WGS84BoundingBox") {
        return ReadWGS84BoundingBox(reader);
    } else if (name == u"MetadataURL") {
        ComPtr<IXMLAttributes> attributes;
        reader->get_Attributes(attributes.Put());
        BString type, format;
        if (attributes) {
            XmlUtils::GetAttribute(attributes.Get(), u"type", c_xml_ns_wfs, type.Put());
            XmlUtils::GetAttribute(attributes.Get(), u"format", c_xml_ns_wfs, format.Put());
        }
        BString empty(u"");
        // Three entries are added per element even when an attribute is absent, because readers of
        // the list rely on position. After two elements there are six entries, and the second URL
        // is at index 5.
        HRESULT hr = m_metadataURLs->Add((type.IsNull() ? empty : type).Get());
        if (SUCCEEDED(hr)) hr = m_metadataURLs->Add((format.IsNull() ? empty : format).Get());
        if (SUCCEEDED(hr)) hr = m_metadataURLs->Add(Text(reader).Get());
        return hr;
    }
    return S_OK;
}

HRESULT WFSFeatureTypeDescription::ReadLatLongBoundingBox(IXMLReader* reader) {
    ComPtr<IEnvelope> box;
    ComPtr<IValueConverter> converter;
    HRESULT hr = KwCreateInstance(CLSID_EnvelopeGeometry, box);
    if (SUCCEEDED(hr)) hr = KwCreateInstance(CLSID_ValueConverter, converter);
    if (FAILED(hr)) return hr;
    // The member refers to the same envelope that PutCoords fills at the end, so an error in
    // between leaves a box without these coordinates.
    m_boundingBox = box;
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    if (!attributes) return E_INVALIDARG;
    double values[4] = {};
    // The order matches the arguments of PutCoords: minx -10, miny 40, maxx 5 and maxy 52 become
    // PutCoords(-10, 40, 5, 52).
    const OLECHAR* names[4] = {u"minx", u"miny", u"maxx", u"maxy"};
    for (int i = 0; i < 4; ++i) {
        // Reset in each round, so that an index from the previous attribute is not mistaken for a
        // match. One missing attribute rejects the whole box.
        LONG index = -1;
        hr = attributes->Find(names[i], nullptr, &index);
        if (FAILED(hr)) return hr;
        if (index < 0) return E_INVALIDARG;
        BString text;
        hr = attributes->get_Value(index, text.Put());
        if (FAILED(hr)) return hr;
        if (FAILED(converter->TextToDouble(text.Get(), &values[i]))) return E_INVALIDARG;
    }
    return box->PutCoords(values[0], values[1], values[2], values[3]);
}

// The corners are taken by position, not by element name: the first child gives the minimum and
// the second the maximum. "-10 40" followed by "5 52" becomes PutCoords(-10, 40, 5, 52).
HRESULT WFSFeatureTypeDescription::ReadWGS84BoundingBox(IXMLReader* reader) {
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), E_FAIL;
    ComPtr<IEnvelope> box;
    ComPtr<IValueConverter> converter;
    HRESULT hr = KwCreateInstance(CLSID_EnvelopeGeometry, box);
    if (SUCCEEDED(hr)) hr = KwCreateInstance(CLSID_ValueConverter, converter);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (SUCCEEDED(hr)) {
        m_boundingBox = box;
        hr = ParseCorner(converter.Get(), Text(reader), &xmin, &ymin);
    }
    // A box with a single corner is invalid. From the creation of the envelope on, each step runs
    // only while hr is a success, so every outcome reaches the BackToParent below.
    if (SUCCEEDED(hr)) hr = FAILED(reader->NextSibling()) ? E_INVALIDARG : S_OK;
    if (SUCCEEDED(hr)) hr = ParseCorner(converter.Get(), Text(reader), &xmax, &ymax);
    if (SUCCEEDED(hr)) hr = box->PutCoords(xmin, ymin, xmax, ymax);
    reader->BackToParent();
    return hr;
}
