// The TestGMLParser account: each geometry element two levels below the root read by its own
// parser and written out as text, kind by kind.
#include <array>
#include <charconv>
#include <memory>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/debug_output.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"
#include "xml/xml_streams.h"

namespace {

// "%d" and "%f" (six decimals), without depending on the process locale.
void AppendInt(long value, std::u16string& answer) {
    // The longest 64-bit value takes 19 digits and a sign, so 24 characters are enough and the
    // conversion cannot run out of room.
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    // The range append widens each char to a char16_t, which is exact because digits and the sign
    // are ASCII.
    answer.append(buffer.data(), end);
}

void AppendFixed(double value, std::u16string& answer) {
    // Room for the widest double in fixed notation (309 digits, sign, point, six decimals).
    std::array<char, 400> buffer{};
    // 11.5 becomes "11.500000". An infinity or a NaN comes out as a word, as printf would write
    // it.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 6);
    answer.append(buffer.data(), result.ptr);
}

// Gives 0 for a null geometry or one without a spatial reference, which dumpPoint then shows as
// "[0]".
long FactoryCodeOf(IGeometry* geometry) {
    ComPtr<ISpatialReference> sr;
    LONG code = 0;
    if (geometry && SUCCEEDED(geometry->get_SpatialReference(sr.Put())) && sr)
        sr->get_FactoryCode(&code);
    return code;
}

// Works on anything that offers IPointCollection, so multipoints, paths and rings share it; an
// object without that interface adds nothing. Points follow each other without a separator, since
// each begins with its own bracketed code.
void AppendPoints(IUnknown* geometry, std::u16string& answer) {
    ComPtr<IPointCollection> points;
    if (!geometry || FAILED(geometry->QueryInterface(IidOf<IPointCollection>(), points.PutVoid())))
        return;
    LONG count = 0;
    points->get_PointCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPoint> point;
        if (SUCCEEDED(points->get_Point(i, point.Put())) && point)
            GmlParser::dumpPoint(point.Get(), answer);
    }
}

// The label brings the opening parenthesis that is closed here, so a new label has to end with
// "(".
void AppendRing(std::u16string_view label, IUnknown* ring, std::u16string& answer) {
    answer += label;
    AppendPoints(ring, answer);
    answer += u")\n";
}

// The rings of a bag (an IEnumGeometry), in its order, at most count of them.
template <class Visit>
void WalkBag(IUnknown* bag, Visit&& visit) {
    ComPtr<IEnumGeometry> rings;
    if (!bag || FAILED(bag->QueryInterface(IidOf<IEnumGeometry>(), rings.PutVoid()))) return;
    LONG count = 0;
    rings->get_Count(&count);
    // Next carries on from the enumerator's current position, so the reset makes the walk start at
    // the first ring.
    rings->Reset();
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> ring;
        // Ends the walk early when the bag runs out before count, so visit never gets a null ring.
        if (rings->Next(ring.Put()) != S_OK || !ring) break;
        visit(ring);
    }
}

}  // namespace

void GmlParser::testParse(const std::u16string& document, std::u16string& answer) {
    ComPtr<IXMLTextStream> stream;
    ComPtr<IXMLReader> reader;
    if (FAILED(KwCreateInstance(CLSID_XmlTextStream, stream)) || !stream ||
        FAILED(KwCreateInstance(CLSID_XmlReader, reader)) || !reader)
        return;
    if (FAILED(stream->SetText(document.c_str())) || FAILED(reader->Load(stream.Get()))) {
        // A document that does not load is an empty answer, not an error for a later report.
        ComPtr<IErrorInfo> discarded;
        GetErrorInfo(0, discarded.Put());
        return;
    }
    walkChildren(reader.Get(), [&] {
        walkChildren(reader.Get(), [&] {
            // A fresh parser for each element keeps parameters, messages and the bad-coordinate
            // mark apart, so the errors written below belong to this element alone.
            auto parser = std::make_unique<GmlParser>();
            // Has to precede readGML: a new parser has output code 0 and no output reference to
            // project into.
            parser->setParameter(u"outputFactoryCode", u"4326");
            parser->setParameter(u"outputDimension", u"2");
            ComPtr<IUnknown> geometry;
            if (parser->readGML(reader.Get(), geometry)) {
                parser->dumpGeometry(geometry.Get(), answer);
                // The debug output gets the whole account so far, while the errors below go out
                // for this element alone.
                KwOutputDebugString(answer);
            }
            // Tested apart from the result, because a successful read can leave messages too, for
            // example when createPoint could not project a point.
            if (!parser->m_messages.empty()) {
                std::u16string errors = u"\nERRORS:";
                parser->messagesToText(errors);
                answer += errors;
                KwOutputDebugString(errors);
            }
            return false;
        });
        return false;
    });
}

