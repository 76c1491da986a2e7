// The operator's configuration reference (Markdown, Turkish), made from the
// key tables alone: every key of the file with its type, default, meaning
// and who changes it. docs/YAPILANDIRMA.md is this text; config-reference
// writes it and its test compares the two.
#pragma once

#include <string>

namespace korvane::config {

std::string referenceMarkdown();

}  // namespace korvane::config
