/*
 * Builds a geometry from the GML element the XML cursor stands on. ReadGmlGeometry checks
 * namespace and name, then lets Reader walk the element and collect plain positions; the
 * coordinate system is resolved only afterwards, the axes are swapped if needed, and the geometry
 * object is assembled. Reader's methods descend through Children, which brings the cursor back, so
 * they can be nested freely. An inherited dimension travels down as a by-value argument, with 0
 * for unknown, while srsName, threeD and the error text are shared by the whole walk.
 */
#include "gml/gml_reader.h"

#include <initializer_list>
#include <string_view>

#include "core/case_map.h"
#include "core/bstring.h"
#include "geometry/envelope_geometry.h"
#include "geometry/part_geometry.h"
#include "geometry/point_geometry.h"
#include "gml/axis_order_rule.h"
#include "gml/gml_srs.h"
#include "xml/xml_constants.h"

namespace gml_impl {
namespace {

using geometry_impl::kNaN;
using PosVec = std::vector<Coord>;

// Positions compare by x and y: an absent z is NaN, which never equals itself.
bool SamePosition(const Coord& a, const Coord& b) {
    return a.x == b.x && a.y == b.y;
}

bool IsGmlNamespace(std::u16string_view ns) {
    return ns == c_xml_ns_gml || ns == c_xml_ns_gml32;
}

// Walks one document through an IXMLReader and collects what the geometry needs.
class Reader {
  public:
    // Both pointers are borrowed and have to outlive the Reader.
    Reader(IXMLReader* r, std::u16string* error) : r_(r), error_(error) {}

    std::u16string srsName;  // of the outermost element that has one
    bool haveSrsName = false;
    // Set by any position with a third value and never cleared. In a document that mixes sizes,
    // the two-value positions keep a NaN z.
    bool threeD = false;

    std::u16string Local() {
        BString s;
        r_->get_LocalName(s.Put());
        return std::u16string(s.View());
    }
    bool InGml() {
        BString ns;
        r_->get_NamespaceURI(ns.Put());
        return IsGmlNamespace(ns.View());
    }
    // Element names are matched without regard to case.
    bool Is(const std::u16string& local, std::u16string_view name) {
        return KwEqualsNoCase(local, name);
    }
    // False when the attribute is absent, with *value unchanged.
    bool Attribute(std::u16string_view name, std::u16string* value) {
        ComPtr<IXMLAttributes> attributes;
        if (r_->get_Attributes(attributes.Put()) != S_OK || !attributes) return false;
        LONG index = -1;
        std::u16string n(name);
        if (attributes->Find(n.c_str(), nullptr, &index) != S_OK || index < 0) return false;
        BString v;
        if (FAILED(attributes->get_Value(index, v.Put()))) return false;
        value->assign(v.View());
        return true;
    }
    std::u16string Text() {
        BString t;
        r_->get_Text(t.Put());
        return std::u16string(t.View());
    }

    bool Fail(std::u16string text) {
        // The first message wins: it comes from the innermost failure and names the actual cause.
        // The false result lets callers write return Fail(...).
        if (error_->empty()) *error_ = std::move(text);
        return false;
    }
    bool Fail(std::u16string_view before, const std::u16string& local, std::u16string_view after) {
        std::u16string text(before);
        text.append(u"gml:").append(local).append(after);
        return Fail(std::move(text));
    }

    // Calls f() on every GML child element, the cursor standing on it; stops at the first false.
    template <class F>
    bool Children(F&& f) {
        // An element that cannot be entered has no children, which is no error here; callers that
        // need content check for it themselves.
        if (FAILED(r_->EnterChildren())) return true;
        bool ok = true;
        for (;;) {
            // Children of other namespaces are passed over, so foreign extensions do not disturb
            // the read.
            if (InGml() && !f(Local())) {
                ok = false;
                break;
            }
            if (FAILED(r_->NextSibling())) break;
        }
        // Runs after an early stop as well, so the caller finds the cursor on the element it
        // started from.
        r_->BackToParent();
        return ok;
    }

