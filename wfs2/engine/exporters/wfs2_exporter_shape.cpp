/*
 * Has the shapefile driver write each feature type to disk in a temporary folder, then zips the
 * result into the response. BeginDocument opens the workspace, BeginFeatureType creates a feature
 * class with one buffer and one insert cursor, WriteProperty fills the buffer and EndFeature
 * inserts it; WriteResponse packs the files once these objects are released. When one of them
 * cannot be created, the error is reported and its pointer stays null, and later steps test that
 * pointer and return. The public methods take g_shapeExportLock, while the private helpers count
 * on their caller holding it.
 */
#include "wfs2/engine/exporters/wfs2_exporter_shape.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "com/bstr.h"
#include "core/variant.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/sync.h"
#include "gdb/gdb_types.h"
#include "gdb/table.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

constexpr size_t kCopyPiece = 64 * 1024;

// The platform's shapefile driver is not known to be safe for concurrent use, so every
// operation of every shapefile export runs alone.
KwCriticalSection g_shapeExportLock;

// The field of a source collection that a property belongs to, by the geodatabase name the
// feature loop's field carries; next is where the search starts (properties come in order).
LONG SourceIndex(IFields* fields, IField* field, size_t& next) {
    // Returns -1 when there is no field list, no field or no column of that name; WriteProperty
    // then skips the value.
    if (!fields || !field) return -1;
    BString name;
    if (FAILED(field->get_Name(name.Put()))) return -1;
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG step = 0; step < count; ++step) {
        // The search wraps around: with 5 columns and next at 3 it tries 3, 4, 0, 1, 2. The
        // remainder also brings a next of 5, left by a match on the last column, back to 0.
        const LONG i = static_cast<LONG>((next + static_cast<size_t>(step)) % count);
        ComPtr<IField> candidate;
        BString candidateName;
        if (FAILED(fields->get_Field(i, candidate.Put())) || !candidate ||
            FAILED(candidate->get_Name(candidateName.Put())))
            continue;
        if (candidateName.View() == name.View()) {
            next = static_cast<size_t>(i) + 1;
            return i;
        }
    }
    return -1;
}

}  // namespace

WFS2ExporterSHAPE::WFS2ExporterSHAPE() : WFS2ExporterBase(u"WFS2ExporterSHAPE", true) {
    KwAutoLock lock(g_shapeExportLock);
}

WFS2ExporterSHAPE::~WFS2ExporterSHAPE() {
    KwAutoLock lock(g_shapeExportLock);
    // The driver's objects go before the folder, since they may still hold its files open.
    ReleaseFeatureClass();
    m_workspace.Reset();
    // An export that never reached WriteResponse leaves nothing behind either.
    RemoveTempFolder();
}

void WFS2ExporterSHAPE::RemoveTempFolder() {
    if (m_tempFolder.empty()) return;
    // File system errors land in ec and are not thrown, which matters because the destructor calls
    // this. Clearing the path makes a second call do nothing, as when the destructor follows
    // WriteResponse.
    std::error_code ec;
    std::filesystem::remove_all(Utf16ToUtf8(m_tempFolder), ec);
    m_tempFolder.clear();
}

