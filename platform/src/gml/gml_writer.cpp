/*
 * Turns a geometry into GML text and sends it past the XML writer, straight to that writer's
 * output stream. Write is the entry: Prepare settles the version, prefix, axis order and root
 * attributes, then one method per geometry type appends nested elements through Open, Positions
 * and Close. These methods share their settings through members, so none of them may run before
 * Prepare has set them and Write has set threeD_ and cleared the buffer. The first Open after
 * Prepare uses up the root attributes. Nothing reaches the stream until the element is complete.
 */
#include "gml/gml_writer.h"

#include <atomic>

#include "core/bstring.h"
#include "core/change_stamp.h"
#include "geometry/envelope_geometry.h"
#include "geometry/part_geometry.h"
#include "geometry/point_geometry.h"
#include "xml/xml_constants.h"
#include "xml/xml_values.h"

namespace gml_impl {
namespace {

using geometry_impl::Box;
using geometry_impl::GeometryCore;

// GML 3.2 geometries need a gml:id unique in their document: one counter for the process
// serves every document.
std::atomic<uint64_t> g_nextId{1};

}  // namespace

HRESULT GmlWriter::PrepareScope(IXMLWriter* writer, const GmlOptions& options,
                                std::u16string* error) {
    HRESULT hr = writer->get_OutputStream(stream_.Put());
    // Success with a null stream is an error too, and is returned as E_UNEXPECTED.
    if (FAILED(hr) || !stream_) {
        *error = u"The XML writer has no output stream.";
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    gml3_ = options.gml3;
    // The 3.2 flag counts only together with gml3, so GML 2 output never gets ids or the 3.2
    // namespace.
    gml32_ = gml3_ && options.gml32;
    singlePart_ = options.singlePart;
    if (gml3_ && !options.gml32Known) {
        // No output format given: follow the GML namespace the document already uses.
        BString p;
        // 3.2 is chosen here only if its namespace has a prefix and the older one has none. With
        // both in scope the older one wins; without a 3.2 prefix the value from the options stays.
        if (SUCCEEDED(writer->LookupPrefix(c_xml_ns_gml32, p.Put())) && !p.IsEmpty()) {
            BString old;
            gml32_ = FAILED(writer->LookupPrefix(c_xml_ns_gml, old.Put()));
        }
    }
    // GML 2 and 3.1.1 share one namespace, so only 3.2 needs a different one.
    const OLECHAR* ns = gml32_ ? c_xml_ns_gml32 : c_xml_ns_gml;

    namespaceDeclaration_.clear();
    prefix_.clear();
    BString prefix;
    if (SUCCEEDED(writer->LookupPrefix(ns, prefix.Put())) && !prefix.IsEmpty()) {
        AppendUtf16ToUtf8(prefix.View(), prefix_);
        prefix_.push_back(':');
    } else {
        // Not in scope with a prefix (gml:id needs one): declared on the geometry itself.
        prefix_ = "gml:";
        namespaceDeclaration_ = " xmlns:gml=\"";
        AppendUtf16ToUtf8(ns, namespaceDeclaration_);
        namespaceDeclaration_.push_back('"');
    }
    return S_OK;
}

HRESULT GmlWriter::Prepare(IXMLWriter* writer, IGeometry* geometry, const GmlOptions& options,
                           std::u16string* error) {
    // The output stream and the GML prefix in scope stay what they were while the writer has
    // neither been given another output nor changed its namespaces, and the options agree.
    ULONG stamp = 0;
    // A writer that offers no change stamp is asked again on every call, and nothing found for it
    // is reused.
    if (writer != scopeWriter_.Get() || !scopeStamper_) {
        scopeStamper_.Reset();
        writer->QueryInterface(IidOf<IChangeStamp>(), scopeStamper_.PutVoid());
    }
    const bool canKeep = scopeStamper_ && SUCCEEDED(scopeStamper_->get_ChangeStamp(&stamp));
    if (!canKeep || !scopeValid_ || writer != scopeWriter_.Get() || stamp != scopeStamp_ ||
        options.gml3 != scopeGml3_ || options.gml32 != scopeGml32_ ||
        options.gml32Known != scopeGml32Known_) {
        // Cleared first, because PrepareScope may fail after changing some of the members. The
        // next call then starts afresh instead of using a half-updated scope.
        scopeValid_ = false;
        HRESULT hr = PrepareScope(writer, options, error);
        if (FAILED(hr)) return hr;
        // Without a stamp there is no way to notice a later change of the writer, so the result
        // serves this call only.
        scopeValid_ = canKeep;
        scopeWriter_ = ComPtr<IXMLWriter>(writer);
        scopeStamp_ = stamp;
        scopeGml3_ = options.gml3;
        scopeGml32_ = options.gml32;
        scopeGml32Known_ = options.gml32Known;
    }
    // Rebuilt for every geometry: the namespace declaration may come from the kept scope, but the
    // srsName depends on the geometry.
    rootExtras_.assign(namespaceDeclaration_);

    ComPtr<ISpatialReference> sr;
    geometry->get_SpatialReference(sr.Put());
    bool named = sr && namer_.Resolve(sr.Get());
    // An explicit swap setting wins over the spatial reference. Without either, the order counts
    // as x first.
    bool latFirst = options.swapKnown ? options.swapValue : named && namer_.LatitudeFirst();
    LONG form = 0;
    DecideWrite(options, named ? namer_.Code() : 0, latFirst, &form, &swap_);
    // Suppressing the spatial reference drops only the attribute here; swap_ has already been
    // decided above.
    if (named && !options.noSpatialReference) {
        rootExtras_.append(" srsName=\"");
        rootExtras_.append(namer_.Name(form));
        rootExtras_.push_back('"');
    }
    rootPending_ = true;
    return S_OK;
}

// Writes a start tag. With prefix "gml:" and version 3.2, a Point with an id gets an attribute
// such as gml:id="g17". The letter is needed because an XML id can't begin with a digit.
void GmlWriter::Open(std::string_view local, bool withId) {
    out_.push_back('<');
    out_.append(prefix_).append(local);
    // Only the outermost element carries the declaration and the srsName; nested ones inherit
    // them.
    if (rootPending_) {
        out_.append(rootExtras_);
        rootPending_ = false;
    }
    if (withId && gml32_) {
        out_.push_back(' ');
        out_.append(prefix_).append("id=\"g");
        // Relaxed order is enough: the numbers only have to differ, and no other data is published
        // through the counter.
        kwxml::AppendUInt(out_, g_nextId.fetch_add(1, std::memory_order_relaxed));
        out_.push_back('"');
    }
    out_.push_back('>');
}

void GmlWriter::Close(std::string_view local) {
    out_.append("</").append(prefix_).append(local).push_back('>');
}

// NaN becomes 0, so a missing ordinate still yields a number and the count of values per position
// stays right.
void GmlWriter::Number(double v) {
    kwxml::AppendDouble(out_, std::isnan(v) ? 0.0 : v);
}

// The swap exchanges x and y only; z stays last. With x 10 and y 50, a swapped position reads "50
// 10".
void GmlWriter::Position(const Coord& c, char separator) {
    Number(swap_ ? c.y : c.x);
    out_.push_back(separator);
    Number(swap_ ? c.x : c.y);
    if (threeD_) {
        out_.push_back(separator);
        Number(c.z);
    }
}

// Points (1,2) and (3,4) become "1,2 3,4" in GML 2 and "1 2 3 4" in GML 3. The GML 3 start tag is
// built by hand to take srsDimension, bypassing Open, so an enclosing element must have been
// opened first to take the root attributes.
void GmlWriter::Positions(const Coord* pts, size_t count) {
    if (!gml3_) {
        Open("coordinates", false);
        for (size_t i = 0; i < count; ++i) {
            if (i) out_.push_back(' ');
            Position(pts[i], ',');
        }
        Close("coordinates");
        return;
    }
    const bool single = count == 1;
    out_.push_back('<');
    out_.append(prefix_).append(single ? "pos" : "posList");
    // A flat list of six numbers could be three 2D or two 3D positions, so the dimension has to be
    // stated.
    if (threeD_) out_.append(" srsDimension=\"3\"");
    out_.push_back('>');
    for (size_t i = 0; i < count; ++i) {
        if (i) out_.push_back(' ');
        Position(pts[i], ' ');
    }
    Close(single ? "pos" : "posList");
}

void GmlWriter::Point(const Coord& c, bool withId) {
    Open("Point", withId);
    Positions(&c, 1);
    Close("Point");
}

// The points go out exactly as held, so a ring must already end on its first point.
void GmlWriter::Ring(std::string_view boundary, const std::vector<Coord>& pts) {
    Open(boundary, false);
    Open("LinearRing", false);
    Positions(pts.data(), pts.size());
    Close("LinearRing");
    Close(boundary);
}

void GmlWriter::Envelope(const Box& box) {
    // The null element still goes through Open, which gives it the namespace declaration its
    // prefix may need.
    if (box.IsEmpty()) {
        const char* null = gml3_ ? "Null" : "null";
        Open(null, false);
        out_.append("unknown");
        Close(null);
        return;
    }
    // The corners stay in x, y order here, and Position swaps each one. For x 10 to 20 and y 50 to
    // 60, a swapped box has the corners "50 10" and "60 20".
    Coord lower{box.xmin, box.ymin, box.zmin};
    Coord upper{box.xmax, box.ymax, box.zmax};
    if (!gml3_) {
        Open("Box", false);
        Coord corners[2] = {lower, upper};
        Positions(corners, 2);
        Close("Box");
        return;
    }
    Open("Envelope", false);
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "lowerCorner" : "upperCorner";
        out_.push_back('<');
        out_.append(prefix_).append(name);
        if (threeD_) out_.append(" srsDimension=\"3\"");
        out_.push_back('>');
        Position(i == 0 ? lower : upper, ' ');
        Close(name);
    }
    Close("Envelope");
}

// In 3.2 the collection and each point in it get ids of their own.
void GmlWriter::Points(const std::vector<Coord>& pts) {
    Open("MultiPoint", true);
    for (const Coord& c : pts) {
        Open("pointMember", false);
        Point(c, true);
        Close("pointMember");
    }
    Close("MultiPoint");
}

void GmlWriter::Polyline(GeometryCore& g) {
    auto& line = static_cast<geometry_impl::PolylineGeometry&>(g);
    const char* multi = gml3_ ? "MultiCurve" : "MultiLineString";
    const char* member = gml3_ ? "curveMember" : "lineStringMember";
    // Empty parts don't count: a line with one filled and two empty parts is still written as a
    // single LineString. The pointer to the first filled part is used only if no second one turns
    // up.
    if (singlePart_) {
        const geometry_impl::PathGeometry* only = nullptr;
        size_t parts = 0;
        for (const auto& p : line.Parts())
            if (!p->Points().empty() && ++parts == 1) only = p.Get();
        // A column's stray aggregate stays whole: no part is dropped to fit the declaration.
        if (parts == 1) {
            Open("LineString", true);
            Positions(only->Points().data(), only->Points().size());
            Close("LineString");
            return;
        }
    }
    Open(multi, true);
    for (const auto& p : line.Parts()) {
        // Skipped so that no member is written without positions.
        if (p->Points().empty()) continue;
        Open(member, false);
        Open("LineString", true);
        Positions(p->Points().data(), p->Points().size());
        Close("LineString");
        Close(member);
    }
    Close(multi);
}

// Owners run parallel to the rings: a negative value marks an exterior, any other is the index of
// the exterior that holds the ring. Owners {-1, 0, -1, 2} give two polygons, ring 1 being a hole
// of ring 0 and ring 3 a hole of ring 2.
void GmlWriter::Polygon(GeometryCore& g) {
    auto& polygon = static_cast<geometry_impl::PolygonGeometry&>(g);
    const std::vector<int>& owners = polygon.Owners();
    const auto& rings = polygon.Parts();
    const char* multi = gml3_ ? "MultiSurface" : "MultiPolygon";
    const char* member = gml3_ ? "surfaceMember" : "polygonMember";
    const char* outer = gml3_ ? "exterior" : "outerBoundaryIs";
    const char* inner = gml3_ ? "interior" : "innerBoundaryIs";
    auto writePolygon = [&](size_t e) {
        Open("Polygon", true);
        Ring(outer, rings[e]->Points());
        for (size_t i = 0; i < rings.size(); ++i)
            if (owners[i] == static_cast<int>(e) && !rings[i]->Points().empty())
                Ring(inner, rings[i]->Points());
        Close("Polygon");
    };
    size_t exteriors = 0, only = 0;
    for (size_t e = 0; e < rings.size(); ++e)
        if (owners[e] < 0 && !rings[e]->Points().empty() && ++exteriors == 1) only = e;
    // As for lines: only a polygon of one exterior is written alone.
    if (singlePart_ && exteriors == 1) {
        writePolygon(only);
        return;
    }
    Open(multi, true);
    for (size_t e = 0; e < rings.size(); ++e) {
        // Interiors are passed over here because writePolygon writes them inside their exterior.
        if (owners[e] >= 0 || rings[e]->Points().empty()) continue;
        Open(member, false);
        writePolygon(e);
        Close(member);
    }
    Close(multi);
}

HRESULT GmlWriter::Write(IXMLWriter* writer, IGeometry* geometry, GmlKind kind,
                         const GmlOptions& options, std::u16string* error) {
    GeometryCore* core = geometry_impl::CoreOf(geometry);
    if (!core) {
        *error = u"The geometry is not a platform geometry.";
        return E_INVALIDARG;
    }
    const LONG type = core->TypeCode();
    // The envelope kind writes the bounds of any geometry type, not just of envelopes.
    const bool asEnvelope = kind == GmlKind::Envelope || type == geometryEnvelope;
    // Leaves before Prepare, so an empty geometry touches neither the stream nor the kept scope.
    if (!asEnvelope && core->IsEmptyCore()) return S_OK;
    HRESULT hr = Prepare(writer, geometry, options, error);
    if (FAILED(hr)) return hr;
    threeD_ = core->ZAware();
    out_.clear();
    if (asEnvelope) {
        Box box = core->Bounds();
        // With no z range the box falls back to 2D; otherwise Number would write the missing
        // heights as 0.
        threeD_ = threeD_ && !std::isnan(box.zmin) && !std::isnan(box.zmax);
        Envelope(box);
    } else {
        switch (type) {
            case geometryPoint:
                Point(static_cast<geometry_impl::PointGeometry*>(core)->Get(), true);
                break;
            case geometryMultipoint:
                Points(static_cast<geometry_impl::MultipointGeometry*>(core)->Points());
                break;
            case geometryPolyline:
                Polyline(*core);
                break;
            case geometryPolygon:
                Polygon(*core);
                break;
            // Failing here leaves the document unchanged, since the buffer has not been sent yet.
            default:
                *error = u"The geometry type can't be serialized to GML.";
                return E_FAIL;
        }
    }
    ULONG written = 0;
    hr = stream_->Write(out_.data(), static_cast<ULONG>(out_.size()), &written);
    if (FAILED(hr)) return hr;
    // A short write counts as a failure even if the stream reported success, because the element
    // would be cut off.
    return written == out_.size() ? S_OK : E_FAIL;
}

}  // namespace gml_impl
