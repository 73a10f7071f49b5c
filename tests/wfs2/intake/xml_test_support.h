// Checks of generated XML for the intake tests: well-formedness through the platform XML reader
// and schema validity through the shared validate-xml tool.
#pragma once

#include <string>

// Empty when text parses as an XML document with the platform reader; else why it did not.
std::string XmlParseProblem(const std::u16string& text);

struct ValidationResult {
    bool valid = false;
    std::string output;
};
// Writes utf8 to a temporary file and runs validate-xml on it.
ValidationResult ValidateXml(const std::string& utf8, const std::string& extraArgs = "");
