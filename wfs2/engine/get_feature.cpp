// GetFeature (and GetGmlObject): the request read, the writer chosen by output format, the
// feature loop, and the document handed to the host, as a file when it is big.
#include <cstring>
#include <functional>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "core/file.h"
#include "wfs2/engine/exporters/document_body.h"
#include "wfs2/engine/exporters/wfs2_exporter_gml212.h"
#include "wfs2/engine/exporters/wfs2_exporter_gml311.h"
#include "wfs2/engine/exporters/wfs2_exporter_gml321.h"
#include "wfs2/engine/exporters/wfs2_exporter_csv.h"
#include "wfs2/engine/exporters/wfs2_exporter_geojson.h"
#include "wfs2/engine/exporters/wfs2_exporter_kml.h"
#include "wfs2/engine/exporters/wfs2_exporter_shape.h"
#include "wfs2/engine/exporters/wfs2_exporter_vorn_geojson.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "xml/xml_streams.h"

namespace {

// An answer up to this size stays in memory; a bigger one is handed to the host as a file.
constexpr LONG kMemoryAnswerBytes = 4 << 20;

using WriterFactory = std::unique_ptr<WFS2ExporterBase> (*)();

// The flag is a template argument, not a function argument, so every instantiation has the plain
// signature that WriterFactory needs and its address can stand in a constexpr table.
template <class Writer, bool Zip>
std::unique_ptr<WFS2ExporterBase> Make() {
    return std::make_unique<Writer>(Zip);
}

// For a writer whose constructor takes no zip flag. The SHAPE+ZIP row uses it.
template <class Writer>
std::unique_ptr<WFS2ExporterBase> MakeWithoutFlag() {
    return std::make_unique<Writer>();
}

// One accepted outputFormat. The views point at string literals, so a row can be kept by reference
// for the whole request.
struct FormatRow {
    std::u16string_view keyword;
    WriterFactory make;  // null: the format has no writer yet
    // Sent as the answer's content type; it describes the finished output, so a zipped format
    // names the archive and not the format inside it.
    std::u16string_view contentType;
};

// Tested in this order, without case; the first match wins.
constexpr FormatRow kFormats[] = {
    {u"GML32", &Make<WFS2ExporterGML321, false>, u"application/xml"},
    {u"application/gml+xml;version=3.2", &Make<WFS2ExporterGML321, false>, u"application/xml"},
    {u"GML32+ZIP", &Make<WFS2ExporterGML321, true>, u"application/zip"},
    {u"GML3", &Make<WFS2ExporterGML311, false>, u"text/xml; subtype=gml/3.1.1"},
    {u"text/xml; subtype=gml/3.1.1", &Make<WFS2ExporterGML311, false>,
     u"text/xml; subtype=gml/3.1.1"},
    {u"GML3+ZIP", &Make<WFS2ExporterGML311, true>, u"application/zip"},
    {u"GML2", &Make<WFS2ExporterGML212, false>, u"application/xml"},
    {u"text/xml; subtype=gml/2.1.2", &Make<WFS2ExporterGML212, false>, u"application/xml"},
    {u"GML2+ZIP", &Make<WFS2ExporterGML212, true>, u"application/zip"},
    {u"GEOJSON", &Make<WFS2ExporterGEOJSON, false>, u"application/json"},
    {u"GEOJSON+ZIP", &Make<WFS2ExporterGEOJSON, true>, u"application/zip"},
    {u"VORNGEOJSON", &Make<WFS2ExporterVornGEOJSON, false>, u"application/json"},
    {u"VORNGEOJSON+ZIP", &Make<WFS2ExporterVornGEOJSON, true>, u"application/zip"},
    {u"KML", &Make<WFS2ExporterKML, false>, u"application/vnd.google-earth.kml+xml"},
    {u"application/vnd.google-earth.kml xml", &Make<WFS2ExporterKML, false>, u"application/vnd.google-earth.kml+xml"},
    {u"application/vnd.google-earth.kml+xml", &Make<WFS2ExporterKML, false>, u"application/vnd.google-earth.kml+xml"},
    {u"KMZ", &Make<WFS2ExporterKML, true>, u"application/vnd.google-earth.kmz"},
    {u"application/vnd.google-earth.kmz", &Make<WFS2ExporterKML, true>, u"application/vnd.google-earth.kmz"},
    {u"SHAPE+ZIP", &MakeWithoutFlag<WFS2ExporterSHAPE>, u"application/zip"},
    {u"CSV", &Make<WFS2ExporterCSV, false>, u"text/csv"},
    {u"CSV+ZIP", &Make<WFS2ExporterCSV, true>, u"application/zip"},
};

// Its keyword is never compared, because ChooseFormat reaches this row only after the table is
// exhausted.
constexpr FormatRow kDefaultFormat{u"", &Make<WFS2ExporterGML321, false>, u"application/xml"};

// The whole keyword must match, so "gml32" passes over GML3 and finds GML32 whatever their order.
// Text that matches no row, the empty text included, gives GML 3.2 and not an error. The result
// refers to a constant and never dangles.
const FormatRow& ChooseFormat(std::u16string_view outputFormat) {
    for (const FormatRow& row : kFormats)
        if (intake::EqualsNoCase(row.keyword, outputFormat)) return row;
    return kDefaultFormat;
}

}  // namespace

