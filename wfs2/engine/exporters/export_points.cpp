/*
 * Copies point coordinates out of geometry objects into a vector that is reused from one geometry
 * to the next. Read must come before Clockwise, which judges the ring last read; its answer can
 * then choose the direction passed to ForEach.
 */
#include "wfs2/engine/exporters/export_points.h"

#include "com/factory.h"
#include "geometry/clsids.h"
#include "geometry/collections.h"

ExportPoints::ExportPoints() {
    KwCreateInstance(CLSID_PointGeometry, m_scratch);
}

bool ExportPoints::ReadPoint(IGeometry* geometry, bool z, ExportCoord& out) {
    ComPtr<IPoint> point = ComPtr<IUnknown>(geometry).As<IPoint>();
    if (!point) return false;
    out = {0.0, 0.0, 0.0};
    point->QueryCoords(&out.x, &out.y);
    if (z) point->get_Z(&out.z);
    return true;
}

bool ExportPoints::Read(IGeometry* geometry, bool z) {
    m_points.clear();
    ComPtr<IPointCollection> points = ComPtr<IUnknown>(geometry).As<IPointCollection>();
    LONG count = 0;
    if (!points || !m_scratch || FAILED(points->get_PointCount(&count))) return false;
    for (LONG i = 0; i < count; ++i) {
        // One scratch point receives each vertex in turn, so no point object is created per
        // vertex.
        if (FAILED(points->QueryPoint(i, m_scratch.Get()))) return false;
        ExportCoord c{0.0, 0.0, 0.0};
        m_scratch->QueryCoords(&c.x, &c.y);
        if (z) m_scratch->get_Z(&c.z);
        m_points.push_back(c);
    }
    return true;
}

bool ExportPoints::Clockwise() const {
    // The shoelace sum, relative to the first point to keep large coordinates precise.
    const size_t n = m_points.size();
    if (n < 3) return false;
    const double x0 = m_points[0].x, y0 = m_points[0].y;
    double twiceArea = 0.0;
    for (size_t i = 1; i + 1 < n; ++i)
        twiceArea += (m_points[i].x - x0) * (m_points[i + 1].y - y0) -
                     (m_points[i + 1].x - x0) * (m_points[i].y - y0);
    // For (0,0), (0,1), (1,1), (1,0) the two terms are -1 and -1; the sum -2 means clockwise. A
    // repeated closing point adds nothing, since its offsets are zero.
    return twiceArea < 0.0;
}