    // Calls f() on every geometry inside the member elements of an aggregate (one member
    // each, or a list of them).
    template <class F>
    bool Members(std::initializer_list<std::u16string_view> names, F&& f) {
        // Two levels are walked: the property elements, then the geometries inside them.
        // Properties not listed in names, such as a description, are skipped.
        return Children([&](const std::u16string& member) {
            for (std::u16string_view n : names)
                if (Is(member, n)) return Children(f);
            return true;
        });
    }

    // The srsName and srsDimension of a geometry element; dim is the inherited dimension.
    bool GeometryAttributes(int* dim) {
        std::u16string value;
        // Outer elements are visited before inner ones, so the first srsName found is the
        // outermost. A different srsName on a nested member is not looked at.
        if (!haveSrsName && Attribute(u"srsName", &value)) {
            srsName = value;
            haveSrsName = true;
        }
        return Dimension(dim);
    }
    bool Dimension(int* dim) {
        std::u16string value;
        // Without the attribute, dim keeps the value inherited from the enclosing element.
        if (!Attribute(u"srsDimension", &value)) return true;
        double d = 0;
        // The text is parsed as a number and then compared, so "3.0" is taken as 3 while "2.5"
        // fails.
        if (!ParseNumber(value, &d) || (d != 2 && d != 3))
            return Fail(u"srsDimension \"" + value + u"\" is neither 2 nor 3.");
        *dim = static_cast<int>(d);
        return true;
    }

    // pos, posList, coordinates, coord and point properties of the element, appended to out.
    bool Positions(int dim, PosVec& out) {
        // The helpers take dim by value, so an srsDimension on one pos or posList does not affect
        // its siblings.
        return Children([&](const std::u16string& local) {
            if (Is(local, u"posList")) return PosList(dim, out);
            if (Is(local, u"pos")) return Pos(dim, out);
            if (Is(local, u"coordinates")) return CoordinatesText(out);
            if (Is(local, u"coord")) return CoordElement(out);
            if (Is(local, u"pointProperty") || Is(local, u"pointRep")) {
                return Children([&](const std::u16string& child) {
                    if (!Is(child, u"Point")) return true;
                    Coord c;
                    // The nested Point goes through the full point reader, so its own srsDimension
                    // counts.
                    if (!Point(dim, &c)) return false;
                    out.push_back(c);
                    return true;
                });
            }
            return true;
        });
    }

    bool PosList(int dim, PosVec& out) {
        if (!Dimension(&dim)) return false;
        // The parser appends, and numbers_ still holds the values of the previous element.
        numbers_.clear();
        if (!ParseNumberList(Text(), numbers_, error_)) return false;
        // A list cannot reveal its dimension: six numbers may be three pairs or two triples.
        // Without a declared dimension they are taken as pairs.
        if (dim == 0) dim = 2;
        if (!GroupPositions(numbers_, dim, out, error_)) return false;
        if (dim == 3) threeD = true;
        return true;
    }
    bool Pos(int dim, PosVec& out) {
        if (!Dimension(&dim)) return false;
        numbers_.clear();
        if (!ParseNumberList(Text(), numbers_, error_)) return false;
        size_t n = numbers_.size();
        // Unlike a list, a single position shows its dimension by its count: "1 2" gives 2 and "1
        // 2 3" gives 3.
        if (dim == 0 && (n == 2 || n == 3)) dim = static_cast<int>(n);
        if (n != static_cast<size_t>(dim))
            return Fail(u"A gml:pos holds " + Count(n) + u" values where " + Count(dim) +
                        u" are needed.");
        out.push_back({numbers_[0], numbers_[1], dim == 3 ? numbers_[2] : kNaN});
        if (dim == 3) threeD = true;
        return true;
    }
    bool CoordinatesText(PosVec& out) {
        CoordinateSeparators seps;
        std::u16string value;
        // A separator attribute that is not exactly one character long is ignored and the default
        // stays.
        if (Attribute(u"decimal", &value) && value.size() == 1) seps.decimal = value[0];
        if (Attribute(u"cs", &value) && value.size() == 1) seps.cs = value[0];
        if (Attribute(u"ts", &value) && value.size() == 1) seps.ts = value[0];
        // With a comma as both decimal and cs, "1,5" could be one number or two.
        if (seps.decimal == seps.cs || seps.decimal == seps.ts || seps.cs == seps.ts)
            return Fail(u"The separators of gml:coordinates are not distinct.");
        int dim = 0;
        // The tuples alone decide the dimension here; an inherited srsDimension is not consulted.
        if (!ParseCoordinates(Text(), seps, out, &dim, error_)) return false;
        if (dim == 3) threeD = true;
        return true;
    }
    bool CoordElement(PosVec& out) {
        // Z is optional, and NaN is how an absent z is marked in a Coord.
        double v[3] = {kNaN, kNaN, kNaN};
        bool seen[3] = {false, false, false};
        bool ok = Children([&](const std::u16string& local) {
            int axis = Is(local, u"X") ? 0 : Is(local, u"Y") ? 1 : Is(local, u"Z") ? 2 : -1;
            if (axis < 0) return true;
            std::u16string text = Text();
            if (!ParseNumber(text, &v[axis]))
                return Fail(u"\"" + text.substr(0, 40) + u"\" is not a coordinate value.");
            seen[axis] = true;
            return true;
        });
        if (!ok) return false;
        // A value of zero is valid, so presence is tracked in seen rather than read off the
        // numbers.
        if (!seen[0] || !seen[1]) return Fail(u"A gml:coord lacks its X or Y.");
        out.push_back({v[0], v[1], v[2]});
        if (seen[2]) threeD = true;
        return true;
    }

