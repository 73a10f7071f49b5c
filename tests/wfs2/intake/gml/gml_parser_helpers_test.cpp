/*
 * Exercises the parser's helpers directly, without any XML: parameters are set first, then points
 * are created, gathered into paths and turned into polylines or appended to other arrays. The
 * output factory code matters to nearly all of it, because createPoint projects into that
 * reference and has to be told it before the first point. Problems do not stop the parser but
 * collect as texts in m_messages, which the tests read back. Coordinates and spatial references
 * are compared through two small functions that give recognisable values when there is nothing to
 * read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "com/factory.h"
#include "geometry/all.h"
#include "wfs2/intake/gml/gml_parser.h"

namespace {

// NaN compares unequal to everything, itself included, so coordinates that were never filled in
// fail a comparison, where a default of 0 could pass for a real position.
struct XY {
    double x = NAN, y = NAN;
};

XY Coords(IPoint* point) {
    XY xy;
    if (point) point->QueryCoords(&xy.x, &xy.y);
    return xy;
}

// Returns -1 when the geometry or its spatial reference is missing, a value none of the tests
// expects.
LONG CodeOf(IGeometry* geometry) {
    ComPtr<ISpatialReference> sr;
    LONG code = -1;
    if (geometry && SUCCEEDED(geometry->get_SpatialReference(sr.Put())) && sr)
        sr->get_FactoryCode(&code);
    return code;
}

// gtest builds a new fixture for each test, so parameters and messages do not carry over from one
// to the next.
class GmlParserTest : public ::testing::Test {
  protected:
    GmlParser parser;
};

// Parameter names match in any case, as OUTPUTDIMENSION shows.
TEST_F(GmlParserTest, OutputParametersAreApplied) {
    parser.setParameter(u"outputFactoryCode", u"4326");
    parser.setParameter(u"swap", u"false");
    parser.setParameter(u"OUTPUTDIMENSION", u"3");
    EXPECT_EQ(parser.m_outputFactoryCode, 4326);
    ASSERT_TRUE(parser.m_outputSR);
    LONG code = 0;
    parser.m_outputSR->get_FactoryCode(&code);
    EXPECT_EQ(code, 4326);
    EXPECT_EQ(parser.m_outputDimension, 3);
    // An empty value puts the dimension back from 3 to 2.
    parser.setParameter(u"outputDimension", u"");
    EXPECT_EQ(parser.m_outputDimension, 2);
    // Four calls leave four names, so the two spellings of the dimension parameter are both
    // counted.
    EXPECT_EQ(parser.m_paramNames.size(), 4u);
}

// Latitude-first codes have their first two numbers exchanged; each "swap" inverts that.
TEST_F(GmlParserTest, AxisOrderOfCreatedPoints) {
    struct Case {
        long code;
        int swaps;
        XY expected;
    };
    // The written pair is 52, 5. For 4326 it is exchanged to x 5, y 52; one "swap" leaves it as
    // written and a second brings the exchange back. For 3857 the same sequence starts from the
    // unexchanged order.
    const Case cases[] = {{4326, 0, {5, 52}}, {4326, 1, {52, 5}}, {4326, 2, {5, 52}},
                          {3857, 0, {52, 5}}, {3857, 1, {5, 52}}, {3857, 2, {52, 5}}};
    for (const Case& c : cases) {
        GmlParser p;
        // Output and input share one code, so no projection changes the numbers and axis order
        // alone decides the result.
        p.setParameter(u"outputFactoryCode", c.code == 4326 ? u"4326" : u"3857");
        for (int i = 0; i < c.swaps; ++i) p.setParameter(u"Swap", u"TRUE");
        // On two bools != is an exclusive or: 4326 with one swap gives true != true, hence no
        // exchange.
        EXPECT_EQ(p.swapAxis(c.code), (c.code == 4326) != (c.swaps % 2 == 1));
        ComPtr<IPoint> point;
        p.createPoint(c.code, 2, 52, 5, 7, point);
        ASSERT_TRUE(point);
        XY xy = Coords(point.Get());
        EXPECT_DOUBLE_EQ(xy.x, c.expected.x) << c.code << " swaps " << c.swaps;
        EXPECT_DOUBLE_EQ(xy.y, c.expected.y);
        EXPECT_TRUE(p.m_messages.empty());
    }
}

TEST_F(GmlParserTest, ZOnlyInThreeDimensions) {
    parser.setParameter(u"outputFactoryCode", u"3857");
    // The same z of 7 goes in both times; the dimension decides whether the point becomes aware of
    // it.
    for (long dimension : {2L, 3L}) {
        ComPtr<IPoint> point;
        parser.createPoint(3857, dimension, 1, 2, 7, point);
        ASSERT_TRUE(point);
        ComPtr<IZAware> zAware;
        ASSERT_TRUE(SUCCEEDED(point.As(zAware)));
        VARIANT_BOOL aware = VARIANT_FALSE;
        zAware->get_ZAware(&aware);
        EXPECT_EQ(aware != VARIANT_FALSE, dimension == 3);
        if (dimension == 3) {
            double z = 0;
            point->get_Z(&z);
            EXPECT_EQ(z, 7);
        }
    }
}

TEST_F(GmlParserTest, PointsAreProjectedIntoTheOutputReference) {
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IPoint> point;
    parser.createPoint(4326, 2, 0, 10, 0, point);  // latitude 0, longitude 10
    ASSERT_TRUE(point);
    XY xy = Coords(point.Get());
    // Longitude 10 becomes x = 10 * pi / 180 * 6378137, about 1113194.908 metres. Had the axes not
    // been exchanged before projecting, 10 would have been taken as the latitude and y would not
    // be 0.
    EXPECT_NEAR(xy.x, 1113194.9079327357, 1e-6);
    EXPECT_NEAR(xy.y, 0, 1e-6);
    EXPECT_EQ(CodeOf(point.Get()), 3857);
    EXPECT_TRUE(parser.m_messages.empty());
}

TEST_F(GmlParserTest, FailedProjectionKeepsThePointAndSaysSo) {
    parser.setParameter(u"outputFactoryCode", u"999999");
    ComPtr<IPoint> point;
    parser.createPoint(3857, 2, 1, 2, 0, point);
    ASSERT_TRUE(point);
    XY xy = Coords(point.Get());
    // The point keeps its own coordinates and its 3857 reference instead of being dropped or
    // labelled with the output code.
    EXPECT_EQ(xy.x, 1);
    EXPECT_EQ(xy.y, 2);
    EXPECT_EQ(CodeOf(point.Get()), 3857);
    ASSERT_EQ(parser.m_messages.size(), 1u);
    EXPECT_EQ(parser.m_messages[0],
              u"\ncreatePoint: can't project from '3857' to '999999' - ignore.");
    // Each message brings its own leading line break, so messagesToText can append them to
    // existing text without a separator.
    parser.m_messages.push_back(u"\nsecond");
    std::u16string text = u"head";
    parser.messagesToText(text);
    EXPECT_EQ(text, u"head\ncreatePoint: can't project from '3857' to '999999' - ignore.\nsecond");
}

TEST_F(GmlParserTest, PathsToPolylineAndAppendArray) {
    parser.setParameter(u"outputFactoryCode", u"4326");
    ComPtr<IPathArray> paths;
    ASSERT_EQ(KwCreateInstance(CLSID_PathArray, paths), S_OK);
    for (int i = 0; i < 3; ++i) {
        ComPtr<IPointCollection> path;
        ASSERT_EQ(KwCreateInstance(CLSID_PathGeometry, path), S_OK);
        for (int k = 0; k < 2; ++k) {
            ComPtr<IPoint> pt;
            // The points are given in 3857 and projected on creation, so the paths already hold
            // 4326 coordinates when the polyline is built from them.
            parser.createPoint(3857, 2, i, k, 0, pt);
            path->AddPoint(pt.Get(), nullptr, nullptr);
        }
        paths->Add(path.As<IPath>().Get());
    }
    ComPtr<IPolyline> polyline;
    parser.pathsToPolyline(paths.Get(), polyline);
    ASSERT_TRUE(polyline);
    LONG parts = 0;
    polyline.As<IGeometryCollection>()->get_GeometryCount(&parts);
    EXPECT_EQ(parts, 3);
    EXPECT_EQ(CodeOf(polyline.Get()), 4326);

    ComPtr<IPolyline> empty;
    // A null array still yields a polyline object, so callers need no null check for that case.
    parser.pathsToPolyline(nullptr, empty);
    ASSERT_TRUE(empty);

    ComPtr<IPathArray> target, none;
    KwCreateInstance(CLSID_PathArray, target);
    KwCreateInstance(CLSID_PathArray, none);
    // The result tells whether anything was appended, so an empty source gives false without being
    // an error.
    EXPECT_FALSE(parser.appendArray(none.Get(), target.Get()));
    EXPECT_TRUE(parser.appendArray(paths.Get(), target.Get()));
    LONG count = 0;
    target->get_Count(&count);
    EXPECT_EQ(count, 3);
    // Shared, not copied.
    ComPtr<IPath> a, b;
    paths->get_Element(1, a.Put());
    target->get_Element(1, b.Put());
    EXPECT_EQ(a.Get(), b.Get());

    // The overload for geometry arrays keeps the same rule: false from an empty source, true once
    // it holds an element.
    ComPtr<IGeometryArray> g1, g2;
    KwCreateInstance(CLSID_GeometryArray, g1);
    KwCreateInstance(CLSID_GeometryArray, g2);
    EXPECT_FALSE(parser.appendArray(g1.Get(), g2.Get()));
    g1->Add(polyline.As<IGeometry>().Get());
    EXPECT_TRUE(parser.appendArray(g1.Get(), g2.Get()));
    g2->get_Count(&count);
    EXPECT_EQ(count, 1);
}

}  // namespace