// Asks the object for one interface after another, and the first it supports decides both label
// and writer. The order is therefore part of the behaviour: an interface placed earlier wins for
// an object that supports several. Null and unmatched objects fall through to the last line.
void GmlParser::dumpGeometry(IUnknown* geometry, std::u16string& answer) {
    if (geometry) {
        const ComPtr<IUnknown> any(geometry);
        if (auto point = any.As<IPoint>()) {
            answer += u"\nPoint:";
            dumpPoint(point.Get(), answer);
            return;
        }
        // The interface is only probed here; AppendPoints later asks the same object for its point
        // collection.
        if (any.As<IMultipoint>()) {
            answer += u"\nMultipoint:";
            dumpPointCollection(geometry, answer);
            return;
        }
        if (any.As<IPath>()) {
            answer += u"\nPath:";
            dumpPointCollection(geometry, answer);
            return;
        }
        if (any.As<IRing>()) {
            answer += u"\nRing:";
            dumpPointCollection(geometry, answer);
            return;
        }
        if (auto polyline = any.As<IPolyline>()) {
            answer += u"\nPolyline:";
            dumpPolyline(polyline.Get(), answer);
            return;
        }
        if (auto polygon = any.As<IPolygon>()) {
            answer += u"\nPolygon:";
            dumpPolygon(polygon.Get(), answer);
            return;
        }
        if (auto envelope = any.As<IEnvelope>()) {
            answer += u"\nEnvelope:";
            dumpEnvelope(envelope.Get(), answer);
            return;
        }
        // dumpGeometryArray calls back into this method for each element, so nested arrays are
        // written by recursion.
        if (auto array = any.As<IGeometryArray>()) {
            answer += u"\nGeometryArray:";
            dumpGeometryArray(array.Get(), answer);
            return;
        }
    }
    answer += u"\nEmpty Geometry";
}

void GmlParser::dumpPoint(IPoint* point, std::u16string& answer) {
    if (!point) return;
    double x = 0, y = 0, z = 0;
    point->get_X(&x);
    point->get_Y(&y);
    // Starts as false, so a point without IZAware is written with two coordinates.
    VARIANT_BOOL zAware = VARIANT_FALSE;
    ComPtr<IZAware> aware;
    if (SUCCEEDED(point->QueryInterface(IidOf<IZAware>(), aware.PutVoid())) && aware)
        aware->get_ZAware(&zAware);
    // A flat point at X 11.5 and Y 48.1 in code 4326 gives "[4326](11.500000,48.100000)"; a
    // Z-aware one has its Z as a third value.
    answer += u'[';
    AppendInt(FactoryCodeOf(point), answer);
    answer += u"](";
    AppendFixed(x, answer);
    answer += u',';
    AppendFixed(y, answer);
    if (zAware) {
        point->get_Z(&z);
        answer += u',';
        AppendFixed(z, answer);
    }
    answer += u')';
}

void GmlParser::dumpPointCollection(IUnknown* geometry, std::u16string& answer) {
    AppendPoints(geometry, answer);
}

// The outer parentheses are written even for a null polyline or one without parts, so the text
// stays balanced.
void GmlParser::dumpPolyline(IPolyline* polyline, std::u16string& answer) {
    answer += u"(\n";
    ComPtr<IGeometryCollection> parts;
    if (polyline &&
        SUCCEEDED(polyline->QueryInterface(IidOf<IGeometryCollection>(), parts.PutVoid()))) {
        LONG count = 0;
        parts->get_GeometryCount(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IGeometry> part;
            if (SUCCEEDED(parts->get_Geometry(i, part.Put())) && part)
                AppendRing(u"  path:(", part.Get(), answer);
        }
    }
    answer += u")";
}

void GmlParser::dumpPolygon(IPolygon* polygon, std::u16string& answer) {
    answer += u"(\n";
    ComPtr<IPolygonRings> rings;
    LONG exteriorCount = 0;
    if (polygon && SUCCEEDED(polygon->QueryInterface(IidOf<IPolygonRings>(), rings.PutVoid())))
        rings->get_ExteriorRingCount(&exteriorCount);
    // With exterior rings known, each is written with its own interiors right after it, which
    // shows which hole belongs to which shell.
    if (exteriorCount > 0) {
        ComPtr<IUnknown> exteriors;
        rings->get_ExteriorRingBag(exteriors.Put());
        WalkBag(exteriors.Get(), [&](const ComPtr<IGeometry>& exterior) {
            AppendRing(u"  exterior:(", exterior.Get(), answer);
            ComPtr<IRing> ring;
            ComPtr<IUnknown> interiors;
            // If the interiors cannot be had, the exterior already written stands alone and the
            // walk goes on.
            if (SUCCEEDED(exterior.As(ring)) &&
                SUCCEEDED(rings->get_InteriorRingBag(ring.Get(), interiors.Put())))
                WalkBag(interiors.Get(), [&](const ComPtr<IGeometry>& interior) {
                    AppendRing(u"  interior:(", interior.Get(), answer);
                });
        });
    } else {
        // With no exterior ring reported, rings cannot be told apart as shell or hole, so each
        // gets the neutral label, in stored order.
        ComPtr<IGeometryCollection> parts;
        if (polygon &&
            SUCCEEDED(polygon->QueryInterface(IidOf<IGeometryCollection>(), parts.PutVoid()))) {
            LONG count = 0;
            parts->get_GeometryCount(&count);
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IGeometry> part;
                if (SUCCEEDED(parts->get_Geometry(i, part.Put())) && part)
                    AppendRing(u"  ring:(", part.Get(), answer);
            }
        }
    }
    answer += u")";
}

// Written as two points, lower left before upper right, with nothing between them; a corner that
// cannot be had is left out.
void GmlParser::dumpEnvelope(IEnvelope* envelope, std::u16string& answer) {
    if (!envelope) return;
    ComPtr<IPoint> lowerLeft, upperRight;
    if (SUCCEEDED(envelope->get_LowerLeft(lowerLeft.Put()))) dumpPoint(lowerLeft.Get(), answer);
    if (SUCCEEDED(envelope->get_UpperRight(upperRight.Put()))) dumpPoint(upperRight.Get(), answer);
}

void GmlParser::dumpGeometryArray(IGeometryArray* array, std::u16string& answer) {
    if (!array) return;
    LONG count = 0;
    array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> item;
        // A failed fetch leaves item null, which dumpGeometry writes as "Empty Geometry", so the
        // account still has one entry per array position.
        array->get_Element(i, item.Put());
        dumpGeometry(item.Get(), answer);
    }
}
