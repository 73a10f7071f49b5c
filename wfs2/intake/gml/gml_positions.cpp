// Positions and coordinate lists of GML 3.2: pos, posList, coordinates, the envelope corners and
// the point properties, and the coordinate text they all go through.
#include <charconv>
#include <cmath>

#include "com/factory.h"
#include "core/bstring.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/number_text.h"
#include "xml/xml_lists.h"

namespace {

// One number of a coordinate text, whole: sign, digits, fraction, exponent, nothing else.
bool ReadCoordinate(std::u16string_view piece, char16_t decimal, double& value) {
    char buffer[64];
    // At most 63 characters fit. No terminator is stored, since from_chars works on the range from
    // first to last.
    if (piece.empty() || piece.size() >= sizeof buffer) return false;
    size_t length = 0;
    for (char16_t c : piece) {
        // from_chars knows only the point as decimal mark, so with decimal "," the piece "1,5" is
        // turned into "1.5" before it is read.
        if (c == decimal) c = u'.';
        // Must come before the narrowing cast: U+0131 cut down to one byte would be 0x31, the
        // digit 1.
        if (c > 0x7F) return false;
        buffer[length++] = static_cast<char>(c);
    }
    const char* first = buffer;
    const char* last = buffer + length;
    // from_chars takes no leading plus sign, so it is stepped over here.
    if (*first == '+') ++first;
    if (first == last || (*first != '-' && *first != '.' && (*first < '0' || *first > '9')))
        return false;  // keeps "inf" and "nan" out
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // end == last refuses trailing characters such as "12abc", the error code refuses overflow
    // such as "1e999", and isfinite catches "-inf", whose minus sign gets it past the
    // first-character test.
    return error == std::errc() && end == last && std::isfinite(value);
}

bool IsIn(char16_t c, std::u16string_view set) {
    return set.find(c) != std::u16string_view::npos;
}

}  // namespace

// code and dimension are in-out: an attribute that is absent leaves the value handed down from the
// enclosing element. The element readers take both by value, so what one element sets reaches its
// children but not its siblings. The dimension is stored unchecked; parseCoordinates tests it.
void GmlParser::readSrsAttributes(IXMLReader* reader, long& code, long& dimension) {
    ComPtr<IXMLAttributes> attributes;
    if (!reader || FAILED(reader->get_Attributes(attributes.Put())) || !attributes) return;
    BString value;
    if (FindGmlAttribute(attributes.Get(), u"srsName", value))
        code = srsNameToFactoryCode(value.View());
    if (FindGmlAttribute(attributes.Get(), u"srsDimension", value))
        dimension = intake::AsLong(value.View());
}

