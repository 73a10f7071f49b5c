// GMLFeature: a row of the sample data written as a GML feature and read back gives the same
// values, in the plain and the full formats; ids, nils and the refusals of bad input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "classic/gml_feature_interface.h"
#include "classic/wfs_name_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/cursor.h"
#include "gdb/gdb_types.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
#include "gml/gml_utils.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Takes GMLFeature from row to XML text and back. The fixture registers the classes and writes a
// sample GeoPackage; WithPlaces opens it on a worker thread, publishes the fields and hands the
// table and its first row to the test body. Write serializes a feature to a string, and Read
// parses a string into another feature against a field list. Both helpers pass their settings
// through a property set, the context of the call. Values come back in field order, so the tests
// pair a written and a read value by field index.
constexpr const OLECHAR kNs[] = u"http://www.ostrel.org/wfs/app";

// A row whose values at the hidden indexes read as empty (left out of the GML).
class MaskedRecord final : public IRecord {
  public:
    // The inner record is borrowed without taking a reference. That holds because WithPlaces keeps
    // the row alive until the test body returns. A hidden index of -1 equals no field index, so
    // nothing would then be masked.
    MaskedRecord(IRecord* inner, LONG hidden) : inner_(inner), hidden_(hidden) {}
    // Answers for IUnknown and IRecord alone, so a caller cannot reach the wrapped row through
    // another interface and read the hidden value past get_Value. No count is taken on success,
    // since the counts here are constants.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IidOf<IUnknown>() || iid == IidOf<IRecord>()) {
            *out = static_cast<IRecord*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the counts are fixed numbers and Release never
    // deletes it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_Fields(IFields** out) override { return inner_->get_Fields(out); }
    HRESULT get_Value(LONG index, VARIANT* out) override {
        if (index == hidden_) {
            // VariantClear leaves VT_EMPTY, which is not the VT_NULL that a null column holds. It
            // also frees what the caller's variant held before, so that variant must be
            // initialized on entry.
            VariantClear(out);
            return S_OK;
        }
        return inner_->get_Value(index, out);
    }
    HRESULT get_OID(LONG* out) override { return inner_->get_OID(out); }
    HRESULT put_Value(LONG index, const VARIANT& value) override {
        return inner_->put_Value(index, value);
    }

  private:
    IRecord* inner_;
    LONG hidden_;
};

// Copies a blob's content into a string, so two blobs compare by length and bytes, embedded zeros
// included, and not by interface pointer. A value that is no blob stream gives the marker text,
// which then shows up in the failure message instead of crashing the test.
std::string BytesOf(const VARIANT& v) {
    ComPtr<IMemoryBlobStream> blob;
    // The type tag is tested first because punkVal shares a union with the other value members and
    // means nothing under another tag.
    if (v.vt != VT_UNKNOWN || !v.punkVal || FAILED(ComPtr<IUnknown>(v.punkVal).As(blob)))
        return "<not a blob>";
    Variant bytes;
    blob->ExportToVariant(bytes.Put());
    // The length comes from the array bounds and not from a terminator. The element count serves
    // as the byte count, so the exported array has to be one-dimensional with one-byte elements.
    return std::string(static_cast<const char*>(bytes.parray->pvData),
                       bytes.parray->rgsabound[0].cElements);
}

class GMLFeatureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration comes first because the tests create their objects by class id. The
        // members, registry_ among them, are already constructed when SetUp runs. A fatal failure
        // here keeps the test body from running.
        ASSERT_EQ(vornDllRegisterServer(), S_OK);
        path_ = dir_.Path() + "/sample.gpkg";
        ASSERT_TRUE(gpkg_fixture::WriteSample(path_));
    }

    // Runs body on a thread of its own, with the places table registered in that thread's
    // name manager (every field published).
    void WithPlaces(const std::function<void(ITable*, IRow*)>& body) {
        // A failed ASSERT inside the lambda leaves the lambda only: body is skipped, the thread is
        // still joined, and the test is marked failed but goes on after WithPlaces. The captures
        // by reference are valid because join comes before the function returns.
        std::thread t([&] {
            ComPtr<IWorkspace> ws;
            ASSERT_EQ(KwOpenWorkspace(path_.c_str(), ws.Put()), S_OK);
            ComPtr<ITable> table;
            ASSERT_EQ(ws.As<IFeatureWorkspace>()->OpenTable(BString(u"places").Get(), table.Put()),
                      S_OK);
            ComPtr<IWFSNameManager2> names;
            ASSERT_EQ(KwCreateInstance(CLSID_WFSNameManager, names), S_OK);
            // One name object identifies the table in both AddTable and the AddField calls below.
            ComPtr<IName> name;
            table.As<IDataset>()->get_FullName(name.Put());
            ASSERT_EQ(names->AddTable(name.Get(), nullptr), S_OK);
            ComPtr<IFields> fields;
            table->get_Fields(fields.Put());
            LONG count = 0;
            fields->get_FieldCount(&count);
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IField> field;
                fields->get_Field(i, field.Put());
                BString fieldName;
                field->get_Name(fieldName.Put());
                ASSERT_EQ(names->AddField(name.Get(), fieldName, nullptr, VARIANT_TRUE), S_OK);
            }
            // The search has no filter and just its first row is used, so that row has to hold the
            // blob that the round-trip test insists on.
            ComPtr<ICursor> cursor;
            ASSERT_EQ(table->Search(nullptr, VARIANT_FALSE, cursor.Put()), S_OK);
            ComPtr<IRow> row;
            ASSERT_EQ(cursor->NextRow(row.Put()), S_OK);
            body(table.Get(), row.Get());
            // The local reference to the name manager is dropped before DllCanUnloadNow is called.
            // The answer of that call is ignored, since the workspace, table, cursor and row are
            // still held at this point.
            names.Reset();
            DllCanUnloadNow();
        });
        t.join();
    }

    // Returns whatever text reached the buffer, even when Serialize fails. The failure is reported
    // through result alone, so a caller that passes no pointer doesn't see it. With a null classId
    // neither id property is set and idIndex is ignored.
    std::string Write(IGMLFeature* feature, LONG format, const OLECHAR* classId, LONG idIndex,
                      HRESULT* result = nullptr) {
        ComPtr<IStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream), S_OK);
        // The spill path lies in the fixture's temporary directory, beside the sample database.
        BString spill = BString::FromUtf8(dir_.Path() + "/spill.xml");
        EXPECT_EQ(stream.As<IOutputBuffer>()->Attach(nullptr, 4 << 20, spill.Get()), S_OK);
        ComPtr<IXMLWriter> writer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
        writer->SetOutput(stream.Get());
        ComPtr<IPropertySet> context;
        EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
        context->SetProperty(BString(GMLUtils::c_output_format_property), Variant(format));
        if (classId) {
            context->SetProperty(BString(GMLUtils::c_tableprop_objClassID), Variant(classId));
            context->SetProperty(BString(GMLUtils::c_tableprop_objIDIndex), Variant(idIndex));
        }
        // The output format and the id settings reach Serialize through the context alone; the
        // arguments carry just the element name and namespace. Wrapping the raw pointer in a
        // ComPtr gives access to As for the interface change.
        HRESULT hr = ComPtr<IGMLFeature>(feature).As<IXMLObjectElement>()->Serialize(
            writer.Get(), context.Get(), nullptr, u"places", kNs);
        if (result) *result = hr;
        BString text;
        stream.As<IOutputBuffer>()->GetText(text.Put());
        return text.Utf8();
    }

    // Returns the result of Deserialize alone; trouble in loading the text is recorded as a test
    // failure instead. With null fields the property is left out of the context altogether, which
    // is how the missing-fields refusal is provoked.
    static HRESULT Read(const std::string& xml, IFields* fields, IGMLFeature* feature) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        stream->SetText(BString::FromUtf8(xml).Get());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(stream.Get()), S_OK);
        ComPtr<IPropertySet> context;
        EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
        if (fields)
            context->SetProperty(BString(u"GMLFeatureFields"),
                                 Variant(static_cast<IUnknown*>(fields)));
        return ComPtr<IGMLFeature>(feature).As<IXMLObjectElement>()->Deserialize(
            reader.Get(), context.Get(), nullptr);
    }

    TempRegistry registry_;
    TempDir dir_;
    std::string path_;
};

