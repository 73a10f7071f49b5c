// EnumBSTR: a forward enumerator over a private copy of a list of texts. Made with new; not in
// the object map.
#pragma once

#include <string>
#include <vector>

#include "core/bstring.h"
#include "module/com_class.h"
#include "server/layer_source.h"

class EnumBSTR final : public ComClass<EnumBSTR, IEnumBSTR> {
  public:
    static constexpr const OLECHAR* kClassName = u"EnumBSTR";

    explicit EnumBSTR(const std::vector<std::u16string>& texts);
    ~EnumBSTR() override { Clear(); }

    HRESULT Next(BSTR* out) override;
    HRESULT Reset() override;

  private:
    void CopyFrom(const std::vector<std::u16string>& texts);
    void Clear();

    LONG m_cursor = 0;
    std::vector<BString> m_texts;
};
