// Class ids of the platform geometry classes and the spatial-reference factory.
#pragma once

#include "com/types.h"

// Fixes the ids by which callers name a concrete geometry class, array class or factory, as
// compile-time constants that any number of source files can include without duplicate
// definitions. Several differ in one digit: 30707210 is the polyline, 30707211 the path, 30707212
// the envelope.
inline constexpr CLSID CLSID_PointGeometry = KwGuid("00A5CB41-52DA-11D0-A8F2-00608C85EDE5");
inline constexpr CLSID CLSID_MultipointGeometry = KwGuid("00A5CB40-52DA-11D0-A8F2-00608C85EDE5");
inline constexpr CLSID CLSID_PathGeometry = KwGuid("30707211-52D5-11D0-A8F2-00608C85EDE5");
inline constexpr CLSID CLSID_RingGeometry = KwGuid("B9BC6BCE-7891-11D0-82F4-0000F8034032");
inline constexpr CLSID CLSID_PolylineGeometry = KwGuid("30707210-52D5-11D0-A8F2-00608C85EDE5");
inline constexpr CLSID CLSID_PolygonGeometry = KwGuid("00A5CB42-52DA-11D0-A8F2-00608C85EDE5");
inline constexpr CLSID CLSID_EnvelopeGeometry = KwGuid("30707212-52D5-11D0-A8F2-00608C85EDE5");
// Not the id of IPathArray: this one names the class, the KW_IID names the interface.
inline constexpr CLSID CLSID_PathArray = KwGuid("24E7B125-8F3B-4BE1-A129-6DD417E544EE");
inline constexpr CLSID CLSID_PointArray = KwGuid("D111F9D0-6C3A-4F9C-A378-D227483BEC1F");
inline constexpr CLSID CLSID_GeometryArray = KwGuid("664ABF52-70E1-469F-AAD3-5A7C2505528E");
inline constexpr CLSID CLSID_SpatialReferenceFactory =
    KwGuid("7B5B7020-C4F6-11D1-BC92-0000F875BCCE");