// Cuts the text into numbers and makes a point each time dimension numbers are together: "10 20 30
// 40" with dimension 2 gives (10, 20) and (30, 40). The points gather in a local multipoint that
// is handed over only at the end, so a false result always leaves the caller's pointer empty.
// Malformed text sets m_badCoordinates and adds a message; empty text does neither.
bool GmlParser::parseCoordinates(std::u16string_view text, long code, long dimension,
                                 ComPtr<IMultipoint>& multipoint,
                                 std::u16string_view valueSeparators,
                                 std::u16string_view tupleSeparators, char16_t decimal) {
    multipoint.Reset();
    ComPtr<IMultipoint> made;
    if (FAILED(KwCreateInstance(CLSID_MultipointGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());

    // White space and the comma always separate values (unless the comma is the decimal mark);
    // a coordinates element may name further separators.
    auto isSeparator = [&](char16_t c) {
        // The order of these tests matters: the decimal mark is ruled out before the comma and the
        // named separators, so with decimal "," the default cs of "," does not split "1,5". Value
        // and tuple separators count alike; only the number count groups values into positions.
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') return true;
        if (c == decimal) return false;
        return c == u',' || IsIn(c, valueSeparators) || IsIn(c, tupleSeparators);
    };
    double tuple[3] = {0, 0, 0};
    long filled = 0;
    long values = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        const std::u16string_view piece = text.substr(i, end - i);
        i = end;
        // Counted before the dimension is looked at, so that text with an unsupported dimension is
        // told apart from empty text after the loop.
        ++values;
        if (RequestDeadlinePassed()) return false;
        // Keeps filled inside the three slots of tuple; the message about the dimension follows
        // once, after the loop.
        if (dimension != 2 && dimension != 3) continue;
        double value = 0;
        if (!ReadCoordinate(piece, decimal, value)) {
            m_messages.push_back(u"\nGmlParser.parseCoordinates: '" + std::u16string(piece) +
                                 u"' is not a number - ignore coordinates.");
            m_badCoordinates = true;
            return false;
        }
        tuple[filled++] = value;
        if (filled == dimension) {
            ComPtr<IPoint> point;
            createPoint(code, dimension, tuple[0], tuple[1], dimension == 3 ? tuple[2] : 0.0,
                        point);
            appendPoint(made, point.Get());
            filled = 0;
        }
    }
    // Empty or separator-only text is no result, but it is not reported as bad coordinates.
    if (values == 0) return false;
    if (dimension != 2 && dimension != 3) {
        m_messages.push_back(u"\nGmlParser.parseCoordinates: srsDimension " + FormatInt(dimension) +
                             u" not supported - ignore coordinates.");
        m_badCoordinates = true;
        return false;
    }
    // A leftover spoils the whole list: "1 2 3" with dimension 2 has already made (1, 2), yet 3 is
    // left over and nothing is returned.
    if (filled != 0) {
        m_messages.push_back(u"\nGmlParser.parseCoordinates: " + FormatInt(values) +
                             u" numbers do not make whole positions of " + FormatInt(dimension) +
                             u" - ignore coordinates.");
        m_badCoordinates = true;
        return false;
    }
    if (dimension == 3) markZAware(made);
    multipoint = std::move(made);
    return true;
}

// Takes the first position of the text, so "1 2 3 4" with dimension 2 gives (1, 2). False can mean
// another element or unreadable text, which lets callers try one reader after another on the same
// element.
bool GmlParser::readGML321_pos(IXMLReader* reader, long code, long dimension,
                               ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"pos")) return false;
    ComPtr<IMultipoint> points;
    return ReadTextPoints(*this, reader, code, dimension, points) && FirstGmlPoint(points, point);
}

bool GmlParser::readGML321_lowerCorner(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"lowerCorner")) return false;
    ComPtr<IMultipoint> points;
    return ReadTextPoints(*this, reader, code, dimension, points) && FirstGmlPoint(points, point);
}

bool GmlParser::readGML321_upperCorner(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"upperCorner")) return false;
    ComPtr<IMultipoint> points;
    return ReadTextPoints(*this, reader, code, dimension, points) && FirstGmlPoint(points, point);
}

bool GmlParser::readGML321_posList(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IMultipoint>& multipoint) {
    multipoint.Reset();
    if (!isGml32(reader, u"posList")) return false;
    return ReadTextPoints(*this, reader, code, dimension, multipoint);
}

// Does the steps of ReadTextPoints itself because it has to pass on the separators the element
// names; cs, ts and decimal start with the defaults used when an attribute is absent.
bool GmlParser::readGML321_coordinates(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IMultipoint>& multipoint) {
    multipoint.Reset();
    if (!isGml32(reader, u"coordinates")) return false;
    readSrsAttributes(reader, code, dimension);
    std::u16string cs = u",", ts = u" ";
    char16_t decimal = u'.';
    ReadCoordinateSeparators(reader, cs, ts, decimal);
    BString text;
    if (FAILED(reader->get_Text(text.Put()))) return false;
    return parseCoordinates(text.View(), code, dimension, multipoint, cs, ts, decimal);
}

namespace {

template <class Parser>
bool FirstPointChild(Parser& parser, IXMLReader* reader, long code, long dimension,
                     ComPtr<IPoint>& point) {
    // Must run before the walk, while the reader still stands on the property element whose
    // attributes are wanted.
    parser.readSrsAttributes(reader, code, dimension);
    // The walk ends at the first child that reads as a Point; other children are passed over.
    // Callers reset point first, so it stays empty when no child is reached.
    walkChildren(reader, [&] { return parser.readGML321_Point(reader, code, dimension, point); });
    return static_cast<bool>(point);
}

}  // namespace

bool GmlParser::readGML321_pointProperty(IXMLReader* reader, long code, long dimension,
                                         ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"pointProperty")) return false;
    return FirstPointChild(*this, reader, code, dimension, point);
}

bool GmlParser::readGML321_pointRep(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"pointRep")) return false;
    return FirstPointChild(*this, reader, code, dimension, point);
}
