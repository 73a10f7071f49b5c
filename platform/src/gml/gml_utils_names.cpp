// Qualified names, feature ids and the GML geometry class names.
#include <charconv>
#include <string>

#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"

namespace GMLUtils {
namespace {

std::u16string_view View(const OLECHAR* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Folds ASCII letters only, which is enough for the element names it is used on.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// Empty text is not a number here, which is how ParseGmlID comes to refuse an id with an empty
// class part such as "F__5".
bool AllDigits(std::u16string_view s) {
    if (s.empty()) return false;
    for (char16_t c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

// Looks at the prefix of the last step of a path, ignoring blanks around it: "a:b/ gml :pos" is
// cut to "a:b/ gml ", then to " gml ", then to "gml". The comparison is case-sensitive.
bool IsGmlQualified(std::u16string_view written) {
    const size_t colon = written.rfind(u':');
    if (colon == std::u16string_view::npos) return false;
    std::u16string_view prefix = written.substr(0, colon);
    if (const size_t slash = prefix.rfind(u'/'); slash != std::u16string_view::npos)
        prefix.remove_prefix(slash + 1);
    constexpr std::u16string_view kBlanks = u" \t\r\n";
    const size_t first = prefix.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos) return false;
    // A non-blank character is known to exist at this point, so find_last_not_of cannot return
    // npos. For " gml " first is 1 and last is 3, giving length 3.
    prefix = prefix.substr(first, prefix.find_last_not_of(kBlanks) - first + 1);
    return prefix == u"gml";
}

BString QualifyXmlName(const OLECHAR* prefix, const OLECHAR* localName) {
    std::u16string_view p = View(prefix);
    std::u16string_view l = View(localName);
    // Without a prefix the colon is left out too, so the name stays a valid unprefixed one.
    if (p.empty()) return BString(l);
    std::u16string text;
    text.reserve(p.size() + 1 + l.size());
    text.append(p).push_back(u':');
    text.append(l);
    return BString(std::u16string_view(text));
}

// Cuts after the last colon, so "a:b:c" gives "c"; a name without a colon comes back whole.
BString UnqualifyXmlName(const OLECHAR* name) {
    std::u16string_view n = View(name);
    size_t colon = n.rfind(u':');
    return BString(colon == std::u16string_view::npos ? n : n.substr(colon + 1));
}

// Adds to what out already holds. Object 34 with class id text "12" becomes "F12__34", the form
// ObjectIdPart takes apart again.
void AppendGmlID(LONG objectId, std::u16string_view classIdText, std::u16string& out) {
    out.push_back(u'F');
    out.append(classIdText);
    out.append(u"__");
    // A 32-bit value needs at most 11 characters with its sign, so to_chars cannot run out of room
    // and its error code is not tested.
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, objectId).ptr;
    for (char* c = digits; c != end; ++c) out.push_back(static_cast<char16_t>(*c));
}

BString CreateGmlID(LONG objectId, const OLECHAR* classIdText) {
    std::u16string id;
    AppendGmlID(objectId, View(classIdText), id);
    return BString(std::u16string_view(id));
}

namespace {
// A 32-bit object id in decimal, as CreateGmlID writes them.
bool IsObjectId(std::u16string_view s) {
    // The limit of ten digits comes before the sum so that v cannot overflow. 2147483647 passes,
    // while 2147483648 and anything with a sign are refused.
    if (!AllDigits(s) || s.size() > 10) return false;
    uint64_t v = 0;
    for (char16_t c : s) v = v * 10 + static_cast<uint64_t>(c - u'0');
    return v <= 0x7FFFFFFFu;
}

// The object-id part of the accepted id forms, or an empty view.
std::u16string_view ObjectIdPart(std::u16string_view text) {
    if (IsObjectId(text)) return text;
    size_t sep = text.find(u"__");
    // An "F" in front puts sep at 1 or later, so sep - 1 cannot wrap. In "F12__34" sep is 3, the
    // class id is "12" and the object id "34". Text of this shape is decided here and does not go
    // on to the dotted form.
    if (text.size() > 1 && text[0] == u'F' && sep != std::u16string_view::npos) {
        std::u16string_view classId = text.substr(1, sep - 1);
        std::u16string_view oid = text.substr(sep + 2);
        return AllDigits(classId) && IsObjectId(oid) ? oid : std::u16string_view();
    }
    // "type.oid", the form clients build from a type name (the KVP FEATUREID form).
    size_t dot = text.rfind(u'.');
    // The last dot separates, so a type name may contain dots itself: "a.b.7" gives "7". With
    // nothing before the dot, as in ".7", the text is refused.
    if (dot != std::u16string_view::npos && dot > 0 && IsObjectId(text.substr(dot + 1)))
        return text.substr(dot + 1);
    return {};
}
}  // namespace

// The id is returned as text with its digits as written, leading zeros included. The caller frees
// it; on E_INVALIDARG, which null input also gives, it is null.
HRESULT ParseGmlID(const OLECHAR* id, BSTR* objectId) {
    if (!objectId) return E_POINTER;
    *objectId = nullptr;
    std::u16string_view oid = ObjectIdPart(View(id));
    if (oid.empty()) return E_INVALIDARG;
    *objectId = SysAllocStringLen(oid.data(), static_cast<UINT>(oid.size()));
    return S_OK;
}

// Expects a name without prefix, in any ASCII case: "POINT" is found, "gml:Point" is not. The
// result is constant text, empty rather than null for an unlisted element.
const OLECHAR* GetTypeNameForGMLGeometry(const OLECHAR* localName, const OLECHAR*) {
    struct Entry {
        std::u16string_view element;
        const OLECHAR* className;
    };
    static constexpr Entry kEntries[] = {
        {u"Point", c_gml_class_point},
        {u"MultiPoint", c_gml_class_multipoint},
        {u"LineString", c_gml_class_polyline},
        {u"MultiLineString", c_gml_class_polyline},
        {u"Curve", c_gml_class_polyline},
        {u"CompositeCurve", c_gml_class_polyline},
        {u"MultiCurve", c_gml_class_polyline},
        {u"Polygon", c_gml_class_polygon},
        {u"MultiPolygon", c_gml_class_polygon},
        {u"Surface", c_gml_class_polygon},
        {u"CompositeSurface", c_gml_class_polygon},
        {u"MultiSurface", c_gml_class_polygon},
        {u"Envelope", c_gml_class_envelope},
        {u"Box", c_gml_class_envelope},
    };
    std::u16string_view name = View(localName);
    for (const Entry& e : kEntries)
        if (EqualsNoCase(name, e.element)) return e.className;
    return u"";
}

}  // namespace GMLUtils
