#include "wfs2/intake/gml/gml_parser.h"

#include "com/errorinfo.h"
#include "com/factory.h"
#include "wfs2/intake/intake_text.h"

void GmlParser::DiscardErrorInfo() {
    // An unknown code is the reader's answer, not an error a later report should pick up.
    ComPtr<IErrorInfo> discarded;
    GetErrorInfo(0, discarded.Put());
}

void GmlParser::setParameter(std::u16string_view name, std::u16string_view value) {
    m_paramNames.emplace_back(name);
    m_paramValues.emplace_back(value);
    for (size_t i = 0; i < m_paramNames.size(); ++i) {
        const std::u16string& n = m_paramNames[i];
        const std::u16string& v = m_paramValues[i];
        if (intake::EqualsNoCase(n, u"outputFactoryCode")) {
            const long code = intake::AsLong(v);
            // Pairs are applied again on every call; the same code needs no new reference.
            if (code == m_outputFactoryCode && m_srFactory && m_outputSR) continue;
            m_outputFactoryCode = code;
            m_srFactory.Reset();
            m_outputSR.Reset();
            KwCreateInstance(CLSID_SpatialReferenceFactory, m_srFactory);
            if (m_srFactory && FAILED(m_srFactory->CreateSpatialReference(
                                   static_cast<LONG>(m_outputFactoryCode), m_outputSR.Put())))
                DiscardErrorInfo();
        } else if (intake::EqualsNoCase(n, u"outputDimension")) {
            m_outputDimension = intake::AsLong(v) == 3 ? 3 : 2;
        }
    }
}
