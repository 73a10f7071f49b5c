// GmlParser: reads GML geometry elements into platform geometry objects. One parser per geometry
// (or per TestGMLParser item); it keeps the parameters it was given and its diagnostic messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geometry/all.h"

class GmlParser {
  public:
    GmlParser() = default;
    GmlParser(const GmlParser&) = delete;
    GmlParser& operator=(const GmlParser&) = delete;

    // Records (name, value) and applies every recorded pair again, in order:
    // "outputFactoryCode" makes the output spatial reference, "outputDimension" 2 or 3.
    void setParameter(std::u16string_view name, std::u16string_view value);

    // A new point from raw coordinates of the context (code, dimension), axis order decided by
    // swapAxis, projected into the output spatial reference. Always sets point.
    void createPoint(long code, long dimension, double x, double y, double z,
                     ComPtr<IPoint>& point);
    // Whether the first two coordinates of code are exchanged.
    bool swapAxis(long code) const;
    // Appends the source's elements (shared, not copied) to target; true when there was one.
    bool appendArray(IGeometryArray* source, IGeometryArray* target) const;
    bool appendArray(IPathArray* source, IPathArray* target) const;
    // A polyline in the output spatial reference with every path as a part. Always sets out.
    void pathsToPolyline(IPathArray* paths, ComPtr<IPolyline>& polyline);
    // Appends the messages, in order, each starting with its own line feed.
    void messagesToText(std::u16string& text) const;

    std::vector<std::u16string> m_paramNames;
    std::vector<std::u16string> m_paramValues;
    long m_outputDimension = 2;
    long m_outputFactoryCode = 0;
    ComPtr<ISpatialReferenceFactory> m_srFactory;
    ComPtr<ISpatialReference> m_outputSR;
    std::vector<std::u16string> m_messages;
    double m_pi = 3.141592653589793;
    double m_tolerance = 1e-9;

  private:
    // The spatial reference of the last context code, so a coordinate list makes it once.
    ISpatialReference* SpatialReferenceOf(long code);
    static void DiscardErrorInfo();
    long m_cachedCode = -1;
    ComPtr<ISpatialReference> m_cachedSR;
};
