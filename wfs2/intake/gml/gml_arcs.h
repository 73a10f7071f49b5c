// Circle geometry behind the circular curve segments: the circle through three positions and the
// angles at which a circle or an arc is densified. Pure arithmetic, so it can be checked alone.
#pragma once

namespace gmlarc {

// Every circle and arc becomes this many points, whatever its angles.
inline constexpr int kArcPoints = 9;

// True when the order (p1, p2, p3) makes the centre construction divide by a near-zero value.
bool IsBadPointOrder(double x1, double y1, double x2, double y2, double x3, double y3,
                     double tolerance);

// The radius of the circle through the three positions, taken in an order IsBadPointOrder
// accepts, with its centre; -1 (centre untouched) when they are collinear.
double CircleThroughThreePoints(double x1, double y1, double x2, double y2, double x3, double y3,
                                double tolerance, double& cx, double& cy);

// The angles, in degrees and counter-clockwise, of the points of an arc from start to end; equal
// angles give the full circle from 0. Returns how many were written: kArcPoints, or 0 when the
// angles are not finite or end stays below start after one turn is added.
int ArcAngles(double start, double end, double (&angles)[kArcPoints]);

}  // namespace gmlarc