void WFS2Server::GetFeature(const std::u16string& requestText, ExceptionReport& report,
                            std::u16string& contentType, IXMLStringStream* stream) {
    // Emptied first, so that an early return or an answer kept in memory cannot leave the path of
    // a former request for the host to pick up.
    m_responseFile.clear();
    WFS2CommonRequest request;
    std::vector<std::unique_ptr<WFS2Query>> records;
    // Fills the request and its queries together; the report is the only sign of failure, so it is
    // tested before either is used.
    readCommonRequest(requestText, report, request, records);
    if (!report.Empty()) return;

    const FormatRow& format = ChooseFormat(request.m_outputFormat);
    if (!format.make) {
        report.Add(u"GetFeature", u"InvalidParameterValue", u"outputFormat",
                   u"OutputFormat '" + request.m_outputFormat + u"' not supported.", u"200");
        return;
    }
    std::unique_ptr<WFS2ExporterBase> writer = format.make();
    // The writer must know its folder before features reach it.
    writer->SetWorkFolder(m_outputFolder);
    contentType = std::u16string(format.contentType);

    // Without an output folder the answer is built in the response stream itself; with one it
    // goes into memory and, when it outgrows that, into a file the host streams.
    const std::u16string spillPath = m_outputFolder.empty()
                                         ? std::u16string()
                                         : NewTemporaryPath(m_outputFolder, u"_zrt_data", u".xml");
    // Two interfaces of one object: the writer writes through answer, and buffer tells afterwards
    // where the bytes went. Both stay null when there is no output folder.
    ComPtr<IStream> answer;
    ComPtr<IOutputBuffer> buffer;
    if (!m_outputFolder.empty() &&
        (FAILED(KwCreateInstance(CLSID_OutputBuffer, answer)) || !answer ||
         FAILED(answer.As(buffer)) ||
         FAILED(buffer->Attach(nullptr, kMemoryAnswerBytes, BString(spillPath).Get())))) {
        report.Add(u"GetFeature", u"OpearationProcessingFailed", u"Unknown",
                   u"The response buffer could not be made.", u"403");
        return;
    }
    // A borrowed pointer: answer or the caller keeps the stream alive, so answer must outlive
    // every use of target.
    IStream* target = answer ? answer.Get() : static_cast<IStream*>(stream);
    // The target is set before ExecuteQueries brings the first feature, and WriteResponse below
    // must get the same one.
    writer->StreamInto(target);

    long numberMatched = 0, numberReturned = 0;
    ExecuteQueries(request, records, report, *writer, numberMatched, numberReturned);
    writer->WriteResponse(target);
    // Destroyed before GetResult, so nothing that the writer's destructor does can come after the
    // result is taken.
    writer.reset();
    // Without a buffer the writer worked on the caller's stream, and nothing is left to hand over.
    if (!buffer) return;
    BString path;
    LONG inMemory = 0;
    if (FAILED(buffer->GetResult(path.Put(), &inMemory))) {
        File::Remove(spillPath);
        report.Add(u"GetFeature", u"OpearationProcessingFailed", u"Unknown",
                   u"The response could not be written.", u"403");
        return;
    }
    // A positive size means the answer stayed within the 4 << 20 = 4194304 bytes of memory. It is
    // then copied into the response stream, and m_responseFile stays empty.
    if (inMemory > 0) {
        SAFEARRAY* bytes = nullptr;
        if (SUCCEEDED(buffer->GetBytes(&bytes)) && bytes) {
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
                ULONG written = 0;
                // The array holds bytes in one dimension, so the element count of its first bound
                // is the length in bytes.
                stream->Write(data, bytes->rgsabound[0].cElements, &written);
                // The data must be released before SafeArrayDestroy, which refuses an array that
                // is still locked.
                SafeArrayUnaccessData(bytes);
            }
            SafeArrayDestroy(bytes);
        }
        File::Remove(spillPath);
        return;
    }
    // The file is left on disk on purpose: from here on the host needs it, and the path is the one
    // the buffer reports.
    m_responseFile = std::u16string(path.View());
}
