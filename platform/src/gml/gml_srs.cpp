#include "gml/gml_srs.h"

#include "core/case_map.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"

namespace gml_impl {
namespace {

bool IsCrs84(std::u16string_view name) {
    static constexpr std::u16string_view kForms[] = {
        u"CRS:84",
        u"urn:ogc:def:crs:OGC:1.3:CRS84",
        u"urn:ogc:def:crs:OGC::CRS84",
        u"urn:ogc:def:crs:OGC:2:84",
        u"http://www.opengis.net/def/crs/OGC/1.3/CRS84",
    };
    for (std::u16string_view f : kForms)
        if (KwEqualsNoCase(name, f)) return true;
    return false;
}

bool LatFirstForm(LONG form) {
    return form == gmlSrsFormatUrn || form == gmlSrsFormatOgcUrl;
}

}  // namespace

bool ParseSrsNameText(std::u16string_view name, SrsNameInfo* info) {
    if (IsCrs84(name)) {
        info->code = 4326;
        info->format = gmlSrsFormatEpsg;
        return true;
    }
    if (GMLUtils::ParseSrsName(name, &info->code, &info->format)) return true;
    // The older experimental URN, "urn:x-ogc:def:crs:EPSG:[version:]code", is the URN form.
    constexpr std::u16string_view kExperimental = u"urn:x-ogc:def:crs:EPSG:";
    if (name.size() <= kExperimental.size() ||
        !KwEqualsNoCase(name.substr(0, kExperimental.size()), kExperimental))
        return false;
    std::u16string_view rest = name.substr(kExperimental.size());
    std::u16string urn = u"urn:ogc:def:crs:EPSG:";
    if (rest.find(u':') == std::u16string_view::npos) urn.push_back(u':');
    urn.append(rest);
    return GMLUtils::ParseSrsName(urn, &info->code, &info->format);
}

HRESULT SpatialReferenceOf(const SrsNameInfo& info, ISpatialReference** sr) {
    std::u16string text = u"EPSG:";
    AppendUtf8ToUtf16(std::to_string(info.code), text);
    return GMLUtils::MapSRSNameToSR(text.c_str(), sr);
}

bool ReadSwap(const GmlOptions& options, LONG code, LONG format) {
    bool latFirst = options.swapKnown ? options.swapValue : code > 0 && XmlUtils::GmlSwapAxis(code);
    if (!latFirst) return false;
    if (format != 0) return format == gmlSrsFormatUrn;
    return options.defaultAxisOrder == 1;
}

void DecideWrite(const GmlOptions& options, bool latFirst, LONG* form, bool* swap) {
    bool latFirstWanted;
    if (options.compliant && !options.gml3)
        latFirstWanted = false;  // WFS 1.0.0 has x, y and "EPSG:" names only
    else if (options.determineAO && options.requestSrsFormat != 0)
        latFirstWanted = LatFirstForm(options.requestSrsFormat);
    else
        latFirstWanted = options.defaultAxisOrder == 1;
    // The name written always says the order the positions are in.
    if (latFirstWanted)
        *form =
            options.requestSrsFormat == gmlSrsFormatOgcUrl ? gmlSrsFormatOgcUrl : gmlSrsFormatUrn;
    else
        *form = options.requestSrsFormat == gmlSrsFormatEpsgXml ? gmlSrsFormatEpsgXml
                                                                : gmlSrsFormatEpsg;
    *swap = latFirst && latFirstWanted;
}

bool SrsNamer::Resolve(ISpatialReference* sr) {
    if (!sr) return false;
    auto* own = geometry_impl::SpatialReference::From(sr);
    if (own ? (def_ && own->DefinitionPtr() == def_) : sr == sr_.Get()) return known_;
    sr_ = ComPtr<ISpatialReference>(sr);
    def_ = own ? own->DefinitionPtr() : nullptr;
    for (auto& n : names_) n.clear();
    known_ = false;
    code_ = 0;
    latFirst_ = false;
    LONG code = 0;
    if (FAILED(sr->get_FactoryCode(&code)) || code <= 0) {
        // Systems without a code get the one GMLUtils substitutes for them.
        BString name;
        VARIANT_BOOL substituted = VARIANT_FALSE;
        if (FAILED(GMLUtils::MapSRToSRSName(sr, gmlSrsFormatEpsg, name.Put(), &substituted)) ||
            !GMLUtils::ParseSrsName(name.View(), &code, nullptr))
            return false;
    }
    known_ = true;
    code_ = code;
    latFirst_ = XmlUtils::GmlSwapAxis(code);
    return true;
}

const std::string& SrsNamer::Name(LONG form) {
    if (form < gmlSrsFormatEpsg || form > gmlSrsFormatEpsgXml) form = gmlSrsFormatEpsg;
    std::string& n = names_[form];
    if (n.empty() && known_) {
        switch (form) {
            case gmlSrsFormatUrn:
                n = "urn:ogc:def:crs:EPSG::";
                break;
            case gmlSrsFormatOgcUrl:
                n = "http://www.opengis.net/def/crs/EPSG/0/";
                break;
            case gmlSrsFormatEpsgXml:
                n = "http://www.opengis.net/gml/srs/epsg.xml#";
                break;
            default:
                n = "EPSG:";
        }
        n += std::to_string(code_);
    }
    return n;
}

}  // namespace gml_impl
