// Construction helpers of the GML readers: points in the reading context, axis order, array and
// polyline assembly, and the message text.
#include "com/factory.h"
#include "gml/xml_utils_axis.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/number_text.h"

// Supplies the building steps of a read: points brought into the output spatial reference, arrays
// joined, paths gathered into one polyline. createPoint takes the source reference from
// SpatialReferenceOf and the coordinate order from swapAxis, then projects; a failed projection
// leaves a line in m_messages, which messagesToText joins. setParameter has to come first, since
// points and polylines take their reference from m_outputSR.
bool GmlParser::appendArray(IGeometryArray* source, IGeometryArray* target) const {
    LONG count = 0;
    if (!source || FAILED(source->get_Count(&count)) || count <= 0) return false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> item;
        if (SUCCEEDED(source->get_Element(i, item.Put())) && target) target->Add(item.Get());
    }
    // True says that the source had elements, even when target is null and nothing was collected.
    return true;
}

bool GmlParser::appendArray(IPathArray* source, IPathArray* target) const {
    LONG count = 0;
    if (!source || FAILED(source->get_Count(&count)) || count <= 0) return false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPath> item;
        if (SUCCEEDED(source->get_Element(i, item.Put())) && target) target->Add(item.Get());
    }
    return true;
}

void GmlParser::pathsToPolyline(IPathArray* paths, ComPtr<IPolyline>& polyline) {
    polyline.Reset();
    ComPtr<IGeometryCollection> parts;
    KwCreateInstance(CLSID_PolylineGeometry, parts);
    if (!parts) return;
    ComPtr<IGeometry> geometry;
    if (SUCCEEDED(parts.As(geometry))) geometry->putref_SpatialReference(m_outputSR.Get());
    LONG count = 0;
    if (paths && SUCCEEDED(paths->get_Count(&count))) {
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPath> path;
            if (SUCCEEDED(paths->get_Element(i, path.Put())) && path)
                parts->AddGeometry(path.Get(), nullptr, nullptr);
        }
    }
    // A null or empty paths still gives a polyline, one without parts.
    parts.As(polyline);
}

void GmlParser::messagesToText(std::u16string& text) const {
    for (const std::u16string& message : m_messages) text += message;
}

ISpatialReference* GmlParser::SpatialReferenceOf(long code) {
    // Handing back m_outputSR itself lets createPoint recognise the output reference by comparing
    // pointers.
    if (code == m_outputFactoryCode && m_outputSR) return m_outputSR.Get();
    if (code != m_cachedCode) {
        // The code is remembered before the creation is tried, so an unknown code costs one
        // attempt for a run of points and then answers null.
        m_cachedCode = code;
        m_cachedSR.Reset();
        if (m_srFactory &&
            FAILED(m_srFactory->CreateSpatialReference(static_cast<LONG>(code), m_cachedSR.Put())))
            DiscardErrorInfo();
    }
    return m_cachedSR.Get();
}

bool GmlParser::swapAxis(long code) const {
    bool swap = XmlUtils::GmlSwapAxis(static_cast<LONG>(code));
    // Each recorded pair "swap" = "true" flips the answer, so two of them cancel out.
    for (size_t i = 0; i < m_paramNames.size() && i < m_paramValues.size(); ++i) {
        if (intake::EqualsNoCase(m_paramNames[i], u"swap") &&
            intake::EqualsNoCase(m_paramValues[i], u"true"))
            swap = !swap;
    }
    return swap;
}

void GmlParser::createPoint(long code, long dimension, double x, double y, double z,
                            ComPtr<IPoint>& point) {
    point.Reset();
    ComPtr<IPoint> made;
    if (FAILED(KwCreateInstance(CLSID_PointGeometry, made)) || !made) return;
    ISpatialReference* source = SpatialReferenceOf(code);
    made->putref_SpatialReference(source);
    // With a swap, the values 48.1 and 11.5 become X 11.5 and Y 48.1.
    if (swapAxis(code)) {
        made->put_X(y);
        made->put_Y(x);
    } else {
        made->put_X(x);
        made->put_Y(y);
    }
    if (dimension == 3) {
        made->put_Z(z);
        ComPtr<IZAware> zAware;
        if (SUCCEEDED(made.As(zAware))) zAware->put_ZAware(VARIANT_TRUE);
    }
    // Already in the output reference: nothing to transform.
    const bool same = source && source == m_outputSR.Get();
    // A failed projection is noted, but the point is still handed out.
    if (!same && FAILED(made->Project(m_outputSR.Get()))) {
        m_messages.push_back(u"\ncreatePoint: can't project from '" + FormatInt(code) + u"' to '" +
                             FormatInt(m_outputFactoryCode) + u"' - ignore.");
        DiscardErrorInfo();
    }
    point = std::move(made);
}
