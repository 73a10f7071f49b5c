// GML 2.1.2 positions: coord with its X, Y and Z, coordinates texts, the envelope corners, and the
// two boxes (Box, and the Envelope that GML 3.1.1 writers put in the same namespace).
#include <charconv>
#include <cmath>

#include "com/factory.h"
#include "core/bstring.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// The readers below ask this first, directly or through readGML212_coordinate, and return false on
// any other element. That lets a caller offer one child to several readers in turn. The namespace
// counts as well as the name.
bool IsGml212(IXMLReader* reader, std::u16string_view localName) {
    return isElement(reader, kGml212Namespace, localName);
}

}  // namespace

// The shared number reader behind X, Y and Z. False covers three cases: the element is another
// one, its text cannot be fetched, or the text is not a number. Only the last adds a message and
// sets m_badCoordinates, so probing a child with the wrong reader stays silent. With localName X
// and text abc, value ends as 0.0 and the message quotes abc.
bool GmlParser::readGML212_coordinate(IXMLReader* reader, std::u16string_view localName,
                                      double& value) {
    value = 0.0;
    if (!IsGml212(reader, localName)) return false;
    BString text;
    if (FAILED(reader->get_Text(text.Put()))) return false;
    if (ReadGmlNumber(text.View(), value)) return true;
    // A wrong number would move the geometry; refuse it instead, as coordinate texts are.
    value = 0.0;
    m_messages.push_back(u"\nGmlParser.readGML212_" + std::u16string(localName) + u": '" +
                         std::u16string(text.View()) + u"' is not a number - ignore coordinates.");
    // A member flag outlives this call; the false returned next looks the same to the caller as a
    // plain name mismatch.
    m_badCoordinates = true;
    return false;
}

bool GmlParser::readGML212_X(IXMLReader* reader, double& x) {
    return readGML212_coordinate(reader, u"X", x);
}

bool GmlParser::readGML212_Y(IXMLReader* reader, double& y) {
    return readGML212_coordinate(reader, u"Y", y);
}

bool GmlParser::readGML212_Z(IXMLReader* reader, double& z) {
    return readGML212_coordinate(reader, u"Z", z);
}

bool GmlParser::readGML212_coord(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPoint>& point) {
    point.Reset();
    if (!IsGml212(reader, u"coord")) return false;
    readSrsAttributes(reader, code, dimension);
    double x = 0.0, y = 0.0, z = 0.0;
    // Zero is a valid coordinate, so the values cannot show whether X and Y were read; the flags
    // do. Z has no flag because a coord without it is accepted and keeps z at 0.0.
    bool hasX = false, hasY = false;
    walkChildren(reader, [&] {
        double value = 0.0;
        if (readGML212_X(reader, value)) {
            x = value;
            hasX = true;
        } else if (readGML212_Y(reader, value)) {
            y = value;
            hasY = true;
        } else if (readGML212_Z(reader, value)) {
            z = value;
        }
        // False keeps the walk going, as X, Y and Z are siblings and may come in any order. A
        // repeated element replaces the earlier value.
        return false;
    });
    if (!hasX || !hasY) return false;
    createPoint(code, dimension, x, y, z, point);
    return static_cast<bool>(point);
}

bool GmlParser::readGML212_coordinates(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IMultipoint>& multipoint) {
    multipoint.Reset();
    if (!IsGml212(reader, u"coordinates")) return false;
    readSrsAttributes(reader, code, dimension);
    // Defaults that stay in force unless the element's own attributes replace them, so they must
    // be set before ReadCoordinateSeparators. With them, 1,2 3,4 means the two points (1, 2) and
    // (3, 4).
    std::u16string cs = u",", ts = u" ";
    char16_t decimal = u'.';
    ReadCoordinateSeparators(reader, cs, ts, decimal);
    BString text;
    if (FAILED(reader->get_Text(text.Put()))) return false;
    if (!parseCoordinates(text.View(), code, dimension, multipoint, cs, ts, decimal)) return false;
    // An empty result counts as failure. Callers rely on this: readGML212_Point takes point 0
    // without checking the count.
    if (pointCount(multipoint) > 0) return true;
    multipoint.Reset();
    return false;
}

bool GmlParser::readGML212_lowerCorner(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPoint>& point) {
    point.Reset();
    if (!IsGml212(reader, u"lowerCorner")) return false;
    ComPtr<IMultipoint> points;
    return ReadTextPoints(*this, reader, code, dimension, points) && FirstGmlPoint(points, point);
}

bool GmlParser::readGML212_upperCorner(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPoint>& point) {
    point.Reset();
    if (!IsGml212(reader, u"upperCorner")) return false;
    ComPtr<IMultipoint> points;
    return ReadTextPoints(*this, reader, code, dimension, points) && FirstGmlPoint(points, point);
}

// Gathers every coord and coordinates child into one multipoint and returns its extent. The
// corners may therefore come in any order: 10,5 0,0 gives the same box as 0,0 10,5.
bool GmlParser::readGML212_Box(IXMLReader* reader, long code, long dimension,
                               ComPtr<IEnvelope>& envelope) {
    envelope.Reset();
    if (!IsGml212(reader, u"Box")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IMultipoint> corners;
    if (FAILED(KwCreateInstance(CLSID_MultipointGeometry, corners)) || !corners) return false;
    corners->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        ComPtr<IMultipoint> points;
        if (readGML212_coordinates(reader, code, dimension, points)) {
            appendPoints(corners, points);
            return false;
        }
        ComPtr<IPoint> point;
        if (readGML212_coord(reader, code, dimension, point)) appendPoint(corners, point.Get());
        return false;
    });
    if (pointCount(corners) < 2) return false;
    ComPtr<IEnvelope> made;
    if (FAILED(corners->get_Envelope(made.Put())) || !made) {
        m_messages.push_back(u"\nGmlParser.readGML212_Box: Can't create Envelope.");
        return false;
    }
    envelope = std::move(made);
    return true;
}

bool GmlParser::readGML212_Envelope(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IEnvelope>& envelope) {
    envelope.Reset();
    if (!IsGml212(reader, u"Envelope")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPoint> lower, upper;
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        // Both corners in the context dimension, so a 3D lower corner is not cut into pieces.
        if (readGML212_lowerCorner(reader, code, dimension, point))
            lower = std::move(point);
        else if (readGML212_upperCorner(reader, code, dimension, point))
            upper = std::move(point);
        return false;
    });
    m_messages.push_back(u"\nGmlParser.readGML212_Envelope: warning use Box instead of Envelope.");
    // Both corners are required, and the result is handed over only after both have been set, so a
    // caller never receives a half-filled envelope.
    if (!lower || !upper) return false;
    ComPtr<IEnvelope> made;
    if (FAILED(KwCreateInstance(CLSID_EnvelopeGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    if (FAILED(made->put_LowerLeft(lower.Get())) || FAILED(made->put_UpperRight(upper.Get())))
        return false;
    envelope = std::move(made);
    return true;
}
