// Writes a platform geometry as a GML 2, 3.1.1 or 3.2 element. The whole element is formatted
// into one reused UTF-8 buffer and handed to the XML writer's output stream at once, so writing
// a feature's geometry costs no allocation per position.
#pragma once

#include <string>
#include <string_view>

#include "core/change_stamp.h"
#include "geometry/geometry_core.h"
#include "gml/gml_options.h"
#include "gml/gml_reader.h"
#include "gml/gml_srs.h"
#include "xml/xml_writer.h"

namespace gml_impl {

class GmlWriter {
  public:
    // Writes nothing for an empty geometry (an empty property is valid GML), except that an
    // empty envelope is written as a null bounding box.
    HRESULT Write(IXMLWriter* writer, IGeometry* geometry, GmlKind kind, const GmlOptions& options,
                  std::u16string* error);

  private:
    HRESULT Prepare(IXMLWriter* writer, IGeometry* geometry, const GmlOptions& options,
                    std::u16string* error);
    // The output stream, the GML version and the prefix in scope for it.
    HRESULT PrepareScope(IXMLWriter* writer, const GmlOptions& options, std::u16string* error);
    void Open(std::string_view local, bool withId);
    void Close(std::string_view local);
    void Number(double v);
    void Position(const Coord& c, char separator);
    void Positions(const Coord* pts, size_t count);  // coordinates or posList element
    void Point(const Coord& c, bool withId);
    void Ring(std::string_view boundary, const std::vector<Coord>& pts);
    void Envelope(const geometry_impl::Box& box);
    void Points(const std::vector<Coord>& pts);
    void Polyline(geometry_impl::GeometryCore& g);
    void Polygon(geometry_impl::GeometryCore& g);

    std::string out_;
    std::string prefix_;      // "gml:" or the prefix in scope with its colon
    std::string rootExtras_;  // namespace declaration and srsName of the outermost element
    bool rootPending_ = false;
    bool gml3_ = true;
    bool gml32_ = false;
    bool singlePart_ = false;
    bool swap_ = false;
    bool threeD_ = false;
    SrsNamer namer_;
    ComPtr<ISequentialStream> stream_;
    // What PrepareScope found, kept for the writer (held, so that its address stays its own)
    // while its change stamp and the options it depends on stay the same.
    std::string namespaceDeclaration_;  // the GML declaration when no prefix is in scope
    bool scopeValid_ = false;
    ComPtr<IXMLWriter> scopeWriter_;
    ComPtr<IChangeStamp> scopeStamper_;
    ULONG scopeStamp_ = 0;
    bool scopeGml3_ = true, scopeGml32_ = false, scopeGml32Known_ = false;
};

}  // namespace gml_impl
