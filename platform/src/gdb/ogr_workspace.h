// The workspace over one GDAL dataset: its tables (layers), their name objects and object class
// ids, and its SQL syntax.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "gdb/table.h"
#include "gdb/workspace.h"

class GDALDataset;

namespace gdb {

class OgrTable;
class NameObject;

class OgrWorkspace final : public KwObject<IWorkspace, IFeatureWorkspace, ISQLSyntax> {
  public:
    // Opens a data source read-only; fails with error info naming it.
    static HRESULT Open(const std::string& connection, ComPtr<OgrWorkspace>& out);
    OgrWorkspace();

    // IWorkspace
    HRESULT get_ConnectionString(BSTR* out) override;
    HRESULT get_DatasetNames(LONG datasetType, IEnumDatasetName** out) override;
    HRESULT get_PathName(BSTR* out) override;
    HRESULT get_Type(LONG* out) override;
    // IFeatureWorkspace
    HRESULT OpenTable(BSTR name, ITable** out) override;
    HRESULT OpenFeatureClass(BSTR name, IFeatureClass** out) override;
    // ISQLSyntax
    HRESULT GetSpecialCharacter(LONG code, BSTR* out) override;
    HRESULT ParseTableName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table) override;
    HRESULT ParseColumnName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table,
                            BSTR* column) override;
    HRESULT QualifyTableName(BSTR database, BSTR owner, BSTR table, BSTR* out) override;
    HRESULT QualifyColumnName(BSTR table, BSTR column, BSTR* out) override;
    HRESULT GetIdentifierCase(VARIANT_BOOL* caseSensitive) override;
    HRESULT GetStringComparisonCase(VARIANT_BOOL* caseSensitive) override;

    GDALDataset* Dataset() const { return dataset_.get(); }
    // Whether the data source's own SQL is SQLite's (GeoPackage, SQLite).
    bool NativeSqlite() const { return nativeSqlite_; }
    bool IsGeoPackage() const { return geoPackage_; }
    const std::string& Connection() const { return connection_; }

    // The table of that name (without case), shared while anyone holds it.
    HRESULT OpenShared(std::u16string_view name, ComPtr<OgrTable>& out);
    // The one name object of a layer (exact layer name).
    HRESULT NameOf(const std::string& layerName, ComPtr<NameObject>& out);
    // The layer name matching name without case; empty when none.
    std::string FindLayerName(std::u16string_view name) const;
    LONG ObjectClassId(const std::string& layerName) const;
    // The GeoPackage R-tree of a table's geometry column; empty when there is none.
    std::string RtreeOf(const std::string& layerName, const std::string& geometryColumn) const;

    void Forget(OgrTable* table);
    void Forget(NameObject* name);

  protected:
    ~OgrWorkspace() override;

  private:
    struct DatasetDeleter {
        void operator()(GDALDataset* ds) const;
    };
    void LoadCatalog();

    std::unique_ptr<GDALDataset, DatasetDeleter> dataset_;
    std::string connection_;
    bool nativeSqlite_ = false;
    bool geoPackage_ = false;
    LONG type_ = workspaceTypeFileSystem;
    std::vector<std::string> layers_;  // in the data source's order
    std::vector<std::pair<std::string, LONG>> classIds_;
    std::vector<std::string> rtrees_;
    // Not owning: each object removes itself when it goes.
    std::vector<OgrTable*> openTables_;
    std::vector<NameObject*> names_;
};

// Double-quoted SQL identifier with inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace gdb
