// Circles and arcs of the GML readers: the three-position construction and the densification.
#include "wfs2/intake/gml/gml_arcs.h"

#include <cmath>

#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"

namespace gmlarc {

namespace {

// The limit itself counts as small, so a tolerance of 0 still catches an exact zero.
bool Small(double value, double tolerance) {
    return std::fabs(value) <= tolerance;
}

}  // namespace

// Tells whether this order of the points would break CircleThroughThreePoints, which divides by
// the x differences and by the first slope. A vertical first chord followed by a horizontal second
// one is fine, since that case is solved without slopes. So (0,0), (2,0), (2,2) is a bad order,
// while the same points reversed are usable.
bool IsBadPointOrder(double x1, double y1, double x2, double y2, double x3, double y3,
                     double tolerance) {
    const double dxa = x2 - x1, dya = y2 - y1, dxb = x3 - x2, dyb = y3 - y2;
    if (Small(dxa, tolerance) && Small(dyb, tolerance)) return false;
    return Small(dya, tolerance) || Small(dyb, tolerance) || Small(dxa, tolerance) ||
           Small(dxb, tolerance);
}

// Returns the radius, or -1 when the chords are parallel, in which case cx and cy are left
// untouched. The order must have passed IsBadPointOrder first, or the slopes may divide by zero.
double CircleThroughThreePoints(double x1, double y1, double x2, double y2, double x3, double y3,
                                double tolerance, double& cx, double& cy) {
    const double dxa = x2 - x1, dya = y2 - y1, dxb = x3 - x2, dyb = y3 - y2;
    double x = 0.0, y = 0.0;
    // With perpendicular chords along the axes the centre is found from their midpoints: (0,0),
    // (0,2), (2,2) gives the centre (1,1).
    if (Small(dxa, tolerance) && Small(dyb, tolerance)) {
        x = (x2 + x3) / 2;
        y = (y1 + y2) / 2;
    } else {
        const double a = dya / dxa, b = dyb / dxb;
        if (std::fabs(a - b) <= tolerance) return -1.0;
        // The centre is where the perpendicular bisectors of the two chords meet. For (0,0),
        // (1,1), (2,0) the slopes are 1 and -1, so x = (0 - 1 - 3) / -4 = 1, y = 0.5 - 0.5 = 0 and
        // the radius is 1.
        x = (a * b * (y1 - y3) + b * (x1 + x2) - a * (x2 + x3)) / (2 * (b - a));
        y = (y1 + y2) / 2 - (x - (x1 + x2) / 2) / a;
    }
    cx = x;
    cy = y;
    return std::sqrt((x1 - x) * (x1 - x) + (y1 - y) * (y1 - y));
}

int ArcAngles(double start, double end, double (&angles)[kArcPoints]) {
    if (!std::isfinite(start) || !std::isfinite(end)) return 0;
    // This step is for the full turn and is tied to kArcPoints: 8 steps of 45 make 360, so the
    // last angle meets the first when there are 9 points. A change to one needs a change to the
    // other.
    double step = 45.0;
    if (start == end) {
        start = 0.0;
    } else {
        // One turn is added at most, so an end that still lies below the start gives no angles.
        if (start > end) end += 360.0;
        if (end < start) return 0;
        step = (end - start) / (kArcPoints - 1);
    }
    // Multiplying, not adding up, keeps the count fixed whatever the magnitude of the angles.
    for (int k = 0; k < kArcPoints; ++k) angles[k] = start + k * step;
    return kArcPoints;
}

}  // namespace gmlarc

bool GmlParser::isBadPointOrder(double x1, double y1, double x2, double y2, double x3,
                                double y3) const {
    return gmlarc::IsBadPointOrder(x1, y1, x2, y2, x3, y3, m_tolerance);
}

double GmlParser::circleThroughThreePoints(double x1, double y1, double x2, double y2, double x3,
                                           double y3, double& cx, double& cy) const {
    return gmlarc::CircleThroughThreePoints(x1, y1, x2, y2, x3, y3, m_tolerance, cx, cy);
}

namespace {

// Only x and y are set. The result tells densifyArc whether the point really reached the path.
bool AppendXY(ISpatialReference* sr, IPointCollection* path, double x, double y) {
    ComPtr<IPoint> point;
    if (FAILED(KwCreateInstance(CLSID_PointGeometry, point)) || !point) return false;
    point->putref_SpatialReference(sr);
    point->put_X(x);
    point->put_Y(y);
    return SUCCEEDED(path->AddPoint(point.Get(), nullptr, nullptr));
}

}  // namespace

