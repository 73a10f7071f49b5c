// What the three GML writers share to read a geometry: positions of points and point lists in
// the writer's separators and axis order, the running envelope, and the polygons of a polygon
// geometry (each exterior ring with its interior rings).
#pragma once

#include <string>
#include <vector>

#include "com/types.h"
#include "geometry/geometry.h"
#include "geometry/point.h"

// Every point written, in x, y order (never swapped).
struct RunningEnvelope {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool hasEnvelope = false;
    void Clear() { *this = RunningEnvelope(); }
    void Extend(double x, double y) {
        if (!hasEnvelope) {
            minX = maxX = x;
            minY = maxY = y;
            hasEnvelope = true;
            return;
        }
        if (x < minX) minX = x;
        if (y < minY) minY = y;
        if (x > maxX) maxX = x;
        if (y > maxY) maxY = y;
    }
};

struct GmlPositionStyle {
    char coordinateSeparator = ' ';  // between the numbers of one position
    char tupleSeparator = ' ';       // between positions
    bool swap = false;               // y before x
    bool z = false;                  // a third number
    RunningEnvelope* envelope = nullptr;
};

// The interface I of an object, without the extra reference a temporary ComPtr would take.
template <class I>
ComPtr<I> QueryAs(IUnknown* object) {
    ComPtr<I> out;
    if (object) object->QueryInterface(IidOf<I>(), out.PutVoid());
    return out;
}

// One exterior ring of a polygon and the interior rings inside it.
struct GmlPolygonRings {
    ComPtr<IGeometry> exterior;
    std::vector<ComPtr<IGeometry>> interiors;
};

class GmlGeometryText {
  public:
    GmlGeometryText();

    // The position of a point geometry; false when it is not a point.
    bool AppendPoint(std::string& out, IGeometry* point, const GmlPositionStyle& style);
    // The positions of a multipoint, path or ring; false when it holds no point collection.
    bool AppendPositions(std::string& out, IGeometry* points, const GmlPositionStyle& style);
    // Number of points of a point collection (-1 when it is none).
    static long PointCount(IGeometry* points);
    // The point at index of a point collection, into out.
    bool AppendPointAt(std::string& out, IGeometry* points, long index,
                       const GmlPositionStyle& style);
    // The parts of a polyline (its paths); false when it has no parts interface.
    static bool Parts(IGeometry* geometry, std::vector<ComPtr<IGeometry>>& parts);
    // The polygons of a polygon geometry, reusing polygons' storage.
    static bool Polygons(IGeometry* polygon, std::vector<GmlPolygonRings>& polygons);
    // The geometry's Z flag.
    static bool HasZ(IGeometry* geometry);

  private:
    void AppendXY(std::string& out, double x, double y, double z, const GmlPositionStyle& style);
    ComPtr<IPoint> m_scratch;
};
