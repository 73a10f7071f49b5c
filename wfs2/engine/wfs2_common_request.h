// WFS2CommonRequest: the root attributes of a feature request, with the engine's defaults.
#pragma once

#include <string>

struct WFS2CommonRequest {
    std::u16string m_version;
    std::u16string m_srsName;
    std::u16string m_resultType;
    long m_maxFeatures = -1;  // no limit
    long m_startIndex = 0;
    long m_count = -1;  // no page size
    std::u16string m_outputFormat;
    std::u16string m_featureId;
    std::u16string m_valueReference;
};