    // A gml:Point.
    bool Point(int dim, Coord* c) {
        if (!GeometryAttributes(&dim)) return false;
        // A local list makes both an empty point and one with several positions detectable before
        // *c is written.
        PosVec pts;
        if (!Positions(dim, pts)) return false;
        if (pts.empty()) return Fail(u"A gml:Point has no coordinates.");
        if (pts.size() != 1) return Fail(u"A gml:Point has more than one position.");
        *c = pts[0];
        return true;
    }

    // A LineString, LinearRing or LineStringSegment: its own positions.
    bool Line(int dim, const std::u16string& local, PosVec& out, size_t minimum) {
        if (!GeometryAttributes(&dim)) return false;
        // The minimum applies to the positions this element adds, not to any that out already
        // holds.
        size_t before = out.size();
        if (!Positions(dim, out)) return false;
        size_t n = out.size() - before;
        if (n == 0) return Fail(u"A ", local, u" has no coordinates.");
        if (n < minimum) return Fail(u"A ", local, u" has too few positions.");
        return true;
    }

    // A gml:Curve (LineStringSegment segments) or a curve member: positions of one path.
    bool CurveLike(int dim, const std::u16string& local, PosVec& out) {
        if (Is(local, u"LineString")) return Line(dim, local, out, 2);
        if (Is(local, u"Curve")) {
            if (!GeometryAttributes(&dim)) return false;
            bool any = false;
            bool ok = Children([&](const std::u16string& child) {
                if (!Is(child, u"segments")) return true;
                return Children([&](const std::u16string& segment) {
                    if (!Is(segment, u"LineStringSegment"))
                        return Fail(u"Curve segments of type ", segment, u" are not supported.");
                    // Each segment is read on its own so that its first position can be compared
                    // with the end of the path so far.
                    PosVec part;
                    if (!Line(dim, segment, part, 2)) return false;
                    // Segments join end to start: the shared position is kept once.
                    size_t skip = !out.empty() && SamePosition(out.back(), part.front()) ? 1 : 0;
                    // With out ending at (5,5), a part (5,5) (9,9) adds only (9,9). A part
                    // starting elsewhere is added whole, so a gap becomes a straight connection
                    // and not an error.
                    out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(skip),
                               part.end());
                    any = true;
                    return true;
                });
            });
            if (!ok) return false;
            if (!any) return Fail(u"A gml:Curve has no segments.");
            return true;
        }
        return Fail(u"", local, u" cannot stand as a curve here.");
    }

