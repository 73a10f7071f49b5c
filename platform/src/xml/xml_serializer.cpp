// XmlSerializer: creates objects by class name and has them read or write themselves.
#include <string>

#include "com/bstr.h"
#include "com/factory.h"
#include "com/kw_object.h"
#include "xml/xml_error.h"
#include "xml/xml_object.h"
#include "xml/xml_reader_position.h"
#include "xml/xml_streams.h"

namespace {

// Turns objects into XML and back by handing the work to the object's own IXMLObjectElement.
// WriteObject passes a writer to an existing object, and WriteToText wraps it with an in-memory
// stream and a writer to return a string. ReadObject creates the object from a class name, lets it
// read from the reader, and then puts the reader's cursor back. The class keeps no state between
// calls.
constexpr char16_t kSource[] = u"XmlSerializer";

class XmlSerializer final : public KwObject<IXMLSerializer> {
  public:
    HRESULT WriteObject(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                        LPCOLESTR elementName, LPCOLESTR namespaceUri, IUnknown* object) override {
        if (!writer || !object) return E_POINTER;
        // The object must answer IXMLObjectElement; names, flags and context go on to its
        // Serialize unchanged.
        ComPtr<IXMLObjectElement> element;
        if (FAILED(object->QueryInterface(IidOf<IXMLObjectElement>(), element.PutVoid())) ||
            !element)
            return Fail(E_NOINTERFACE, u"The object cannot write itself as XML.");
        return element->Serialize(writer, context, flags, elementName, namespaceUri);
    }

    HRESULT WriteToText(IUnknown* object, IPropertySet* context, IXMLFlags* flags,
                        BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (!object) return E_POINTER;
        ComPtr<IXMLStringStream> stream;
        HRESULT hr = KwCreateInstance(CLSID_XmlStringStream, stream);
        if (FAILED(hr)) return hr;
        ComPtr<IXMLWriter> writer;
        hr = KwCreateInstance(CLSID_XmlWriter, writer);
        if (FAILED(hr)) return hr;
        // The output must be attached before the object writes, since WriteObject only forwards
        // the writer.
        hr = writer->SetOutput(stream.Get());
        if (FAILED(hr)) return hr;
        // The null name and namespace are passed through, so what the outermost element is called
        // is left to the object's Serialize.
        hr = WriteObject(writer.Get(), context, flags, nullptr, nullptr, object);
        if (FAILED(hr)) return hr;
        const BYTE* data = nullptr;
        ULONG size = 0;
        // GetContent lends a pointer into the stream's own buffer and gives null for empty
        // content. The text is therefore copied into the BSTR while stream is still alive, with
        // length 0 when data is null.
        stream->GetContent(&data, &size);
        *text = SysAllocStringUtf8(
            std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT ReadObject(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2, LPCOLESTR,
                       LPCOLESTR className, IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!reader) return E_POINTER;
        if (!className || !*className)
            return Fail(E_INVALIDARG, u"No class name was given to read.");
        // The class name is only the tail of the registered name: the fixed prefix is put before
        // it, so callers cannot pass a full ProgID.
        std::u16string progId = std::u16string(c_xml_serializer_progid_prefix) + className;
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
        if (FAILED(hr))
            return Fail(
                hr, u"No class is registered under the name " + std::u16string(className) + u".");
        ComPtr<IXMLObjectElement> element;
        hr = KwCreateInstance(clsid, element);
        if (FAILED(hr)) return hr;

        // Whatever the object does with the cursor, the caller goes on from the element read.
        ComPtr<IXMLReaderPosition> position;
        KwReaderPosition saved;
        // The position interface is optional. With a reader that does not offer it, position stays
        // null and the cursor remains where the object left it.
        if (SUCCEEDED(reader->QueryInterface(IidOf<IXMLReaderPosition>(), position.PutVoid())) &&
            position)
            position->GetPosition(&saved);
        hr = element->Deserialize(reader, context, context2);
        // Runs before the result is checked, so the cursor also goes back when Deserialize fails.
        if (position) position->SetPosition(saved);
        if (FAILED(hr)) return hr;
        // Gives the caller a reference of its own; the local one is released when element goes out
        // of scope.
        return element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    }

  private:
    HRESULT Fail(HRESULT hr, std::u16string_view text) {
        return kwxml::ReportError(hr, text, IidOf<IXMLSerializer>(), kSource);
    }
};

}  // namespace

KW_PLATFORM_CLASS(XmlSerializer, CLSID_XmlSerializer, u"vornPlatform.XmlSerializer");
