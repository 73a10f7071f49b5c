// Exterior and interior rings by nesting depth.
#include <algorithm>

#include "geometry/part_geometry.h"

namespace geometry_impl {
namespace {

enum class Side { Inside, Outside, Boundary };

bool OnSegment(const Coord& p, const Coord& a, const Coord& b) {
    double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (cross != 0) return false;
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Even-odd test of p against the closed ring r (the closing segment is implied).
Side Locate(const Coord& p, const std::vector<Coord>& r) {
    bool inside = false;
    size_t n = r.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Coord& a = r[i];
        const Coord& b = r[j];
        if (OnSegment(p, a, b)) return Side::Boundary;
        if ((a.y > p.y) != (b.y > p.y)) {
            double x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
            if (p.x < x) inside = !inside;
        }
    }
    return inside ? Side::Inside : Side::Outside;
}

// Whether ring a lies inside ring b: decided by the first vertex of a that is not on b.
bool Contains(const std::vector<Coord>& b, const Box& bb, const std::vector<Coord>& a,
              const Box& ab) {
    if (b.size() < 3 || a.empty()) return false;
    if (ab.xmin < bb.xmin || ab.xmax > bb.xmax || ab.ymin < bb.ymin || ab.ymax > bb.ymax)
        return false;
    for (const Coord& p : a) {
        Side s = Locate(p, b);
        if (s != Side::Boundary) return s == Side::Inside;
    }
    return false;  // the same ring twice: neither holds the other
}

}  // namespace

std::vector<int> ClassifyRings(const std::vector<const std::vector<Coord>*>& rings) {
    size_t n = rings.size();
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i)
        for (const Coord& c : *rings[i]) boxes[i].Add(c, false);
    // containers[i]: the rings that hold ring i.
    std::vector<std::vector<int>> containers(n);
    for (size_t i = 0; i < n; ++i) {
        if (boxes[i].IsEmpty()) continue;
        for (size_t j = 0; j < n; ++j) {
            if (i == j || boxes[j].IsEmpty()) continue;
            if (Contains(*rings[j], boxes[j], *rings[i], boxes[i]))
                containers[i].push_back(static_cast<int>(j));
        }
    }
    std::vector<int> owners(n, -1);
    for (size_t i = 0; i < n; ++i) {
        size_t depth = containers[i].size();
        if (depth % 2 == 0) continue;
        // The innermost container is the one that is itself held by the most rings.
        int best = -1;
        size_t bestDepth = 0;
        for (int c : containers[i]) {
            if (best < 0 || containers[c].size() > bestDepth) {
                best = c;
                bestDepth = containers[c].size();
            }
        }
        owners[i] = best;
    }
    // A ring whose innermost container is itself interior (rings that cross) stays exterior.
    for (size_t i = 0; i < n; ++i)
        if (owners[i] >= 0 && owners[owners[i]] >= 0) owners[i] = -1;
    return owners;
}

}  // namespace geometry_impl
