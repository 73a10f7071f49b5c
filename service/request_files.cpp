// Spill and request files of the classic road: "_zrt_data" + 32 hexadecimal digits of a new
// GUID + ".xml" in the output folder, so no name comes from request text.
#include "com/factory.h"
#include "core/file_system_path.h"
#include "core/generate_file_name.h"
#include "core/uid_generator.h"
#include "core/variant.h"
#include "service/ostrel.h"
#include "xml/xml_streams.h"

String Ostrel::NewSpillFilePath() {
    ComPtr<IUid> uid;
    String digits;
    if (SUCCEEDED(KwCreateInstance(CLSID_UidGenerator, uid)) && SUCCEEDED(uid->Generate())) {
        Variant value;
        if (SUCCEEDED(uid->get_Value(value.Put()))) {
            String text(value.TextView());
            // "{8-4-4-4-12}": the digits without braces and dashes.
            if (text.Length() == 38)
                digits = text.Substring(1, 8) + text.Substring(10, 4).View() +
                         text.Substring(15, 4).View() + text.Substring(20, 4).View() +
                         text.Substring(25, 12).View();
        }
    }
    // Without an id every request would share one file name.
    if (digits.Length() != 32) return GenerateFileName(m_outputDir.View(), u"_zrt_data", u".xml");
    FileSystemPath path(m_outputDir.View());
    path.AppendFile(String::Format(u"%s%s", u"_zrt_data", digits).View());
    path.SetExtension(u".xml");
    return path.GetPath();
}

HRESULT Ostrel::WriteRequestFile(BSTR text, BSTR* path) {
    if (!path) return E_POINTER;
    *path = nullptr;
    ComPtr<IXMLTextStream> stream;
    HRESULT hr = KwCreateInstance(CLSID_XmlTextStream, stream);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = stream->SetText(text ? text : u""))) return hr;
    String file = NewSpillFilePath();
    if (FAILED(hr = stream->SaveToFile(file.c_str()))) return hr;
    *path = file.AllocBstr();
    return S_OK;
}