    // Paths of LineString, Curve, MultiLineString, MultiCurve and CompositeCurve.
    bool Paths(int dim, const std::u16string& local, std::vector<PosVec>& paths) {
        if (Is(local, u"LineString") || Is(local, u"Curve")) {
            // The path is added first and filled in place. A Curve with several segments becomes
            // one path, whereas each member of an aggregate gets a path of its own, also in a
            // CompositeCurve.
            paths.emplace_back();
            return CurveLike(dim, local, paths.back());
        }
        if (Is(local, u"MultiLineString") || Is(local, u"MultiCurve") ||
            Is(local, u"CompositeCurve")) {
            if (!GeometryAttributes(&dim)) return false;
            return Members({u"lineStringMember", u"curveMember", u"curveMembers"},
                           [&](const std::u16string& child) {
                               // Checked before the recursion so that the message speaks of a
                               // member and not of the whole geometry.
                               if (!IsCurveName(child))
                                   return Fail(u"", child, u" cannot stand as a curve member.");
                               return Paths(dim, child, paths);
                           });
        }
        return Fail(u"", local, u" is not a curve.");
    }
    static bool IsCurveName(const std::u16string& n) {
        return KwEqualsNoCase(n, u"LineString") || KwEqualsNoCase(n, u"Curve") ||
               KwEqualsNoCase(n, u"MultiLineString") || KwEqualsNoCase(n, u"MultiCurve") ||
               KwEqualsNoCase(n, u"CompositeCurve");
    }

    // A LinearRing or a GML 3 Ring, closed.
    bool Ring(int dim, const std::u16string& local, PosVec& out) {
        if (Is(local, u"LinearRing")) {
            // Three positions are enough at this point because the closing one may be missing and
            // is added below.
            if (!Line(dim, local, out, 3)) return false;
        } else if (Is(local, u"Ring")) {
            if (!GeometryAttributes(&dim)) return false;
            bool ok = Children([&](const std::u16string& member) {
                if (!Is(member, u"curveMember")) return true;
                return Children([&](const std::u16string& curve) {
                    PosVec part;
                    if (!CurveLike(dim, curve, part)) return false;
                    // Curves of a ring are chained as segments are: a start equal to the previous
                    // end is dropped.
                    size_t skip =
                        !out.empty() && !part.empty() && SamePosition(out.back(), part.front());
                    out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(skip),
                               part.end());
                    return true;
                });
            });
            if (!ok) return false;
            if (out.size() < 3) return Fail(u"A gml:Ring has too few positions.");
        } else {
            return Fail(u"", local, u" is not a ring.");
        }
        const Coord& first = out.front();
        const Coord& last = out.back();
        // Closure is judged by x and y only. push_back copes with a reference into its own vector,
        // but first and last may dangle afterwards and are not used again.
        if (!SamePosition(first, last)) out.push_back(first);
        // Counts the closing position: A B C was completed to A B C A and passes with four, while
        // A B A was already closed and fails with three.
        if (out.size() < 4) return Fail(u"A ", local, u" needs at least three distinct positions.");
        return true;
    }

    // Two parallel lists of equal length. A polygon with one hole followed by one without gives
    // owners -1, 0, -1.
    struct Rings {
        std::vector<PosVec> rings;
        std::vector<int> owners;  // -1 for exterior rings, else the index of their exterior
    };

    // The boundary of a Polygon or PolygonPatch.
    bool PolygonRings(int dim, const std::u16string& local, Rings& out) {
        if (!GeometryAttributes(&dim)) return false;
        int exterior = -1;
        // Interior rings may precede the exterior in the document. They wait here until the index
        // of their exterior is known.
        std::vector<PosVec> interiors;
        bool ok = Children([&](const std::u16string& boundary) {
            bool outer = Is(boundary, u"exterior") || Is(boundary, u"outerBoundaryIs");
            bool inner = Is(boundary, u"interior") || Is(boundary, u"innerBoundaryIs");
            if (!outer && !inner) return true;
            if (outer && exterior >= 0) return Fail(u"A ", local, u" has two exterior rings.");
            PosVec ring;
            bool any = false;
            bool fine = Children([&](const std::u16string& child) {
                // Exactly one ring is allowed per boundary element; any catches the second, and
                // the check after the loop catches none.
                if (any) return Fail(u"A ring boundary holds more than one ring.");
                any = true;
                return Ring(dim, child, ring);
            });
            if (!fine) return false;
            if (!any) return Fail(u"A ring boundary of a ", local, u" holds no ring.");
            if (outer) {
                // The index counts from the start of out, which may hold earlier polygons. With
                // two rings there already, this exterior gets index 2 and its holes follow at 3
                // and 4, each with owner 2.
                exterior = static_cast<int>(out.rings.size());
                out.rings.push_back(std::move(ring));
                out.owners.push_back(-1);
            } else {
                interiors.push_back(std::move(ring));
            }
            return true;
        });
        if (!ok) return false;
        if (exterior < 0) return Fail(u"A ", local, u" has no exterior ring.");
        for (auto& ring : interiors) {
            out.rings.push_back(std::move(ring));
            out.owners.push_back(exterior);
        }
        return true;
    }

