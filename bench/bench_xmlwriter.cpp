// The streaming XML writer against a plain std::string append of the same bytes: a document of
// 1,000,000 small elements, each with an attribute and text (<item id="p17">place 17</item>),
// into an OutputBuffer large enough to hold it. Both sides take prepared inputs: the append its
// UTF-8 pieces, the writer its UTF-16 texts and attribute lists. For comparison, a run that also
// makes a new attribute list per element (as a caller without prepared lists does), and the
// floor of the writer's contract: the list read and the three stream writes per element that any
// writer must make, of ready bytes. Prints the MB/s of each, then those of the writer on
// prepared inputs and of the append in alternating runs, and last `ratio writer/append R`: the
// median of the alternating pairs' ratios, since on a shared machine two runs apart in time
// may see different machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "ratio_reporter.h"
#include "xml/xml_lists.h"
#include "xml/xml_lists_direct.h"
#include "xml/xml_writer.h"

namespace {

constexpr int kElements = 1000000;
constexpr size_t kValues = 4096;  // distinct values, used in turn
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

ComPtr<IXMLAttributes> NewAttributes(const std::u16string& id) {
    ComPtr<IXMLAttributes> a;
    if (FAILED(KwCreateInstance(CLSID_XmlAttributes, a))) std::abort();
    a->Add(u"id", nullptr, id.c_str());
    return a;
}

// The attribute values and texts, in the writer's UTF-16 and as the UTF-8 bytes they become.
struct Values {
    std::vector<std::u16string> ids16, texts16;
    std::vector<std::string> ids8, texts8;
    std::vector<ComPtr<IXMLAttributes>> attributes;  // id="..." for each value
    std::vector<std::string> startTags;              // <item id="...">
    Values() {
        for (size_t i = 0; i < kValues; ++i) {
            std::string id = "p" + std::to_string(i * 7919 % 100000);
            std::string text = "place " + std::to_string(i) + (i % 16 == 0 ? " & more" : "");
            ids8.push_back(id);
            texts8.push_back(i % 16 == 0 ? "place " + std::to_string(i) + " &amp; more" : text);
            ids16.push_back(Utf8ToUtf16(id));
            texts16.push_back(Utf8ToUtf16(text));
            attributes.push_back(NewAttributes(ids16.back()));
            startTags.push_back("<item id=\"" + id + "\">");
        }
    }
};
const Values& TheValues() {
    static const Values v;
    return v;
}

const std::string& AppendDocument(std::string& out) {
    const Values& v = TheValues();
    out.clear();
    out.append(kDeclaration);
    out.append("<items>");
    for (int i = 0; i < kElements; ++i) {
        const size_t k = size_t(i) % kValues;
        out.append("<item id=\"");
        out.append(v.ids8[k]);
        out.append("\">");
        out.append(v.texts8[k]);
        out.append("</item>");
    }
    out.append("</items>");
    return out;
}

// A writer on an output buffer that holds the whole document in memory.
struct WriterOnBuffer {
    ComPtr<IOutputBuffer> buffer;
    ComPtr<IXMLWriter> writer;
    explicit WriterOnBuffer(size_t bytes) {
        if (FAILED(KwCreateInstance(CLSID_OutputBuffer, buffer)) ||
            FAILED(KwCreateInstance(CLSID_XmlWriter, writer)) ||
            FAILED(buffer->Attach(nullptr, LONG(bytes), nullptr)))
            std::abort();
    }
    uint64_t Write(bool newLists) {
        const Values& v = TheValues();
        buffer->Restart(nullptr);
        writer->SetOutput(buffer.Get());
        writer->BeginDocument();
        writer->StartElement(u"items", nullptr, nullptr, nullptr, VARIANT_FALSE);
        for (int i = 0; i < kElements; ++i) {
            const size_t k = size_t(i) % kValues;
            ComPtr<IXMLAttributes> fresh = newLists ? NewAttributes(v.ids16[k]) : nullptr;
            writer->StartElement(u"item", nullptr, newLists ? fresh.Get() : v.attributes[k].Get(),
                                 nullptr, VARIANT_FALSE);
            writer->WriteText(v.texts16[k].c_str());
            writer->EndElement();
        }
        writer->EndDocument();
        uint64_t size = 0;
        buffer->get_Size(&size);
        return size;
    }
    std::string Bytes() {
        BString text;
        buffer->GetText(text.Put());
        return text.Utf8();
    }
};

size_t DocumentSize() {
    static const size_t size = [] {
        std::string s;
        return AppendDocument(s).size();
    }();
    return size;
}

// One buffer for all runs, so no run pays for the first touch of its memory.
WriterOnBuffer& TheWriter() {
    static WriterOnBuffer w(DocumentSize() + 4096);
    return w;
}

void BM_XmlWriter(benchmark::State& state) {
    const bool newLists = state.range(0) != 0;
    uint64_t bytes = 0;
    for (auto _ : state) bytes += TheWriter().Write(newLists);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_XmlWriter)->ArgName("newLists")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ContractFloor(benchmark::State& state) {
    const Values& v = TheValues();
    ComPtr<IOutputBuffer>& buffer = TheWriter().buffer;
    ComPtr<ISequentialStream> out;
    buffer->QueryInterface(IidOf<ISequentialStream>(), out.PutVoid());
    uint64_t bytes = 0;
    for (auto _ : state) {
        buffer->Restart(nullptr);
        ULONG written = 0;
        for (int i = 0; i < kElements; ++i) {
            const size_t k = size_t(i) % kValues;
            IXMLListDirect* list = nullptr;
            v.attributes[k]->QueryInterface(IidOf<IXMLListDirect>(),
                                            reinterpret_cast<void**>(&list));
            std::u16string_view local, ns, value;
            list->Item(0, &local, &ns, &value);
            list->Release();
            out->Write(v.startTags[k].data(), ULONG(v.startTags[k].size()), &written);
            out->Write(v.texts8[k].data(), ULONG(v.texts8[k].size()), &written);
            out->Write("</item>", 7, &written);
        }
        uint64_t size = 0;
        buffer->get_Size(&size);
        bytes += size;
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ContractFloor)->Unit(benchmark::kMillisecond);

void BM_StringAppend(benchmark::State& state) {
    std::string out;
    out.reserve(DocumentSize() + 4096);
    uint64_t bytes = 0;
    for (auto _ : state) {
        AppendDocument(out);
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_StringAppend)->Unit(benchmark::kMillisecond);

// The writer on prepared inputs and the append, one document each in turn: the MB/s of each
// and the ratio, as medians of the pairs.
struct Paired {
    double writer = 0, append = 0, ratio = 0;
};
Paired RunPaired(int pairs) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> writer, append, ratio;
    std::string out;
    out.reserve(DocumentSize() + 4096);
    for (int i = 0; i < pairs; ++i) {
        const auto t0 = Clock::now();
        const uint64_t bytes = TheWriter().Write(false);
        const auto t1 = Clock::now();
        AppendDocument(out);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = Clock::now();
        const double w = std::chrono::duration<double>(t1 - t0).count();
        const double a = std::chrono::duration<double>(t2 - t1).count();
        writer.push_back(double(bytes) / w / 1e6);
        append.push_back(double(out.size()) / a / 1e6);
        ratio.push_back(a / w);  // the two documents are the same bytes
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(writer), median(append), median(ratio)};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        // Both sides must produce the same document, or the ratio compares different work.
        std::string expected;
        AppendDocument(expected);
        if (TheWriter().Write(false), TheWriter().Bytes() != expected) {
            std::fprintf(stderr,
                         "bench_xmlwriter: the writer's document differs from the "
                         "appended one\n");
            return 1;
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double writer = reporter.counters["BM_XmlWriter/newLists:0"]["bytes_per_second"] / 1e6;
    const double withLists = reporter.counters["BM_XmlWriter/newLists:1"]["bytes_per_second"] / 1e6;
    const double append = reporter.counters["BM_StringAppend"]["bytes_per_second"] / 1e6;
    const double floor = reporter.counters["BM_ContractFloor"]["bytes_per_second"] / 1e6;
    std::printf("%d elements, %.1f MB per document\n", kElements, DocumentSize() / 1e6);
    std::printf("writer %.0f MB/s\n", writer);
    std::printf("writer, a new attribute list per element %.0f MB/s\n", withLists);
    std::printf("floor of the writer's contract (no formatting) %.0f MB/s\n", floor);
    std::printf("append %.0f MB/s\n", append);
    constexpr int kPairs = 21;
    const Paired paired = RunPaired(kPairs);
    std::printf("%d alternating runs: writer %.0f MB/s, append %.0f MB/s (medians)\n", kPairs,
                paired.writer, paired.append);
    std::printf("ratio writer/append %.2f\n", paired.ratio);
    return 0;
}
