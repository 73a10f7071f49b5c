// RecordCopier: inserts records built on one field collection into a table of a writable
// workspace, matching fields by name. The insertions of one copier form one database
// transaction, committed by CleanUp(true) (the destructor does that) and dropped by
// CleanUp(false).
//
// The GeoPackage helpers make and remove the tables a copier fills.
#pragma once

#include <memory>
#include <string>

#include "com/types.h"
#include "core/feature_value_list.h"
#include "gdb/field.h"
#include "gdb/table.h"

struct IEnumNameMapping;

class RecordCopier {
  public:
    explicit RecordCopier(IEnumNameMapping* mappings);
    ~RecordCopier();
    RecordCopier(const RecordCopier&) = delete;
    RecordCopier& operator=(const RecordCopier&) = delete;

    // target: a table of a workspace open for writing; sourceFields: the fields of the records
    // that InsertRecord gets. A source field without a target field of its name is not copied.
    HRESULT Init(ITable* target, IFields* sourceFields, IUnknown* reserved);
    // One record: the values by the source fields' indexes. The source OID value becomes the
    // new row's object id when it is 1 or more.
    HRESULT InsertRecord(IFeatureValueList* values);
    HRESULT CleanUp(bool commit);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Creates a table in a GeoPackage (made when the file does not exist) from a field collection:
// the first OID field names the object-id column, the first geometry field the geometry column
// (with its geometry type and spatial reference); the others become columns of their types.
// A table of that name already there fails with error info.
HRESULT KwCreateGeoPackageTable(const std::string& path, const std::string& tableName,
                                IFields* fields);
// Removes a table of a GeoPackage; S_FALSE when there is none.
HRESULT KwDropGeoPackageTable(const std::string& path, const std::string& tableName);
