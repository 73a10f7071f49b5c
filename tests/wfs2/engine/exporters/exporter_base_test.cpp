/*
 * Drives the exporters without a server or a data source: the tests call the writer's steps
 * themselves and collect the output in a stream with a byte limit. The order is StreamInto,
 * BeginDocument, BeginFeatureType, optionally BeginFeatures with the counts, then the features,
 * EndDocument and WriteResponse. Giving the counts early lets features go out while they are
 * written; without them the document is built first and sent at the end. The other tests cover the
 * body buffer that spills to disk and the formatting of single values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "core/variant.h"
#include "support/temp_registry.h"
#include "wfs2/engine/exporters/document_body.h"
#include "wfs2/engine/exporters/wfs2_exporter_gml321.h"
#include "wfs2/intake/exception_report.h"

namespace {

// A response stream that takes limit bytes and refuses the rest.
class LimitedStream final : public KwObject<IStream> {
  public:
    explicit LimitedStream(size_t limit) : limit_(limit) {}
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // A block is taken whole or not at all. With a limit of 1000, a first block of 600 is stored
    // and a second of 600 is refused, since 1200 is too much; written then stays 0 and bytes keeps
    // the first 600.
    HRESULT Write(const void* buf, ULONG cb, ULONG* written) override {
        if (written) *written = 0;
        if (bytes.size() + cb > limit_) return E_FAIL;
        bytes.append(static_cast<const char*>(buf), cb);
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
    std::string bytes;

  private:
    size_t limit_;
};

// Writes n features of one text property into writer.
void Fill(WFS2ExporterBase& writer, int n) {
    // The value holds '<', '&' and quotes so that the output also shows the escaping.
    Variant text(u"a < b & \"c\"");
    for (int i = 0; i < n; ++i) {
        // The ids count from 1, so the features are t.1 to t.n.
        const std::u16string id = u"t." + Utf8ToUtf16(std::to_string(i + 1));
        writer.BeginFeature(id, u"t");
        writer.WriteProperty(id, nullptr, 4, 0, u"name", text);
        writer.EndFeature(u"t");
    }
}

// Opens the document and its single feature type. It has to run after StreamInto and before
// BeginFeatures or Fill. The report is only lent to the writer and must outlive it, which is why
// the callers declare it first.
void Begin(WFS2ExporterBase& writer, ExceptionReport& report) {
    writer.BeginDocument(nullptr, u"2.0.0", u"http://h/wfs?a=\"b\"", u"app", u"http://x/app", false,
                         u"2015-01-01T00:00:00Z", 4326, true, &report);
    writer.BeginFeatureType(u"t", u"geom", 4326, true, nullptr);
}

// A failure after features went out leaves an entry, so the answer is the exception report,
// never a document that looks whole.
TEST(ExporterOutput, FailuresAfterTheFirstBytesAreReported) {
    struct Case {
        const char* label;
        bool countsFirst;
        int announced;  // features announced by BeginFeatures
        size_t limit;   // bytes the stream takes
    };
    // The name element of one feature takes 49 bytes, so 4000 features need at least 196000 and
    // overrun the limit of 100000 partway. The second case announces nothing, so its small limit
    // is met at the end. The third has ample room, which leaves the missing feature 4001 as the
    // only cause of an entry.
    const Case cases[] = {
        {"the stream refuses the rest", true, 4000, 100000},
        {"the stream refuses at the end", false, 0, 1000},
        {"fewer features than announced", true, 4001, size_t(1) << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExceptionReport report;
        ComPtr<LimitedStream> stream = ComPtr<LimitedStream>::Adopt(new LimitedStream(c.limit));
        WFS2ExporterGML321 writer(false);
        writer.StreamInto(stream.Get());
        Begin(writer, report);
        // If this writer did not want the counts first, the cases would not test what their labels
        // say.
        ASSERT_TRUE(writer.WantsCountsFirst());
        if (c.countsFirst) writer.BeginFeatures(c.announced, c.announced);
        Fill(writer, 4000);
        writer.EndFeatureType();
        writer.EndDocument(4000);
        // The report is read only after this call, because a document that was held back meets the
        // stream's limit here.
        writer.WriteResponse(stream.Get());
        EXPECT_FALSE(report.Empty());
    }
    // The same document streamed whole and built at the end are the same bytes.
    std::string streamed, built;
    // Both runs hand over the stream; the call of BeginFeatures is the only difference between
    // them.
    for (bool countsFirst : {true, false}) {
        ExceptionReport report;
        ComPtr<LimitedStream> stream =
            ComPtr<LimitedStream>::Adopt(new LimitedStream(size_t(1) << 30));
        WFS2ExporterGML321 writer(false);
        writer.StreamInto(stream.Get());
        Begin(writer, report);
        if (countsFirst) writer.BeginFeatures(4000, 4000);
        Fill(writer, 4000);
        writer.EndDocument(4000);
        writer.WriteResponse(stream.Get());
        EXPECT_TRUE(report.Empty());
        (countsFirst ? streamed : built) = stream->bytes;
    }
    EXPECT_EQ(streamed, built);
    // The counts stand in the document's header in both runs, though the built one learns them
    // only at EndDocument.
    EXPECT_NE(built.find("numberMatched=\"4000\" numberReturned=\"4000\""), std::string::npos);
    EXPECT_NE(built.find("<app:name>a &lt; b &amp; &quot;c&quot;</app:name>"), std::string::npos);
    // The end point comes from the request URL: it cannot end its attribute.
    EXPECT_NE(built.find("http://h/wfs?a=&quot;b&quot;?service=wfs&amp;version=2.0.0"),
              std::string::npos);
}

// The body spills beyond its memory and reads back whole; its file goes with it.
TEST(DocumentBody, SpillsAndReadsBackInOrder) {
    // Declared before the body, so the folder still exists when the body removes its file.
    TempDir dir;
    std::string expected, got;
    {
        // The 5000 pieces have 11 to 14 bytes each and come to 68890 in all, far beyond the 1000
        // given here. The inner scope ends the body's life before the folder is checked for being
        // empty.
        DocumentBody body(1000);
        body.SetSpillFolder(Utf8ToUtf16(dir.Path()));
        for (int i = 0; i < 5000; ++i) {
            const std::string piece = "<f n=\"" + std::to_string(i) + "\"/>\n";
            expected += piece;
            body.Text() += piece;
            body.Flush();
        }
        EXPECT_FALSE(std::filesystem::is_empty(dir.Path()));
        EXPECT_EQ(body.Size(), expected.size());
        // The callback may receive the content in several blocks, so it appends, and it returns
        // true to ask for more.
        ASSERT_TRUE(body.WriteTo([&](const char* b, size_t n) {
            got.append(b, n);
            return true;
        }));
        EXPECT_FALSE(body.Failed());
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Attribute texts: the defaults of nulls by type, escaping, dates cut to the day only in
// compliantMode, and the srsName forms by GML version.
TEST(ExporterValues, FormatsByFieldTypeAndVersion) {
    ExceptionReport report;
    WFS2ExporterGML321 writer(false);
    // This document is begun without compliantMode, so the date below keeps its time of day.
    writer.BeginDocument(nullptr, u"2.0.0", u"", u"app", u"u", false, u"", 4326, false, &report);
    const Variant null = Variant::Null();
    // Nulls of types 1 and 3 become a zero in the form of their type, "0" and "0.0"; types 4 and 5
    // give an empty text.
    EXPECT_EQ(writer.FormatXmlValue(1, null), u"0");
    EXPECT_EQ(writer.FormatXmlValue(3, null), u"0.0");
    EXPECT_EQ(writer.FormatXmlValue(4, null), u"");
    EXPECT_EQ(writer.FormatXmlValue(5, null), u"");
    EXPECT_EQ(writer.FormatXmlValue(4, Variant(u"<a href=\"x\">&'")),
              u"&lt;a href=&quot;x&quot;&gt;&amp;&apos;");
    EXPECT_EQ(writer.FormatXmlValue(3, Variant(0.1)), u"0.1");
    EXPECT_EQ(writer.FormatXmlValue(1, Variant(LONG(-42))), u"-42");
    DATE date = 0;
    ASSERT_TRUE(KwDateFromParts(KwDateTime{2020, 1, 2, 10, 11, 12, 0}, &date));
    EXPECT_EQ(writer.FormatXmlValue(5, Variant::Date(date)), u"2020-01-02T10:11:12");
    // The result has no quotes around it, so a caller that writes a JSON string adds them, and
    // must not do so for null.
    EXPECT_EQ(FormatJsonValue(Variant(u"a\"b\\c\nd")), u"a\\\"b\\\\c\\nd");
    EXPECT_EQ(FormatJsonValue(null), u"null");
    // The first argument is the GML version without dots. 311 puts a 6.9 into the URN where 321
    // leaves that place empty, and 0 gives the same form as 321.
    EXPECT_EQ(FormatSrsCode(212, 4326), u"EPSG:4326");
    EXPECT_EQ(FormatSrsCode(311, 4326), u"urn:ogc:def:crs:EPSG:6.9:4326");
    EXPECT_EQ(FormatSrsCode(321, 4326), u"urn:ogc:def:crs:EPSG::4326");
    EXPECT_EQ(FormatSrsCode(0, 3857), u"urn:ogc:def:crs:EPSG::3857");
    EXPECT_EQ(VornJsonFieldTypeName(7), u"vornFieldTypeGeometry");
    EXPECT_EQ(VornJsonFieldTypeName(13), u"vornFieldTypeUknown");
}

}  // namespace