    // Polygon, Surface, MultiPolygon, MultiSurface, CompositeSurface.
    bool Surfaces(int dim, const std::u16string& local, Rings& out) {
        if (Is(local, u"Polygon")) return PolygonRings(dim, local, out);
        if (Is(local, u"Surface")) {
            if (!GeometryAttributes(&dim)) return false;
            bool any = false;
            bool ok = Children([&](const std::u16string& child) {
                if (!Is(child, u"patches") && !Is(child, u"polygonPatches")) return true;
                return Children([&](const std::u16string& patch) {
                    if (!Is(patch, u"PolygonPatch"))
                        return Fail(u"Surface patches of type ", patch, u" are not supported.");
                    // Each patch brings an exterior ring of its own; edges shared by neighbouring
                    // patches are not dissolved.
                    any = true;
                    return PolygonRings(dim, patch, out);
                });
            });
            if (!ok) return false;
            if (!any) return Fail(u"A gml:Surface has no patches.");
            return true;
        }
        if (Is(local, u"MultiPolygon") || Is(local, u"MultiSurface") ||
            Is(local, u"CompositeSurface")) {
            if (!GeometryAttributes(&dim)) return false;
            return Members({u"polygonMember", u"surfaceMember", u"surfaceMembers"},
                           [&](const std::u16string& child) {
                               if (!IsSurfaceName(child))
                                   return Fail(u"", child, u" cannot stand as a surface member.");
                               // Members may be aggregates themselves. The recursion flattens them
                               // into one list of rings, while owners keep the holes with their
                               // exteriors.
                               return Surfaces(dim, child, out);
                           });
        }
        return Fail(u"", local, u" is not a surface.");
    }
    static bool IsSurfaceName(const std::u16string& n) {
        return KwEqualsNoCase(n, u"Polygon") || KwEqualsNoCase(n, u"Surface") ||
               KwEqualsNoCase(n, u"MultiPolygon") || KwEqualsNoCase(n, u"MultiSurface") ||
               KwEqualsNoCase(n, u"CompositeSurface");
    }

    // MultiPoint members.
    bool MultiPoint(int dim, PosVec& out) {
        if (!GeometryAttributes(&dim)) return false;
        // No members at all is accepted and gives a multipoint without points.
        return Members({u"pointMember", u"pointMembers"}, [&](const std::u16string& child) {
            if (!Is(child, u"Point")) return Fail(u"", child, u" cannot stand as a point member.");
            Coord c;
            if (!Point(dim, &c)) return false;
            out.push_back(c);
            return true;
        });
    }

    // Envelope (lowerCorner and upperCorner, or two pos, or coordinates) and Box.
    bool Corners(int dim, const std::u16string& local, Coord* lower, Coord* upper) {
        if (!GeometryAttributes(&dim)) return false;
        // Corners are sorted by how they were written, which shows below whether one notation was
        // used consistently.
        PosVec lowers, uppers, others;
        bool ok = Children([&](const std::u16string& child) {
            if (Is(child, u"lowerCorner")) return Pos(dim, lowers);
            if (Is(child, u"upperCorner")) return Pos(dim, uppers);
            if (Is(child, u"pos")) return Pos(dim, others);
            if (Is(child, u"coordinates")) return CoordinatesText(others);
            if (Is(child, u"coord")) return CoordElement(others);
            return true;
        });
        if (!ok) return false;
        // Named corners may come in either order, since each has its own list.
        if (lowers.size() == 1 && uppers.size() == 1 && others.empty()) {
            *lower = lowers[0];
            *upper = uppers[0];
            return true;
        }
        // Without names the order decides: the first position is the lower corner. The coordinates
        // text "0,0 10,10" ends up here with two entries.
        if (lowers.empty() && uppers.empty() && others.size() == 2) {
            *lower = others[0];
            *upper = others[1];
            return true;
        }
        if (lowers.empty() && uppers.empty() && others.empty())
            return Fail(u"A ", local, u" has no coordinates.");
        // Reached for a mixture, such as a lowerCorner with a pos, and for a missing or surplus
        // corner.
        return Fail(u"A ", local, u" needs exactly two corners.");
    }

