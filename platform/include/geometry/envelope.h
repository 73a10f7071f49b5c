// The envelope: an axis-parallel rectangle (with a Z range).
#pragma once

#include "geometry/point.h"

struct IEnvelope : IGeometry {
    KW_IID("1B077914-38C5-11D0-92D2-00805F7C28B0");
    virtual HRESULT get_Width(double* out) = 0;
    virtual HRESULT put_Width(double value) = 0;
    virtual HRESULT get_Height(double* out) = 0;
    virtual HRESULT put_Height(double value) = 0;
    virtual HRESULT get_Depth(double* out) = 0;
    virtual HRESULT put_Depth(double value) = 0;
    // Corners are handed out as new points in the envelope's spatial reference; putting a corner
    // copies its coordinates.
    virtual HRESULT get_LowerLeft(IPoint** out) = 0;
    virtual HRESULT put_LowerLeft(IPoint* p) = 0;
    virtual HRESULT get_LowerRight(IPoint** out) = 0;
    virtual HRESULT put_LowerRight(IPoint* p) = 0;
    virtual HRESULT get_UpperRight(IPoint** out) = 0;
    virtual HRESULT put_UpperRight(IPoint* p) = 0;
    virtual HRESULT get_UpperLeft(IPoint** out) = 0;
    virtual HRESULT put_UpperLeft(IPoint* p) = 0;
    virtual HRESULT get_XMin(double* out) = 0;
    virtual HRESULT put_XMin(double value) = 0;
    virtual HRESULT get_YMin(double* out) = 0;
    virtual HRESULT put_YMin(double value) = 0;
    virtual HRESULT get_XMax(double* out) = 0;
    virtual HRESULT put_XMax(double value) = 0;
    virtual HRESULT get_YMax(double* out) = 0;
    virtual HRESULT put_YMax(double value) = 0;
    virtual HRESULT get_ZMin(double* out) = 0;
    virtual HRESULT put_ZMin(double value) = 0;
    virtual HRESULT get_ZMax(double* out) = 0;
    virtual HRESULT put_ZMax(double value) = 0;
    virtual HRESULT QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) = 0;
    // Sets the rectangle; the corners are ordered so that min <= max.
    virtual HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) = 0;
    // Grows this envelope to hold other as well (an empty one on either side is ignored).
    virtual HRESULT Union(IEnvelope* other) = 0;
    // Shrinks this envelope to the common part (empty when they do not meet).
    virtual HRESULT Intersect(IEnvelope* other) = 0;
    // Grows by dx and dy on each side, or by those factors when asRatio is true.
    virtual HRESULT Expand(double dx, double dy, VARIANT_BOOL asRatio) = 0;
    virtual HRESULT Offset(double dx, double dy) = 0;
};