TEST_F(GMLFeatureTest, ARowWrittenAndReadBackIsTheSameRow) {
    WithPlaces([&](ITable* table, IRow* row) {
        ComPtr<IFields> fields;
        table->get_Fields(fields.Put());
        LONG shape = -1;
        ComPtr<ITable>(table).As<IClassFieldIndexes>()->get_ShapeFieldIndex(&shape);
        // The geometry goes through the GML geometry classes, which are tested with them.
        MaskedRecord record(row, shape);
        LONG count = 0;
        fields->get_FieldCount(&count);
        bool sawBlob = false;
        // A new feature is written and a new one read for each format, so no state carries over
        // from one format to the next.
        for (LONG format : {3L, 0L, 2L}) {
            ComPtr<IGMLFeature> feature;
            ASSERT_EQ(KwCreateInstance(CLSID_GMLFeature, feature), S_OK);
            ASSERT_EQ(feature->PutRow(&record), S_OK);
            HRESULT hr = E_FAIL;
            // Only formats 0 and 3 carry an id attribute.
            std::string xml = Write(feature.Get(), format, format == 2 ? nullptr : u"5", 0, &hr);
            ASSERT_EQ(hr, S_OK) << format << ": " << Utf16ToUtf8(ErrorText());
            // Class id 5 appears in the id as the prefix F5__, in gml:id for format 3 and in fid
            // for format 0. The rest of the id is not checked.
            if (format == 3) {
                EXPECT_NE(xml.find("gml:id=\"F5__"), std::string::npos) << xml;
            } else if (format == 0) {
                EXPECT_NE(xml.find(" fid=\"F5__"), std::string::npos) << xml;
            }

            ComPtr<IGMLFeature> back;
            ASSERT_EQ(KwCreateInstance(CLSID_GMLFeature, back), S_OK);
            ASSERT_EQ(Read(xml, fields.Get(), back.Get()), S_OK) << Utf16ToUtf8(ErrorText()) << "\n"
                                                                 << xml;
            ComPtr<IFeatureValueList> values;
            ASSERT_EQ(back->get_Values(values.Put()), S_OK);
            LONG n = 0;
            values->get_Count(&n);
            // The masked shape still takes its slot in the list, so index i means the same column
            // in the row and in the values read back. The loop below depends on this, hence the
            // fatal check.
            ASSERT_EQ(n, count);
            for (LONG i = 0; i < count; ++i) {
                if (i == shape) continue;
                ComPtr<IField> field;
                fields->get_Field(i, field.Put());
                BString name;
                field->get_Name(name.Put());
                LONG type = -1;
                field->get_Type(&type);
                Variant original, read;
                row->get_Value(i, original.Put());
                values->get_Item(i, read.Put());
                // Blobs are compared by content because the two sides hold different stream
                // objects. A null blob is not VT_UNKNOWN and falls through to the ordinary type
                // check.
                if (type == fieldTypeBlob && original.vt == VT_UNKNOWN) {
                    sawBlob = true;
                    EXPECT_EQ(BytesOf(read), BytesOf(original)) << name.Utf8();
                    continue;
                }
                // A null is left out of the plain formats: the field keeps its default (null).
                EXPECT_EQ(read.vt, original.vt) << name.Utf8() << " format " << format;
                // Comparing both sides as text lets one check serve numbers, dates and strings. A
                // null doesn't convert to a string, so the texts are looked at only when the
                // original is not null.
                Variant a, b;
                VariantChangeType(a.Put(), &original, 0, VT_BSTR);
                VariantChangeType(b.Put(), &read, 0, VT_BSTR);
                if (original.vt != VT_NULL) {
                    EXPECT_EQ(BstrView(a.bstrVal), BstrView(b.bstrVal))
                        << name.Utf8() << " format " << format;
                }
            }
        }
        // Without this check the blob branch could go unvisited and the test would still pass.
        EXPECT_TRUE(sawBlob) << "the sample row has a blob";
    });
}

