#include "gdb/ogr_workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdlib>

#include "com/errorinfo.h"
#include "core/request_deadline.h"
#include "gdb/connection_text.h"
#include "gdb/field_descriptor.h"
#include "gdb/gdal_drivers.h"
#include "gdb/gdb_error.h"
#include "gdb/name_object.h"
#include "gdb/ogr_table.h"
#include "gdb/row_locks_table.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace gdb {

namespace {

// FNV-1a of the lower-cased name, kept positive and away from the small numbers that GeoPackage
// content rows get.
LONG HashClassId(const std::string& name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        h *= 16777619u;
    }
    return static_cast<LONG>((h & 0x3FFFFFFFu) | 0x10000000u);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Splits a dotted name at dots outside double quotes; quotes are removed, "" becomes ".
std::vector<std::u16string> SplitQualified(std::u16string_view text) {
    std::vector<std::u16string> parts(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                parts.back() += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == u'.' && !quoted) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

bool PlainIdentifier(std::u16string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        bool letter =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
    }
    return true;
}

std::u16string QuotePart(std::u16string_view s) {
    if (PlainIdentifier(s)) return std::u16string(s);
    std::u16string q = u"\"";
    for (char16_t c : s) {
        if (c == u'"') q += u'"';
        q += c;
    }
    q += u'"';
    return q;
}

HRESULT PutText(std::u16string_view text, BSTR* out) {
    if (!out) return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

namespace {

// Why a file named by a connection cannot be read at all, or empty when it can (or when the
// connection names no file, as a database connection string does).
std::string WhyUnreadable(const std::string& connection) {
    struct stat st {};
    if (stat(connection.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // "PG:dbname=..." and the like name no file.
            size_t colon = connection.find(':');
            if (colon != std::string::npos && connection.find('/') > colon) return {};
            return "it does not exist";
        }
        return std::string("it cannot be reached (") + std::strerror(errno) + ")";
    }
    int fd = open(connection.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
    close(fd);
    return {};
}

}  // namespace

void OgrWorkspace::DatasetDeleter::operator()(GDALDataset* ds) const {
    if (ds) GDALClose(ds);
}

OgrWorkspace::OgrWorkspace() = default;

OgrWorkspace::~OgrWorkspace() {
    // A session nobody closed saves nothing.
    if (!levels_.empty() && dataset_) {
        std::string ignored;
        EndDatabaseTransaction(false, &ignored);
    }
}

namespace {

constexpr std::string_view kHistoricalKey = "HISTORICAL_NAME=";
constexpr std::string_view kDatabaseKey = ";DATABASE=";

// "HISTORICAL_NAME=name;DATABASE=source": the source opened as that historical version.
bool ParseHistorical(const std::string& connection, std::string* name, std::string* source) {
    if (connection.size() < kHistoricalKey.size() ||
        !EqualNoCase(std::string_view(connection).substr(0, kHistoricalKey.size()), kHistoricalKey))
        return false;
    const size_t at = connection.find(kDatabaseKey);
    if (at == std::string::npos) return false;
    *name = connection.substr(kHistoricalKey.size(), at - kHistoricalKey.size());
    *source = connection.substr(at + kDatabaseKey.size());
    return true;
}

constexpr std::string_view kReadOnlyKey = "READ_ONLY;DATABASE=";

// "READ_ONLY;DATABASE=source": the source opened for reading only.
bool ParseReadOnly(const std::string& connection, std::string* source) {
    if (connection.size() < kReadOnlyKey.size() ||
        !EqualNoCase(std::string_view(connection).substr(0, kReadOnlyKey.size()), kReadOnlyKey))
        return false;
    *source = connection.substr(kReadOnlyKey.size());
    return true;
}

bool CanRunTransactions(std::string_view driver) {
    return EqualNoCase(driver, "GPKG") || EqualNoCase(driver, "SQLite") ||
           EqualNoCase(driver, "PostgreSQL");
}

// A file without any write permission bit is read-only for every user, the superuser too.
bool WritableSource(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return true;  // a connection string, not a file
    if (!S_ISREG(st.st_mode)) return true;
    return (st.st_mode & 0222) != 0 && ::access(source.c_str(), W_OK) == 0;
}

}  // namespace

HRESULT OgrWorkspace::Open(const std::string& connection, ComPtr<OgrWorkspace>& out) {
    out.Reset();
    EnsureGdalDrivers();
    GdalErrorScope errors;
    std::string historical;
    std::string source = connection;
    std::string unmarked = connection;
    const bool readOnlyAsked = ParseReadOnly(connection, &unmarked);
    const bool isHistorical = ParseHistorical(unmarked, &historical, &source);
    if (!isHistorical) source = unmarked;
    GDALDriverH guess = GDALIdentifyDriverEx(source.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    const bool transactional =
        guess && CanRunTransactions(GDALGetDescription(guess)) && !isHistorical;
    GDALDataset* ds = nullptr;
    bool readOnly = true;
    // A database's tables without geometry are published too, as a GeoPackage's are.
    const char* const databaseOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
    const char* const* options = KwIsDatabaseConnection(source) ? databaseOptions : nullptr;
    if (transactional && !readOnlyAsked && WritableSource(source)) {
        ds = GDALDataset::FromHandle(
            GDALOpenEx(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, options, nullptr));
        readOnly = ds == nullptr;
        errors.Clear();
    }
    if (!ds)
        ds = GDALDataset::FromHandle(GDALOpenEx(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                nullptr, options, nullptr));
    if (!ds) {
        std::string text = "Cannot open the data source '" + source + "'";
        std::string why = KwIsDatabaseConnection(source) ? "" : WhyUnreadable(source);
        if (!why.empty())
            text += ": " + why;
        else if (errors.HasError())
            text += ": it is not a data source this server can read (" + errors.Message() + ")";
        else
            text += ": it is not a data source this server can read";
        return ReportError(E_FAIL, IidOf<IWorkspace>(), text);
    }
    ComPtr<OgrWorkspace> ws = ComPtr<OgrWorkspace>::Adopt(new OgrWorkspace());
    ws->dataset_.reset(ds);
    ws->connection_ = connection;
    ws->source_ = source;
    const char* driver = ds->GetDriver() ? ds->GetDriver()->GetDescription() : "";
    ws->geoPackage_ = EqualNoCase(driver, "GPKG");
    ws->nativeSqlite_ = ws->geoPackage_ || EqualNoCase(driver, "SQLite");
    ws->postgres_ = EqualNoCase(driver, "PostgreSQL");
    ws->type_ = ws->nativeSqlite_ ? workspaceTypeLocalDatabase
                                  : (EqualNoCase(driver, "PostgreSQL") ? workspaceTypeRemoteDatabase
                                                                       : workspaceTypeFileSystem);
    // A historical version is still a version of a versioned geodatabase.
    ws->transactional_ = CanRunTransactions(driver);
    ws->readOnly_ = readOnly;
    ws->historicalName_ = isHistorical ? (historical.empty() ? "historical" : historical) : "";
    if (ws->nativeSqlite_) {
        // Writers wait this long for one another before a statement gives up.
        if (const char* ms = std::getenv("OSTREL_SQLITE_BUSY_TIMEOUT_MS"); ms && *ms) {
            ws->configuredBusyWaitMs_ = std::max(0, std::atoi(ms));
            ws->SetBusyWait(ws->configuredBusyWaitMs_);
        }
    }
    ws->LoadCatalog();
    out = std::move(ws);
    return S_OK;
}

OGRLayer* OgrWorkspace::ExecuteReadSql(const std::string& sql, const char* dialect,
                                       GdalErrorScope& errors) {
    // SQLite prepares a statement again by itself a few times; under a steady stream of edits
    // on other connections that is not always enough.
    constexpr int kRuns = 8;
    for (int run = 1;; ++run) {
        errors.Clear();
        OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, dialect);
        if (result || run == kRuns || !IsSchemaChange(errors.Message())) return result;
    }
}

void OgrWorkspace::NoteFailure(const std::string& message) {
    if (!postgres_ || !IsConnectionLost(message)) return;
    connectionLost_ = true;
    // Outside a transaction nothing was written: the request may be run again at once, on a
    // new connection.
    NoteServerFault(ServerFault::Unavailable, levels_.empty());
}

void OgrWorkspace::PrepareToWrite() {
    if (journalChecked_ || !nativeSqlite_ || readOnly_ || !levels_.empty()) return;
    journalChecked_ = true;
    // With a write-ahead log readers never wait for a writer, nor a writer for readers: only
    // writers queue, and only for one another. The file changes mode only once it is written
    // anyway, and keeps its mode where OSTREL_SQLITE_JOURNAL_MODE=keep (a folder on a network
    // file system, where the log's shared memory does not work).
    const char* journal = std::getenv("OSTREL_SQLITE_JOURNAL_MODE");
    if (journal && EqualNoCase(journal, "keep")) return;
    std::string mode, error;
    if (QueryText("PRAGMA journal_mode", &mode, &error) && !EqualNoCase(mode, "wal"))
        QueryText("PRAGMA journal_mode = WAL", &mode, &error);
}

void OgrWorkspace::SetBusyWait(long ms) {
    GdalErrorScope errors;
    // PostgreSQL bounds each statement, a wait for another session's lock included (0: none).
    const std::string sql =
        (postgres_ ? "SET statement_timeout = " : "PRAGMA busy_timeout = ") + std::to_string(ms);
    OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    if (result) dataset_->ReleaseResultSet(result);
    busyWaitMs_ = ms;
}

void OgrWorkspace::WaitWithinDeadline() {
    if (!nativeSqlite_ && !postgres_) return;
    const long left = static_cast<long>(RequestTimeLeft().count());
    if (left < 0 && busyWaitMs_ < 0) return;  // no request armed: the configured wait holds
    if (postgres_) {
        // A statement ends with the request's time limit, and runs unbounded without one.
        const long wanted = left >= 0 ? std::max(1L, left) : 0;
        if (busyWaitMs_ >= 0 && (wanted == 0) == (busyWaitMs_ == 0) &&
            (wanted <= busyWaitMs_ ? busyWaitMs_ - wanted < 250 : wanted - busyWaitMs_ < 1000))
            return;
        SetBusyWait(wanted);
        return;
    }
    // A request without limit waits as configured, else a minute; one with a limit as long as
    // it may still take. Small changes are not worth a statement.
    const long wanted = left >= 0 ? std::max(1L, left)
                                  : (configuredBusyWaitMs_ >= 0 ? configuredBusyWaitMs_ : 60000L);
    if (busyWaitMs_ >= 0 && wanted <= busyWaitMs_ && busyWaitMs_ - wanted < 250) return;
    if (busyWaitMs_ >= 0 && wanted > busyWaitMs_ && wanted - busyWaitMs_ < 1000) return;
    SetBusyWait(wanted);
}

HRESULT OgrWorkspace::EnsureConnected() {
    WaitWithinDeadline();
    if (!connectionLost_) return S_OK;
    // Inside a transaction the work done so far is gone with the connection: it fails whole.
    if (!levels_.empty())
        return ReportError(E_FAIL, IidOf<IWorkspace>(),
                           "The connection to the database was lost during the edits.");
    GdalErrorScope errors;
    const char* const options[] = {"LIST_ALL_TABLES=YES", nullptr};
    GDALDataset* ds = GDALDataset::FromHandle(GDALOpenEx(
        source_.c_str(), GDAL_OF_VECTOR | (readOnly_ ? GDAL_OF_READONLY : GDAL_OF_UPDATE), nullptr,
        options, nullptr));
    if (!ds)
        return ReportError(E_FAIL, IidOf<IWorkspace>(),
                           "The database cannot be reached: " +
                               (errors.HasError() ? errors.Message() : std::string("no answer")));
    std::unique_ptr<GDALDataset, DatasetDeleter> fresh(ds);
    for (OgrTable* t : openTables_) {
        OGRLayer* layer = fresh->GetLayerByName(t->LayerName().c_str());
        if (!layer)
            return ReportError(GDB_E_TABLE_NOT_FOUND, IidOf<IWorkspace>(),
                               "The table '" + t->LayerName() + "' is gone from the database.");
    }
    for (OgrTable* t : openTables_) t->Rebind(fresh->GetLayerByName(t->LayerName().c_str()));
    retired_.push_back(std::move(dataset_));
    dataset_ = std::move(fresh);
    connectionLost_ = false;
    // A new session starts with the database's own statement bound.
    busyWaitMs_ = -1;
    WaitWithinDeadline();
    return S_OK;
}

void* OgrWorkspace::FindInterface(REFIID iid) {
    const bool editing = iid == IidOf<IVersionedWorkspace>() || iid == IidOf<IVersion>() ||
                         iid == IidOf<IVersionEdit>() || iid == IidOf<IWorkspaceEdit>() ||
                         iid == IidOf<IMultiuserWorkspaceEdit>() || iid == IidOf<ITransactions>() ||
                         iid == IidOf<IWorkspaceSqlExecution>() || iid == IidOf<IDatabaseTime>() ||
                         iid == IidOf<IRowLocks>();
    if (editing && !transactional_) return nullptr;
    // A read-only file or a historical version is a version nobody can edit.
    const bool writing = iid == IidOf<IVersionEdit>() || iid == IidOf<IWorkspaceEdit>() ||
                         iid == IidOf<IMultiuserWorkspaceEdit>() || iid == IidOf<ITransactions>() ||
                         iid == IidOf<IWorkspaceSqlExecution>();
    if (writing && readOnly_) return nullptr;
    if (iid == IidOf<IHistoricalVersion>() && historicalName_.empty()) return nullptr;
    return KwObject::FindInterface(iid);
}

void OgrWorkspace::LoadCatalog() {
    GdalErrorScope errors;
    for (int i = 0; i < dataset_->GetLayerCount(); ++i) {
        OGRLayer* layer = dataset_->GetLayer(i);
        // The row-locks table is the platform's own, never a published dataset.
        if (layer && !EqualNoCase(layer->GetName(), kRowLocksTableName))
            layers_.emplace_back(layer->GetName());
    }
    if (!geoPackage_) return;
    // The row of a table in gpkg_contents is kept by the file itself, so it is a stable class id
    // for as long as the table exists.
    if (OGRLayer* rs =
            dataset_->ExecuteSQL("SELECT rowid, table_name FROM gpkg_contents", nullptr, nullptr)) {
        while (OGRFeature* f = rs->GetNextFeature()) {
            classIds_.emplace_back(f->GetFieldAsString(1),
                                   static_cast<LONG>(f->GetFieldAsInteger(0)));
            OGRFeature::DestroyFeature(f);
        }
        dataset_->ReleaseResultSet(rs);
    }
    if (OGRLayer* rs = dataset_->ExecuteSQL("SELECT name FROM sqlite_master WHERE type = 'table' "
                                            "AND name LIKE 'rtree\\_%' ESCAPE '\\'",
                                            nullptr, nullptr)) {
        while (OGRFeature* f = rs->GetNextFeature()) {
            rtrees_.emplace_back(f->GetFieldAsString(0));
            OGRFeature::DestroyFeature(f);
        }
        dataset_->ReleaseResultSet(rs);
    }
}

LONG OgrWorkspace::ObjectClassId(const std::string& layerName) const {
    for (const auto& [name, id] : classIds_)
        if (EqualNoCase(name, layerName)) return id;
    return HashClassId(layerName);
}

std::string OgrWorkspace::RtreeOf(const std::string& layerName,
                                  const std::string& geometryColumn) const {
    const std::string wanted = "rtree_" + layerName + "_" + geometryColumn;
    for (const std::string& r : rtrees_)
        if (EqualNoCase(r, wanted)) return r;
    return {};
}

std::string OgrWorkspace::FindLayerName(std::u16string_view name) const {
    const std::string utf8 = Utf16ToUtf8(name);
    for (const std::string& l : layers_)
        if (l == utf8) return l;
    for (const std::string& l : layers_)
        if (SameName(Utf8ToUtf16(l), name)) return l;
    return {};
}

HRESULT OgrWorkspace::OpenShared(std::u16string_view name, ComPtr<OgrTable>& out) {
    out.Reset();
    const std::string layer = FindLayerName(name);
    if (layer.empty())
        return ReportError(GDB_E_TABLE_NOT_FOUND, IidOf<IFeatureWorkspace>(),
                           "The table '" + Utf16ToUtf8(name) + "' was not found.");
    for (OgrTable* t : openTables_) {
        if (t->LayerName() == layer) {
            out = ComPtr<OgrTable>(t);
            return S_OK;
        }
    }
    ComPtr<OgrTable> table;
    HRESULT hr = OgrTable::Create(this, layer, table);
    if (FAILED(hr)) return hr;
    openTables_.push_back(table.Get());
    out = std::move(table);
    return S_OK;
}

HRESULT OgrWorkspace::NameOf(const std::string& layerName, ComPtr<NameObject>& out) {
    for (NameObject* n : names_) {
        if (n->LayerName() == layerName) {
            out = ComPtr<NameObject>(n);
            return S_OK;
        }
    }
    OGRLayer* layer = dataset_->GetLayerByName(layerName.c_str());
    if (!layer) return E_INVALIDARG;
    const LONG type =
        layer->GetLayerDefn()->GetGeomFieldCount() > 0 ? datasetTypeFeatureClass : datasetTypeTable;
    out = ComPtr<NameObject>::Adopt(new NameObject(this, layerName, type));
    names_.push_back(out.Get());
    return S_OK;
}

void OgrWorkspace::Forget(OgrTable* table) {
    std::erase(openTables_, table);
}
void OgrWorkspace::Forget(NameObject* name) {
    std::erase(names_, name);
}

HRESULT OgrWorkspace::get_ConnectionString(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(connection_);
    return S_OK;
}

HRESULT OgrWorkspace::get_DatasetNames(LONG datasetType, IEnumDatasetName** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<DatasetNameEnum> e = ComPtr<DatasetNameEnum>::Adopt(new DatasetNameEnum());
    for (const std::string& layer : layers_) {
        ComPtr<NameObject> name;
        if (FAILED(NameOf(layer, name))) continue;
        LONG type = 0;
        name->get_Type(&type);
        if (datasetType == datasetTypeAny || datasetType == type)
            e->Add(static_cast<IDatasetName*>(name.Get()));
    }
    *out = e.Detach();
    return S_OK;
}

// The path is for showing: a database connection's password stays out of it.
HRESULT OgrWorkspace::get_PathName(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(KwMaskPasswords(source_));
    return S_OK;
}

HRESULT OgrWorkspace::OpenWorkspace(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IWorkspace*>(this);
    AddRef();
    return S_OK;
}

HRESULT OgrWorkspace::get_Type(LONG* out) {
    if (!out) return E_POINTER;
    *out = type_;
    return S_OK;
}

HRESULT OgrWorkspace::OpenTable(BSTR name, ITable** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (transactional_ && SameName(BstrView(name), Utf8ToUtf16(kRowLocksTableName)))
        return OpenRowLocksTable(this, out);
    ComPtr<OgrTable> table;
    HRESULT hr = OpenShared(BstrView(name), table);
    if (FAILED(hr)) return hr;
    *out = static_cast<ITable*>(table.Detach());
    return S_OK;
}

HRESULT OgrWorkspace::OpenFeatureClass(BSTR name, IFeatureClass** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<OgrTable> table;
    HRESULT hr = OpenShared(BstrView(name), table);
    if (FAILED(hr)) return hr;
    // A table without geometry opens as a feature class without a shape field, as services
    // publish such tables beside their feature classes; asked for IFeatureClass, the table
    // itself still answers that it is none.
    *out = static_cast<IFeatureClass*>(table.Detach());
    return S_OK;
}

HRESULT OgrWorkspace::GetSpecialCharacter(LONG code, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    switch (code) {
        case sqlWildcardManyMatch:
            return PutText(u"%", out);
        case sqlWildcardSingleMatch:
            return PutText(u"_", out);
        case sqlDelimitedIdentifierPrefix:
        case sqlDelimitedIdentifierSuffix:
            return PutText(u"\"", out);
        // LIKE has no bracket escapes here: patterns take an ESCAPE clause instead.
        case sqlEscapeKeySuffix:
        case sqlEscapeKeyPrefix:
            return PutText(u"", out);
        default:
            return E_INVALIDARG;
    }
}

HRESULT OgrWorkspace::ParseTableName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table) {
    std::vector<std::u16string> parts = SplitQualified(BstrView(fullName));
    if (parts.size() > 3) return E_INVALIDARG;
    while (parts.size() < 3) parts.insert(parts.begin(), std::u16string());
    if (database) PutText(parts[0], database);
    if (owner) PutText(parts[1], owner);
    if (table) PutText(parts[2], table);
    return S_OK;
}

HRESULT OgrWorkspace::ParseColumnName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table,
                                      BSTR* column) {
    std::vector<std::u16string> parts = SplitQualified(BstrView(fullName));
    if (parts.size() > 4) return E_INVALIDARG;
    while (parts.size() < 4) parts.insert(parts.begin(), std::u16string());
    if (database) PutText(parts[0], database);
    if (owner) PutText(parts[1], owner);
    if (table) PutText(parts[2], table);
    if (column) PutText(parts[3], column);
    return S_OK;
}

HRESULT OgrWorkspace::QualifyTableName(BSTR database, BSTR owner, BSTR table, BSTR* out) {
    if (!out) return E_POINTER;
    std::u16string result;
    for (BSTR part : {database, owner, table}) {
        if (SysStringLen(part) == 0) continue;
        if (!result.empty()) result += u'.';
        result += QuotePart(BstrView(part));
    }
    return PutText(result, out);
}

HRESULT OgrWorkspace::QualifyColumnName(BSTR table, BSTR column, BSTR* out) {
    if (!out) return E_POINTER;
    std::u16string result;
    if (SysStringLen(table)) result = std::u16string(BstrView(table)) + u".";
    result += QuotePart(BstrView(column));
    return PutText(result, out);
}

HRESULT OgrWorkspace::GetIdentifierCase(VARIANT_BOOL* caseSensitive) {
    if (!caseSensitive) return E_POINTER;
    *caseSensitive = VARIANT_FALSE;
    return S_OK;
}

HRESULT OgrWorkspace::GetStringComparisonCase(VARIANT_BOOL* caseSensitive) {
    if (!caseSensitive) return E_POINTER;
    // '=' compares with case; SQLite's LIKE ignores the case of ASCII letters.
    *caseSensitive = VARIANT_TRUE;
    return S_OK;
}

}  // namespace gdb