void WFS2ExporterSHAPE::BeginDocument(IPropertySet* config, std::u16string_view version,
                                      std::u16string_view serviceUrl,
                                      std::u16string_view namespacePrefix,
                                      std::u16string_view namespaceURI, bool bareFeatures,
                                      std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                      ExceptionReport* report) {
    KwAutoLock lock(g_shapeExportLock);
    WFS2ExporterBase::BeginDocument(config, version, serviceUrl, namespacePrefix, namespaceURI,
                                    bareFeatures, timeStamp, srsCode, swapAxis, report);
    const std::u16string folder = MakeTempFolderPath();
    std::error_code made;
    // create_directory returns false without an error when the folder already exists, so both
    // results are tested and a folder that is already there is never used.
    if (!std::filesystem::create_directory(Utf16ToUtf8(folder), made) || made) {
        ReportError(u"Can't create temp folder.");
        return;
    }
    // Set only once the folder has been created, so RemoveTempFolder cannot delete one that this
    // export did not make.
    m_tempFolder = folder;
    ComPtr<IShapefileWorkspaceFactory> factory;
    ComPtr<IName> name;
    // The workspace name is also the folder that WriteResponse zips, so the two must stay the
    // same.
    if (FAILED(KwCreateInstance(CLSID_ShapefileWorkspaceFactory, factory)) || !factory ||
        FAILED(factory->Create(BString(m_tempFolder).Get(), BString(u"wfsExport").Get(), nullptr, 0,
                               name.Put())) ||
        !name) {
        ReportError(u"Can't create temp file.");
        return;
    }
    ComPtr<IUnknown> opened;
    if (FAILED(name->Open(opened.Put())) || !opened) {
        ReportError(u"Method WorkspaceName::Open() failed.");
        return;
    }
    m_workspace = opened.As<IFeatureWorkspaceWrite>();
    if (!m_workspace) ReportError(u"Method WorkspaceName::Open() failed.");
}

void WFS2ExporterSHAPE::BeginFeatureType(std::u16string_view typeName,
                                         std::u16string_view geometryPropertyName, long srsCode,
                                         bool swapAxis, const LayerCatalog* layerCatalog) {
    KwAutoLock lock(g_shapeExportLock);
    WFS2ExporterBase::BeginFeatureType(typeName, geometryPropertyName, srsCode, swapAxis,
                                       layerCatalog);
    ReleaseFeatureClass();
    if (!m_workspace) return;
    ComPtr<IFeatureClass> source;
    if (m_layerCatalog)
        m_layerCatalog->GetFeatureClass(m_layerCatalog->GetTableName(m_typeName), source);
    // Emptied first, so that a type whose source class cannot be opened fails the test below and
    // does not take over the columns of the type before.
    m_sourceFields.Reset();
    m_nextField = 0;
    // The cache is keyed by bare field pointers, which mean nothing for another type: a new field
    // could even have the address of an old one.
    m_fieldIndexes.clear();
    // The shapefile's columns are the type's fields less those the service hides.
    ComPtr<IFieldsEdit> columns;
    if (source && SUCCEEDED(KwCreateInstance(CLSID_FieldDescriptorList, columns)) && columns) {
        ForEachTypeField([&](IField* field, LONG) { columns->AddField(field); });
        columns.As(m_sourceFields);
    }
    if (!m_sourceFields ||
        FAILED(m_workspace->CreateFeatureClass(BString(m_typeName).Get(), m_sourceFields.Get(),
                                               nullptr, nullptr, 1, BString(u"Shape").Get(),
                                               nullptr, m_featureClass.Put())) ||
        !m_featureClass) {
        ReportError(u"Can't create fature class.");
        return;
    }
    // The buffer comes before the cursor, and a failure returns at once, so a cursor that is set
    // implies a buffer; EndFeature tests only the cursor.
    if (FAILED(m_featureClass->CreateFeatureBuffer(m_featureBuffer.Put())) || !m_featureBuffer) {
        ReportError(u"Can't create fature buffer.");
        return;
    }
    if (FAILED(m_featureClass->Insert(VARIANT_TRUE, m_insertCursor.Put())) || !m_insertCursor)
        ReportError(u"Can't create fature cursor.");
}

void WFS2ExporterSHAPE::BeginFeature(std::u16string_view, std::u16string_view) {
    KwAutoLock lock(g_shapeExportLock);
    // Each feature's properties start again at the first column.
    m_nextField = 0;
}

