/*
 * Tells tests whether generated XML is well-formed or valid. XmlParseProblem uses the platform
 * reader and turns to xmllint when the text stream class cannot be created; ValidateXml runs the
 * validation script. Both command-line paths write a temporary file, collect the output and judge
 * by the exit status.
 */
#include "support/test_paths.h"
#include "xml_test_support.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "com/factory.h"
#include "core/bstring.h"
#include "support/temp_registry.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace {

// Without the platform reader (a partial platform build), xmllint decides.
std::string XmllintProblem(const std::u16string& text) {
    TempDir dir;
    const std::string path = dir.Path() + "/doc.xml";
    {
        // The inner scope closes the file, so its content is on disk before xmllint reads it.
        std::ofstream out(path, std::ios::binary);
        out << Utf16ToUtf8(text);
    }
    // popen reads standard output alone, so errors are redirected into it.
    const std::string command = "xmllint --noout --nonet '" + path + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot run xmllint";
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), pipe)) output += buf.data();
    return pclose(pipe) == 0 ? std::string() : "does not parse: " + output;
}

}  // namespace

std::string XmlParseProblem(const std::u16string& text) {
    ComPtr<IXMLTextStream> stream;
    // Only this failure leads to xmllint; later ones are reported as problems.
    if (FAILED(KwCreateInstance(CLSID_XmlTextStream, stream))) return XmllintProblem(text);
    if (FAILED(stream->SetText(text.c_str()))) return "SetText failed";
    ComPtr<IXMLReader> reader;
    if (FAILED(KwCreateInstance(CLSID_XmlReader, reader))) return "no XmlReader";
    if (FAILED(reader->Load(stream.Get()))) return "does not parse";
    return {};
}

ValidationResult ValidateXml(const std::string& utf8, const std::string& extraArgs) {
    TempDir dir;
    const std::string path = dir.Path() + "/doc.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << utf8;
    }
    // extraArgs is left unquoted, so the shell splits it into separate options.
    const std::string command =
        TestPath("tools/validate-xml") + " " + extraArgs + " '" + path + "' 2>&1";
    ValidationResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), pipe)) result.output += buf.data();
    result.valid = pclose(pipe) == 0;
    return result;
}
