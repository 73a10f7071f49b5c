// The client's string enumerator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/enum_bstr.h"
#include "com/errorinfo.h"
#include "core/bstring.h"

namespace {

// Every text up to the first answer other than S_OK, and that answer.
std::vector<std::u16string> Drain(IEnumBSTR* e, HRESULT* last) {
    std::vector<std::u16string> texts;
    for (;;) {
        BSTR text = reinterpret_cast<BSTR>(1);  // must come back null at the end
        HRESULT hr = e->Next(&text);
        if (hr != S_OK) {
            EXPECT_EQ(text, nullptr);
            *last = hr;
            return texts;
        }
        BString owned = BString::Adopt(text);
        texts.emplace_back(owned.View());
    }
}

TEST(EnumBSTR, EmptyListEndsAtOnce) {
    ComPtr<IEnumBSTR> e = ComPtr<IEnumBSTR>::Adopt(new EnumBSTR({}));
    HRESULT last = S_OK;
    EXPECT_TRUE(Drain(e.Get(), &last).empty());
    EXPECT_EQ(last, S_FALSE);
}

TEST(EnumBSTR, GivesCopiesInOrderStaysAtTheEndAndResets) {
    std::vector<std::u16string> names{u"roads", u"", u"Gewässer"};
    ComPtr<IEnumBSTR> e = ComPtr<IEnumBSTR>::Adopt(new EnumBSTR(names));
    names[0] = u"changed";
    names.clear();  // the enumerator holds its own copies

    const std::vector<std::u16string> expected{u"roads", u"", u"Gewässer"};
    HRESULT last = S_OK;
    EXPECT_EQ(Drain(e.Get(), &last), expected);
    EXPECT_EQ(last, S_FALSE);
    BSTR text = nullptr;
    EXPECT_EQ(e->Next(&text), S_FALSE);
    EXPECT_EQ(text, nullptr);

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(Drain(e.Get(), &last), expected);

    // A text handed out is the caller's: changing it leaves the enumerator's alone.
    e->Reset();
    BSTR first = nullptr;
    ASSERT_EQ(e->Next(&first), S_OK);
    first[0] = u'X';
    SysFreeString(first);
    e->Reset();
    BString again;
    ASSERT_EQ(e->Next(again.Put()), S_OK);
    EXPECT_EQ(again, u"roads");
}

TEST(EnumBSTR, NullOutAndIdentity) {
    ComPtr<IEnumBSTR> e = ComPtr<IEnumBSTR>::Adopt(new EnumBSTR({u"a"}));
    EXPECT_EQ(e->Next(nullptr), E_POINTER);
    BString text;
    EXPECT_EQ(e->Next(text.Put()), S_OK);  // the refused call did not move the cursor
    EXPECT_EQ(text, u"a");

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(e.As(unknown), S_OK);
    ComPtr<ISupportErrorInfo> errors;
    EXPECT_EQ(e.As(errors), E_NOINTERFACE);
}

}  // namespace