void WFS2ExporterSHAPE::WriteProperty(std::u16string_view, IField* field, LONG fieldType,
                                      LONG geometryType, std::u16string_view,
                                      const VARIANT& value) {
    if (fieldType >= fieldTypeSmallInteger && fieldType <= fieldTypeOID) {
        KwAutoLock lock(g_shapeExportLock);
        if (!m_featureBuffer) return;
        // The value itself, so numbers, dates and nulls keep their type in the shapefile.
        const LONG index = IndexOf(field);
        // A property without a column in the shapefile is passed over without an error.
        if (index < 0) return;
        if (FAILED(m_featureBuffer->put_Value(index, value)))
            ReportError(u"Method FeatureBuffer::put_Value() failed.");
        return;
    }
    ComPtr<IGeometry> geometry = GeometryToExport(fieldType, value);
    if (!geometry) return;
    // The lock is taken only now, as the driver is first touched below.
    KwAutoLock lock(g_shapeExportLock);
    if (geometryType < 1 || geometryType > 4 || !m_featureBuffer) return;
    if (FAILED(m_featureBuffer->putref_Shape(geometry.Get())))
        ReportError(u"Method FeatureBuffer::putref_Shape() failed.");
}

LONG WFS2ExporterSHAPE::IndexOf(IField* field) {
    // The feature loop hands the same field objects for every feature of a type.
    for (const auto& [known, index] : m_fieldIndexes)
        if (known == field) return index;
    // A miss is remembered as well: a field with index -1 is not searched for again. For known
    // fields m_nextField stays where it is, since no search takes place.
    const LONG index = SourceIndex(m_sourceFields.Get(), field, m_nextField);
    if (field) m_fieldIndexes.emplace_back(field, index);
    return index;
}

void WFS2ExporterSHAPE::EndFeature(std::u16string_view) {
    KwAutoLock lock(g_shapeExportLock);
    if (!m_insertCursor) return;
    Variant id;
    if (FAILED(m_insertCursor->InsertFeature(m_featureBuffer.Get(), &id)))
        ReportError(u"Method FeatureCursor::InsertFeature() failed.");
}

void WFS2ExporterSHAPE::ReleaseFeatureClass() {
    m_insertCursor.Reset();
    m_featureBuffer.Reset();
    m_featureClass.Reset();
}

void WFS2ExporterSHAPE::EndFeatureType() {
    KwAutoLock lock(g_shapeExportLock);
    // Rows the cursor still holds are written out here, while a failure can be reported; merely
    // releasing the cursor would give no result to test.
    if (m_insertCursor && FAILED(m_insertCursor->Flush()))
        ReportError(u"Method FeatureCursor::Flush() failed.");
    ReleaseFeatureClass();
}

void WFS2ExporterSHAPE::EndDocument(long) {
    KwAutoLock lock(g_shapeExportLock);
    m_workspace.Reset();
}

void WFS2ExporterSHAPE::WriteResponse(IStream* responseStream) {
    KwAutoLock lock(g_shapeExportLock);
    // Repeats what EndFeatureType and EndDocument do, for an export that stopped before them: the
    // driver must have let go of its files before they are zipped.
    ReleaseFeatureClass();
    m_workspace.Reset();
    // Empty when BeginDocument could not create the folder, which it has already reported.
    if (m_tempFolder.empty()) return;
    // An answer that already failed is replaced by the report: no need to zip it.
    if (m_report && !m_report->Empty()) {
        RemoveTempFolder();
        return;
    }
    // The archive lies beside the wfsExport folder and not inside it, so it does not become part
    // of its own content.
    const std::u16string archive = m_tempFolder + u"/wfsExport.zip";
    ZipFolder(m_tempFolder + u"/wfsExport", archive);
    const std::string archive8 = Utf16ToUtf8(archive);
    if (std::FILE* file = std::fopen(archive8.c_str(), "rb")) {
        // Sent in pieces so that memory use does not grow with the archive: 150000 bytes go out as
        // 65536, 65536 and 18928. A refused write ends the loop, but the file is still closed and
        // the folder removed.
        std::vector<char> piece(kCopyPiece);
        size_t n = 0;
        while ((n = std::fread(piece.data(), 1, piece.size(), file)) > 0)
            if (!WriteToStream(responseStream, piece.data(), n)) break;
        std::fclose(file);
    } else {
        ReportError(u"The archive could not be read.");
    }
    RemoveTempFolder();
}

// Leaves the text as it is, since a zip archive has no text form.
void WFS2ExporterSHAPE::GetContent(std::u16string&) {
    KwAutoLock lock(g_shapeExportLock);
}
