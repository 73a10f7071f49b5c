// Exterior and interior rings by nesting depth.
#include <algorithm>
#include <cmath>

#include "core/request_deadline.h"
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

// Rings by the cells of a grid over all of them that their boxes cover, so a ring meets only the
// rings near it: a polygon with thousands of holes costs time in proportion to its rings, not to
// their square. Rings that cover many cells (the exterior around the holes) stay in one list that
// every ring meets.
class RingGrid {
  public:
    RingGrid(const std::vector<Box>& boxes) {
        size_t n = boxes.size();
        Box all;
        for (const Box& b : boxes) {
            if (b.IsEmpty()) continue;
            all.Add(Coord{b.xmin, b.ymin, 0}, false);
            all.Add(Coord{b.xmax, b.ymax, 0}, false);
        }
        bool finite = !all.IsEmpty() && std::isfinite(all.xmin) && std::isfinite(all.xmax) &&
                      std::isfinite(all.ymin) && std::isfinite(all.ymax);
        size_t side = 1;
        while (finite && side * side < n && side < kMaxSide) ++side;
        side_ = side;
        x0_ = finite ? all.xmin : 0;
        y0_ = finite ? all.ymin : 0;
        double w = finite ? all.xmax - all.xmin : 0, h = finite ? all.ymax - all.ymin : 0;
        cellW_ = w > 0 ? w / double(side) : 1;
        cellH_ = h > 0 ? h / double(side) : 1;
        cells_.resize(side_ * side_);
        rows_.resize(side_);
        columns_.resize(side_);
        for (size_t i = 0; i < n; ++i) {
            const Box& b = boxes[i];
            if (b.IsEmpty()) continue;
            size_t cx0 = Column(b.xmin), cx1 = Column(b.xmax);
            size_t cy0 = Row(b.ymin), cy1 = Row(b.ymax);
            const size_t columns = cx1 - cx0 + 1, rows = cy1 - cy0 + 1;
            if (columns * rows <= kMaxCellsPerRing) {
                for (size_t y = cy0; y <= cy1; ++y)
                    for (size_t x = cx0; x <= cx1; ++x)
                        cells_[y * side_ + x].push_back(static_cast<int>(i));
            } else if (rows <= kMaxCellsPerRing) {
                for (size_t y = cy0; y <= cy1; ++y) rows_[y].push_back(static_cast<int>(i));
            } else if (columns <= kMaxCellsPerRing) {
                for (size_t x = cx0; x <= cx1; ++x) columns_[x].push_back(static_cast<int>(i));
            } else {
                wide_.push_back(static_cast<int>(i));
            }
        }
    }

    // Calls visit with every ring whose box may hold b: each such box holds b's centre, so it
    // covers that centre's cell, row and column, and sits in whichever of them it was filed.
    template <class Visit>
    void ForCandidates(const Box& b, Visit&& visit) const {
        double cx = b.xmin + (b.xmax - b.xmin) / 2, cy = b.ymin + (b.ymax - b.ymin) / 2;
        // The centre of a box can round outside it; its corner cannot.
        if (!(cx >= b.xmin && cx <= b.xmax)) cx = b.xmin;
        if (!(cy >= b.ymin && cy <= b.ymax)) cy = b.ymin;
        const size_t row = Row(cy), column = Column(cx);
        for (int j : cells_[row * side_ + column]) visit(j);
        for (int j : rows_[row]) visit(j);
        for (int j : columns_[column]) visit(j);
        for (int j : wide_) visit(j);
    }

  private:
    static constexpr size_t kMaxSide = 512;
    static constexpr size_t kMaxCellsPerRing = 16;

    static size_t Cell(double offset, double size, size_t side) {
        double t = offset / size;
        if (!(t >= 0)) return 0;
        if (t >= double(side)) return side - 1;
        return static_cast<size_t>(t);
    }
    size_t Column(double x) const { return Cell(x - x0_, cellW_, side_); }
    size_t Row(double y) const { return Cell(y - y0_, cellH_, side_); }

    size_t side_ = 1;
    double x0_ = 0, y0_ = 0, cellW_ = 1, cellH_ = 1;
    std::vector<std::vector<int>> cells_;
    // Rings long in one direction and short in the other (strips, corridors) are filed by the
    // rows or columns they cross; only rings large both ways stay in the list every ring meets.
    std::vector<std::vector<int>> rows_, columns_;
    std::vector<int> wide_;
};

}  // namespace

std::vector<int> ClassifyRings(const std::vector<const std::vector<Coord>*>& rings) {
    size_t n = rings.size();
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i)
        for (const Coord& c : *rings[i]) boxes[i].Add(c, false);
    RingGrid grid(boxes);
    // containers[i]: the rings that hold ring i, in ring order.
    std::vector<std::vector<int>> containers(n);
    // A request past its time limit fails as a whole, so the rings left unclassified do not
    // matter; rings that nest deeply or cross widely can still cost the square of their count.
    for (size_t i = 0; i < n && !RequestDeadlinePassed(); ++i) {
        if (boxes[i].IsEmpty()) continue;
        grid.ForCandidates(boxes[i], [&](int j) {
            if (size_t(j) != i && !RequestDeadlinePassed() &&
                Contains(*rings[j], boxes[j], *rings[i], boxes[i]))
                containers[i].push_back(j);
        });
        std::sort(containers[i].begin(), containers[i].end());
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
