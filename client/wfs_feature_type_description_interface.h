// One FeatureType of a remote capabilities document, and the enumeration of them.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/string_list.h"
#include "geometry/envelope.h"

struct IWFSFeatureTypeDescription : IUnknown {
    KW_IID("BB456DF6-7BFC-4D13-B99D-573CF4931DE5");
    // The Name as written in the document (possibly with a namespace prefix).
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Title(BSTR* title) = 0;
    virtual HRESULT get_Abstract(BSTR* abstract) = 0;
    // The lists handed out are the description's own: appending to them changes it.
    virtual HRESULT get_Keywords(IStringList** keywords) = 0;
    // The default srsName (DefaultSRS, DefaultCRS or the 1.0.0 SRS); null when absent.
    virtual HRESULT get_DefaultSRS(BSTR* srsName) = 0;
    virtual HRESULT get_OtherSRS(IStringList** srsNames) = 0;
    virtual HRESULT get_NoSRS(VARIANT_BOOL* noSRS) = 0;
    virtual HRESULT get_Operations(IStringList** operations) = 0;
    // Appends a copy of every text of operations to the description's operations.
    virtual HRESULT AddOperations(IStringList* operations) = 0;
    virtual HRESULT get_OutputFormats(IStringList** formats) = 0;
    // The box in longitude and latitude, without spatial reference; null when none was read.
    virtual HRESULT get_BoundingBox(IEnvelope** box) = 0;
    // Three texts per MetadataURL: type, format, URL.
    virtual HRESULT get_MetadataURLs(IStringList** urls) = 0;
};
inline constexpr IID IID_IWFSFeatureTypeDescription = IWFSFeatureTypeDescription::kIid;

struct IEnumWFSFeatureTypeDescriptions : IUnknown {
    KW_IID("816AB88C-97A7-4427-9FEA-5F177E29EE16");
    // S_OK and the next description with a reference; S_FALSE and null at the end.
    virtual HRESULT Next(IWFSFeatureTypeDescription** item) = 0;
    virtual HRESULT Reset() = 0;
};
inline constexpr IID IID_IEnumWFSFeatureTypeDescriptions = IEnumWFSFeatureTypeDescriptions::kIid;