TEST_F(GMLFeatureTest, StateAndArgumentChecks) {
    WithPlaces([&](ITable* table, IRow* row) {
        ComPtr<IGMLFeature> feature;
        ASSERT_EQ(KwCreateInstance(CLSID_GMLFeature, feature), S_OK);
        EXPECT_EQ(feature->PutRow(nullptr), E_POINTER);
        HRESULT hr = S_OK;
        // No row has been accepted yet, as PutRow refused the null one, so Serialize has nothing
        // to write. The null class id keeps the id settings out of this check.
        Write(feature.Get(), 3, nullptr, -1, &hr);
        EXPECT_EQ(hr, E_UNEXPECTED) << "nothing held yet";
        BString ns;
        EXPECT_EQ(ComPtr<IGMLFeature>(feature).As<IXMLVersionSupport>()->get_MinNamespaceSupported(
                      ns.Put()),
                  S_OK);
        EXPECT_EQ(ns.View(), u"urn:vorn:schemas:geodatabase:9.3");

        LONG shape = -1;
        ComPtr<ITable>(table).As<IClassFieldIndexes>()->get_ShapeFieldIndex(&shape);
        // With the shape masked, the failure expected below comes from the format and id and not
        // from writing a geometry.
        MaskedRecord record(row, shape);
        ASSERT_EQ(feature->PutRow(&record), S_OK);
        Write(feature.Get(), 6, u"5", 0, &hr);
        EXPECT_EQ(hr, E_INVALIDARG) << "an id in a format that has no id attribute of its own";
        EXPECT_EQ(Utf16ToUtf8(ErrorText()), "GMLFeature: unsupported output format.");

        ComPtr<IFields> fields;
        table->get_Fields(fields.Put());
        // A row with an empty text checks only that the read fails, and its hr is then not
        // compared. The other rows check both the code and the message.
        const struct {
            const char* xml;
            IFields* fields;
            HRESULT hr;
            const char* text;
        } cases[] = {
            {"<places xmlns='urn:x'><name>a</name></places>", nullptr, E_INVALIDARG,
             "Fields not found in serialization environment."},
            {"<places xmlns='urn:x'/>", fields.Get(), E_INVALIDARG,
             "Found GMLFeature without properties."},
            {"<places xmlns='urn:x'><geom><Point/></geom></places>", fields.Get(), E_INVALIDARG,
             "Expected gml:<geometry> (eg gml:Point) element wasn't found."},
            {"<places xmlns='urn:x' xmlns:gml='http://www.opengis.net/gml'><geom><gml:Blob/>"
             "</geom></places>",
             fields.Get(), E_UNEXPECTED, "Unrecognized gml geometry type."},
            {"<places xmlns='urn:x'><pop>many</pop></places>", fields.Get(), E_INVALIDARG, ""},
        };
        for (const auto& c : cases) {
            // Clears the thread's error object so that a message left by the previous case cannot
            // satisfy this one.
            SetErrorInfo(0, nullptr);
            ComPtr<IGMLFeature> back;
            ASSERT_EQ(KwCreateInstance(CLSID_GMLFeature, back), S_OK);
            HRESULT got = Read(c.xml, c.fields, back.Get());
            EXPECT_TRUE(FAILED(got)) << c.xml;
            if (*c.text) {
                EXPECT_EQ(got, c.hr) << c.xml;
                EXPECT_NE(Utf16ToUtf8(ErrorText()).find(c.text), std::string::npos)
                    << c.xml << ": " << Utf16ToUtf8(ErrorText());
            }
        }
        // An unknown property is skipped; the others are read.
        ComPtr<IGMLFeature> back;
        ASSERT_EQ(KwCreateInstance(CLSID_GMLFeature, back), S_OK);
        // The read succeeds and still leaves a message about the skipped element, so error
        // information being present does not by itself mean failure here.
        EXPECT_EQ(Read("<places xmlns='urn:x'><nope>1</nope><pop>42</pop></places>", fields.Get(),
                       back.Get()),
                  S_OK);
        EXPECT_NE(Utf16ToUtf8(ErrorText()).find("invalid property: nope."), std::string::npos);
        ComPtr<IFeatureValueList> values;
        back->get_Values(values.Put());
        LONG pop = -1;
        fields->FindField(BString(u"pop").Get(), &pop);
        Variant v;
        values->get_Item(pop, v.Put());
        // The text 42 arrives as a 32-bit integer, which shows that it was converted to the
        // column's type and not kept as a string.
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, 42);
    });
}

// Servers such as MapServer write a null number as an empty element.
TEST_F(GMLFeatureTest, AnEmptyNumberOrDateReadsAsNull) {
    // The field list is built by hand, so this test needs neither the sample table nor the name
    // manager's thread.
    ComPtr<IFieldsEdit> fields;
    ASSERT_EQ(KwCreateInstance(CLSID_FieldDescriptorList, fields), S_OK);
    const std::pair<const OLECHAR*, LONG> columns[] = {{u"n", fieldTypeInteger},
                                                       {u"d", fieldTypeDouble},
                                                       {u"t", fieldTypeDate},
                                                       {u"s", fieldTypeString}};
    // The order of the columns fixes the value indexes used below: n is 0, d is 1, t is 2 and s is
    // 3.
    for (const auto& [name, type] : columns) {
        ComPtr<IFieldEdit> field;
        ASSERT_EQ(KwCreateInstance(CLSID_FieldDescriptor, field), S_OK);
        field->put_Name(BString(name).Get());
        field->put_Type(type);
        fields->AddField(field.Get());
    }
    ComPtr<IGMLFeature> feature;
    ASSERT_EQ(KwCreateInstance(CLSID_GMLFeature, feature), S_OK);
    // Three spellings of empty are covered: an open and close pair, an element holding a single
    // blank, and a self-closed element.
    ASSERT_EQ(Read("<f xmlns='urn:x'><n></n><d> </d><t/><s></s></f>", fields.Get(), feature.Get()),
              S_OK);
    ComPtr<IFeatureValueList> values;
    ASSERT_EQ(feature->get_Values(values.Put()), S_OK);
    for (LONG i = 0; i < 3; ++i) {
        Variant v;
        values->get_Item(i, v.Put());
        EXPECT_EQ(v.vt, VT_NULL) << i;
    }
    Variant text;
    // For a string column empty text is a value of its own: it reads as an empty string and not as
    // null.
    values->get_Item(3, text.Put());
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(BstrView(text.bstrVal), u"");
    // Text that is no number still fails.
    EXPECT_EQ(Read("<f xmlns='urn:x'><n>many</n></f>", fields.Get(), feature.Get()),
              DISP_E_TYPEMISMATCH);
}

}  // namespace
