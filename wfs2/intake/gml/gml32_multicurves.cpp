// GML 3.2 curves made of segments, the curve members, and the multi-curve that turns all their
// paths into the parts of one polyline.
#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// A null array counts as 0, and so does one whose get_Count fails, because count starts at 0 and
// the result code is not looked at. The callers' test for a count of 0 or less therefore covers
// both cases.
LONG CountOf(const ComPtr<IPathArray>& paths) {
    LONG count = 0;
    if (paths) paths->get_Count(&count);
    return count;
}

}  // namespace

bool GmlParser::readGML321_Curve(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPathArray>& paths) {
    // The output is cleared before the element test and set again on the last step, so a false
    // return leaves the caller with a null array and not with leftovers from an earlier try.
    paths.Reset();
    if (!isGml32(reader, u"Curve")) return false;
    // code and dimension are by-value parameters, so any change made to them here reaches the
    // children of this element but not the caller.
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPathArray> made;
    if (FAILED(KwCreateInstance(CLSID_PathArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IPathArray> segments;
        // Segments are not joined: whatever paths readGML321_segments delivers are appended to
        // made, so one Curve can give several paths.
        if (readGML321_segments(reader, code, dimension, segments))
            appendArray(segments.Get(), made.Get());
        return false;
    });
    if (CountOf(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    paths = std::move(made);
    return true;
}

namespace {

// curveMember and curveMembers read alike: every curve child adds its paths.
template <class Parser>
bool ReadCurveMember(Parser& parser, IXMLReader* reader, std::u16string_view element, long code,
                     long dimension, ComPtr<IPathArray>& paths) {
    // The output stays null unless at least one path was read, which lets MultiCurve try
    // curveMember and then curveMembers on the same child with the same variable.
    paths.Reset();
    if (!isGml32(reader, element)) return false;
    parser.readSrsAttributes(reader, code, dimension);
    ComPtr<IPathArray> made;
    if (FAILED(KwCreateInstance(CLSID_PathArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        ComPtr<IPathArray> curve;
        // These three readers deliver arrays of paths, so their results are merged with
        // appendArray. The chain stops at the first reader that accepts the child, and the lambda
        // then returns before the LineString try.
        if (parser.readGML321_CompositeCurve(reader, code, dimension, curve) ||
            parser.readGML321_OrientableCurve(reader, code, dimension, curve) ||
            parser.readGML321_Curve(reader, code, dimension, curve)) {
            parser.appendArray(curve.Get(), made.Get());
            return false;
        }
        ComPtr<IPath> path;
        // A LineString is a single path, not an array, so it is added directly.
        if (parser.readGML321_LineString(reader, code, dimension, path)) made->Add(path.Get());
        return false;
    });
    if (CountOf(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    paths = std::move(made);
    return true;
}

}  // namespace

bool GmlParser::readGML321_curveMember(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPathArray>& paths) {
    return ReadCurveMember(*this, reader, u"curveMember", code, dimension, paths);
}

bool GmlParser::readGML321_curveMembers(IXMLReader* reader, long code, long dimension,
                                        ComPtr<IPathArray>& paths) {
    return ReadCurveMember(*this, reader, u"curveMembers", code, dimension, paths);
}

bool GmlParser::readGML321_MultiCurve(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IPolyline>& polyline) {
    polyline.Reset();
    if (!isGml32(reader, u"MultiCurve")) return false;
    readSrsAttributes(reader, code, dimension);
    // The new polyline is built through its collection interface, since that is the one that takes
    // parts. The polyline interface for the caller is queried once the parts are in.
    ComPtr<IGeometryCollection> parts;
    if (FAILED(KwCreateInstance(CLSID_PolylineGeometry, parts)) || !parts) return false;
    ComPtr<IGeometry> asGeometry;
    if (SUCCEEDED(parts.As(asGeometry))) asGeometry->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IPathArray> member;
        // A child is either kind of member, and both fill the same array, so the loop below need
        // not know which it was. For example, a curveMember with 2 paths followed by a
        // curveMembers with 3 gives a polyline of 5 parts.
        if (readGML321_curveMember(reader, code, dimension, member) ||
            readGML321_curveMembers(reader, code, dimension, member)) {
            // Every path is a part of its own, even where one ends where the next begins.
            const LONG count = CountOf(member);
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IPath> path;
                // An element that can't be fetched is skipped, and the remaining paths still
                // become parts.
                if (SUCCEEDED(member->get_Element(i, path.Put())) && path)
                    parts->AddGeometry(path.Get(), nullptr, nullptr);
            }
        }
        return false;
    });
    LONG partCount = 0;
    parts->get_GeometryCount(&partCount);
    // A count that fails leaves partCount at 0, so it is refused in the same way as a MultiCurve
    // without a usable path.
    if (partCount <= 0) return false;
    ComPtr<IPolyline> made;
    if (FAILED(parts.As(made)) || !made) return false;
    if (dimension == 3) markZAware(made);
    polyline = std::move(made);
    return true;
}