  private:
    static std::u16string Count(size_t n) {
        std::u16string s;
        AppendUtf8ToUtf16(std::to_string(n), s);
        return s;
    }

    IXMLReader* r_;
    std::u16string* error_;
    // Scratch space for pos and posList, kept as a member so that its capacity is reused from
    // element to element.
    std::vector<double> numbers_;
};

struct KindNames {
    GmlKind kind;
    // Kinds with fewer than five names leave the remaining views empty, and Accepts skips those.
    std::u16string_view names[5];
};
constexpr KindNames kKinds[] = {
    {GmlKind::Point, {u"Point"}},
    {GmlKind::Multipoint, {u"MultiPoint"}},
    {GmlKind::Polyline,
     {u"LineString", u"MultiLineString", u"Curve", u"CompositeCurve", u"MultiCurve"}},
    {GmlKind::Polygon,
     {u"Polygon", u"MultiPolygon", u"Surface", u"CompositeSurface", u"MultiSurface"}},
    {GmlKind::Envelope, {u"Envelope", u"Box"}},
};

// Applies to the outermost element only; nested names are checked by the Reader methods that meet
// them.
bool Accepts(GmlKind kind, const std::u16string& local) {
    for (const KindNames& k : kKinds) {
        if (k.kind != kind) continue;
        for (std::u16string_view n : k.names)
            if (!n.empty() && KwEqualsNoCase(local, n)) return true;
    }
    return false;
}

void Swap(std::vector<Coord>& pts) {
    for (Coord& c : pts) std::swap(c.x, c.y);
}

template <class T>
ComPtr<IGeometry> AsGeometry(T* object) {
    // g holds a reference of its own, so the caller's typed pointer may go out of scope. It stays
    // null if the interface is not offered, which is tested once before the result is filled.
    ComPtr<IGeometry> g;
    object->QueryInterface(IidOf<IGeometry>(), g.PutVoid());
    return g;
}

}  // namespace

