// WFS2ExporterSHAPE: one shapefile per feature type in a temporary workspace, zipped and streamed
// into the response, then removed. Its operations run one at a time across the process.
#pragma once

#include <utility>
#include <vector>

#include "gdb/shapefile_workspace.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterSHAPE : public WFS2ExporterBase {
  public:
    WFS2ExporterSHAPE();
    ~WFS2ExporterSHAPE() override;

    void BeginDocument(IPropertySet* config, std::u16string_view version,
                       std::u16string_view serviceUrl, std::u16string_view namespacePrefix,
                       std::u16string_view namespaceURI, bool bareFeatures,
                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                       ExceptionReport* report) override;
    void BeginFeatureType(std::u16string_view typeName, std::u16string_view geometryPropertyName,
                          long srsCode, bool swapAxis, const LayerCatalog* layerCatalog) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;
    void EndFeature(std::u16string_view typeName) override;
    void EndFeatureType() override;
    void EndDocument(long numberMatched) override;
    void WriteResponse(IStream* responseStream) override;
    void GetContent(std::u16string& text) override;

  private:
    void ReleaseFeatureClass();
    // Removes whatever of the temporary folder is still there.
    void RemoveTempFolder();

    std::u16string m_tempFolder;
    ComPtr<IFeatureWorkspaceWrite> m_workspace;
    ComPtr<IFeatureClassWrite> m_featureClass;
    ComPtr<IFeatureBuffer> m_featureBuffer;
    ComPtr<IFeatureInsertCursor> m_insertCursor;
    // The source fields of the current type: the buffer's values go by their index there.
    ComPtr<IFields> m_sourceFields;
    size_t m_nextField = 0;
    // The source index of each field the feature loop has passed for the type, found once.
    std::vector<std::pair<IField*, LONG>> m_fieldIndexes;
    LONG IndexOf(IField* field);
};
