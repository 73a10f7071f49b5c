// Start-tag helpers shared by the TransactionResponse writers.
#pragma once

#include <initializer_list>
#include <utility>

#include "com/types.h"
#include "xml/xml_lists.h"
#include "xml/xml_writer.h"

namespace transaction_resp_xml {

// (namespace URI, conventional prefix)
using Binding = std::pair<const OLECHAR*, const OLECHAR*>;

// Declarations for the namespaces the writer has no prefix for at its current position, so a
// response written inside another document does not repeat the outer declarations.
HRESULT DeclareMissing(IXMLWriter* writer, std::initializer_list<Binding> bindings,
                       ComPtr<IXMLNamespaces>& declarations);

HRESULT NewAttributes(ComPtr<IXMLAttributes>& attributes);

}  // namespace transaction_resp_xml