HRESULT ReadGmlGeometry(IXMLReader* reader, GmlKind kind, const GmlOptions& options,
                        GmlReadResult* result, std::u16string* error) {
    // The cursor has to stand on the geometry element itself when this is called.
    Reader r(reader, error);
    std::u16string local = r.Local();
    if (!r.InGml()) {
        *error = u"The geometry element " + local + u" is not in a GML namespace.";
        return E_INVALIDARG;
    }
    if (!Accepts(kind, local)) {
        *error = u"gml:" + local + u" is not a geometry of the kind this reader takes.";
        return E_INVALIDARG;
    }

    // Positions are read first; the srsName decides afterwards how they are oriented.
    std::vector<std::vector<Coord>> parts;
    std::vector<int> owners;
    Coord lower{}, upper{};
    bool ok = false;
    switch (kind) {
        case GmlKind::Point:
            // One default position is created for Point to fill in.
            parts.emplace_back(1);
            ok = r.Point(0, &parts[0][0]);
            break;
        case GmlKind::Multipoint:
            parts.emplace_back();
            ok = r.MultiPoint(0, parts[0]);
            break;
        case GmlKind::Polyline:
            ok = r.Paths(0, local, parts);
            break;
        case GmlKind::Polygon: {
            Reader::Rings rings;
            ok = r.Surfaces(0, local, rings);
            parts = std::move(rings.rings);
            owners = std::move(rings.owners);
            break;
        }
        case GmlKind::Envelope:
            ok = r.Corners(0, local, &lower, &upper);
            // The corners travel as a part of two positions, so the axis swap below covers them as
            // well.
            if (ok) parts.push_back({lower, upper});
            break;
    }
    // The message has already been put in *error by the Reader.
    if (!ok) return E_INVALIDARG;

    ComPtr<ISpatialReference> sr;
    SrsNameInfo srs;
    // The document's own srsName takes precedence over the system from the context. One that
    // cannot be resolved fails the read instead of falling back to that system.
    if (r.haveSrsName) {
        if (!ParseSrsNameText(r.srsName, &srs) || FAILED(SpatialReferenceOf(srs, sr.Put()))) {
            *error = AxisOrder::UnsupportedCrsText(r.srsName);
            return E_INVALIDARG;
        }
    } else if (options.defaultSr) {
        sr = options.defaultSr;
        options.defaultSr->get_FactoryCode(&srs.code);
    }
    // Form 0 tells the rule that no srsName was written. A swap turns a pair written 52 13 into x
    // 13 and y 52; z stays as it is.
    if (ReadSwap(options, srs.code, r.haveSrsName ? srs.form : 0))
        for (auto& p : parts) Swap(p);

    ComPtr<IGeometry> geometry;
    switch (kind) {
        case GmlKind::Point: {
            auto p =
                ComPtr<geometry_impl::PointGeometry>::Adopt(new geometry_impl::PointGeometry());
            p->Set(parts[0][0]);
            p->SetZAware(r.threeD);
            geometry = AsGeometry(p.Get());
            break;
        }
        case GmlKind::Multipoint: {
            auto m = ComPtr<geometry_impl::MultipointGeometry>::Adopt(
                new geometry_impl::MultipointGeometry());
            // The positions are moved out, so parts must not be read again after this switch.
            m->Points() = std::move(parts[0]);
            m->SetZAware(r.threeD);
            geometry = AsGeometry(m.Get());
            break;
        }
        case GmlKind::Polyline: {
            auto line = ComPtr<geometry_impl::PolylineGeometry>::Adopt(
                new geometry_impl::PolylineGeometry());
            line->SetZAware(r.threeD);
            // The z flag is set on the line and on each path, from one value for the whole
            // document.
            for (auto& pts : parts) {
                auto path =
                    ComPtr<geometry_impl::PathGeometry>::Adopt(new geometry_impl::PathGeometry());
                path->Points() = std::move(pts);
                path->SetZAware(r.threeD);
                line->AdoptPart(std::move(path));
            }
            geometry = AsGeometry(line.Get());
            break;
        }
        case GmlKind::Polygon: {
            auto polygon =
                ComPtr<geometry_impl::PolygonGeometry>::Adopt(new geometry_impl::PolygonGeometry());
            polygon->SetZAware(r.threeD);
            // Rings have to be added in the order they were read, because the owners are indexes
            // into that order.
            for (auto& pts : parts) {
                auto ring =
                    ComPtr<geometry_impl::RingGeometry>::Adopt(new geometry_impl::RingGeometry());
                ring->Points() = std::move(pts);
                ring->SetZAware(r.threeD);
                polygon->AdoptPart(std::move(ring));
            }
            // The document says which ring bounds which: no need to classify by nesting.
            polygon->SetOwners(std::move(owners));
            geometry = AsGeometry(polygon.Get());
            break;
        }
        case GmlKind::Envelope: {
            auto e = ComPtr<geometry_impl::EnvelopeGeometry>::Adopt(
                new geometry_impl::EnvelopeGeometry());
            const Coord& lo = parts[0][0];
            const Coord& hi = parts[0][1];
            e->PutCoords(lo.x, lo.y, hi.x, hi.y);
            if (r.threeD) {
                // The corners' z values are put in order here: 10 and 5 give a ZMin of 5 and a
                // ZMax of 10.
                e->put_ZMin(std::min(lo.z, hi.z));
                e->put_ZMax(std::max(lo.z, hi.z));
                e->SetZAware(true);
            }
            geometry = AsGeometry(e.Get());
            break;
        }
    }
    // No text is set in this case; Deserialize then supplies its general message.
    if (!geometry) return E_UNEXPECTED;
    // With neither an srsName nor a default system, the geometry is returned without one.
    if (sr) geometry->putref_SpatialReference(sr.Get());
    result->geometry = std::move(geometry);
    // Only an srsName found in the document has a format to report; a system taken from the
    // context gives 0.
    result->srsFormat = r.haveSrsName ? srs.format : 0;
    return S_OK;
}

}  // namespace gml_impl