// Returns the number of points appended, with 0 meaning that nothing was drawn. Points are added
// to whatever the path already holds, so callers pass a new path.
int GmlParser::densifyArc(IPointCollection* path, double radius, double startAngle, double endAngle,
                          double cx, double cy, bool clockwise) {
    if (!path || !std::isfinite(radius) || radius <= 0.0 || !std::isfinite(cx) ||
        !std::isfinite(cy))
        return 0;
    double angles[gmlarc::kArcPoints];
    // A clockwise arc is the counter-clockwise one from its end back to its start, reversed.
    const int count = clockwise ? gmlarc::ArcAngles(endAngle, startAngle, angles)
                                : gmlarc::ArcAngles(startAngle, endAngle, angles);
    const bool fullCircle = startAngle == endAngle;
    double first[2] = {0.0, 0.0};
    int added = 0;
    for (int i = 0; i < count; ++i) {
        // For a clockwise arc the angles are walked from the last to the first. Going clockwise
        // from 90 to 0, ArcAngles is asked for 0 to 90, and reading it backwards starts the path
        // at 90.
        const double a = angles[clockwise ? count - 1 - i : i] * m_pi / 180.0;
        double x = cx + radius * std::cos(a);
        double y = cy + radius * std::sin(a);
        if (i == 0) {
            first[0] = x;
            first[1] = y;
        } else if (fullCircle && i == count - 1) {
            // Closed exactly, not merely up to rounding.
            x = first[0];
            y = first[1];
        }
        if (AppendXY(m_outputSR.Get(), path, x, y)) ++added;
    }
    return added;
}

bool GmlParser::arcFromThreePoints(IPointCollection* points, IPointCollection* path, bool circle) {
    LONG count = 0;
    if (!points || !path || FAILED(points->get_PointCount(&count)) || count != 3) return false;
    double x[3] = {}, y[3] = {};
    for (LONG i = 0; i < 3; ++i) {
        ComPtr<IPoint> point;
        if (FAILED(points->get_Point(i, point.Put())) || !point) return false;
        point->get_X(&x[i]);
        point->get_Y(&y[i]);
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
    }
    // Two equal positions fix no circle, though the vertical-then-horizontal rule would find one.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (std::fabs(x[i] - x[j]) <= m_tolerance && std::fabs(y[i] - y[j]) <= m_tolerance)
            return false;
    }
    // The circle is the same whichever way the points are ordered, so the first order the formula
    // can handle will do. For (0,0), (2,0), (2,2) the first four orders are bad, and {2, 1, 0}
    // gives the centre (1,1).
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                          {1, 2, 0}, {2, 1, 0}, {2, 0, 1}};
    double radius = -1.0, cx = 0.0, cy = 0.0;
    bool usable = false;
    for (const auto& o : kOrders) {
        if (isBadPointOrder(x[o[0]], y[o[0]], x[o[1]], y[o[1]], x[o[2]], y[o[2]])) continue;
        usable = true;
        radius =
            circleThroughThreePoints(x[o[0]], y[o[0]], x[o[1]], y[o[1]], x[o[2]], y[o[2]], cx, cy);
        break;
    }
    // Covers points on one line, either because no order was usable or because the radius came
    // back as -1, as well as NaN and infinite radii.
    if (!usable || !(radius > 0.0) || !std::isfinite(radius)) return false;
    double start = 0.0, end = 0.0;
    bool clockwise = false;
    if (!circle) {
        // The angles come from the positions in their given order, not from the reordered ones,
        // because the arc must run from the first to the third. For a circle both angles stay 0,
        // which densifyArc reads as a full turn.
        start = std::atan2(y[0] - cy, x[0] - cx) * 180.0 / m_pi;
        end = std::atan2(y[2] - cy, x[2] - cx) * 180.0 / m_pi;
        // The arc passes through the middle position, so its turn decides the direction.
        const double cross = (x[1] - x[0]) * (y[2] - y[1]) - (y[1] - y[0]) * (x[2] - x[1]);
        // For (1,0), (0,1), (-1,0) the cross product is 2, so the arc runs counter-clockwise from
        // 0 to 180. With the points reversed it is -2, and the arc runs clockwise from 180 to 0
        // over the same middle point.
        clockwise = cross < 0.0;
    }
    return densifyArc(path, radius, start, end, cx, cy, clockwise) > 0;
}
