#include "gml/gml_srs.h"

#include "core/case_map.h"
#include "gml/axis_order_rule.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"

namespace gml_impl {
namespace {

// What the short form means; without any srsName the order is the setting's even where the
// service takes the order from the srsName form.
bool ShortLatitudeFirst(const GmlOptions& options, AxisOrder::SrsForm form) {
    return AxisOrder::ShortFormLatitudeFirst(
        options.defaultAxisOrder == 1, options.determineAO && form != AxisOrder::SrsForm::None,
        options.compliant && !options.gml3);
}

}  // namespace

bool ParseSrsNameText(std::u16string_view name, SrsNameInfo* info) {
    AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(name);
    if (parts.form == AxisOrder::SrsForm::Unknown || parts.form == AxisOrder::SrsForm::None)
        return false;
    info->code = parts.code;
    info->form = static_cast<LONG>(parts.form);
    info->format =
        parts.form == AxisOrder::SrsForm::Urn || parts.form == AxisOrder::SrsForm::HttpUri
            ? gmlSrsFormatUrn
            : gmlSrsFormatEpsg;
    return true;
}

HRESULT SpatialReferenceOf(const SrsNameInfo& info, ISpatialReference** sr) {
    std::u16string text = u"EPSG:";
    AppendUtf8ToUtf16(std::to_string(info.code), text);
    return GMLUtils::MapSRSNameToSR(text.c_str(), sr);
}

bool ReadSwap(const GmlOptions& options, LONG code, LONG form) {
    // A caller that knows whether the system has latitude first says so through the flags.
    const bool latFirst =
        options.swapKnown ? options.swapValue : code > 0 && XmlUtils::GmlSwapAxis(code);
    const auto read = static_cast<AxisOrder::SrsForm>(form);
    return latFirst && AxisOrder::FormLatitudeFirst(read, ShortLatitudeFirst(options, read));
}

void DecideWrite(const GmlOptions& options, LONG code, bool latFirst, LONG* form, bool* swap) {
    using AxisOrder::SrsForm;
    SrsForm asked = SrsForm::None;
    // WFS 1.0.0 has x, y and "EPSG:" names only.
    if (options.requestSrsFormat > 0 && options.requestSrsFormat <= 5 &&
        !(options.compliant && !options.gml3))
        asked = static_cast<SrsForm>(options.requestSrsFormat);
    const bool shortLatFirst = ShortLatitudeFirst(options, asked);
    // The positions come in the order the asked name means; the name written says it.
    const bool latFirstWanted =
        asked == SrsForm::None ? shortLatFirst : AxisOrder::FormLatitudeFirst(asked, shortLatFirst);
    *swap = latFirst && latFirstWanted;
    *form = static_cast<LONG>(
        AxisOrder::WrittenForm(asked, options.gml3 ? SrsForm::Urn : SrsForm::Short, code, latFirst,
                               latFirstWanted, shortLatFirst));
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
    if (form < gmlSrsFormatEpsg || form > gmlSrsFormatCrs84) form = gmlSrsFormatEpsg;
    std::string& n = names_[form];
    if (n.empty() && known_)
        AppendUtf16ToUtf8(AxisOrder::SrsNameText(static_cast<AxisOrder::SrsForm>(form), code_), n);
    return n;
}

}  // namespace gml_impl
