// The point.
#pragma once

#include "geometry/geometry.h"

// Reads and writes a geometry's coordinates through calls that report failure by HRESULT, either x
// and y together or one ordinate at a time.
struct IPoint : IGeometry {
    KW_IID("1B077915-38C5-11D0-92D2-00805F7C28B0");
    virtual HRESULT QueryCoords(double* x, double* y) = 0;
    virtual HRESULT PutCoords(double x, double y) = 0;
    virtual HRESULT get_X(double* out) = 0;
    virtual HRESULT put_X(double value) = 0;
    virtual HRESULT get_Y(double* out) = 0;
    virtual HRESULT put_Y(double value) = 0;
    // Z and M go through their own accessors, since QueryCoords and PutCoords carry only x and y.
    virtual HRESULT get_Z(double* out) = 0;
    virtual HRESULT put_Z(double value) = 0;
    virtual HRESULT get_M(double* out) = 0;
    virtual HRESULT put_M(double value) = 0;
};
