#pragma once
// The views' two URI schemes: `app` serves the embedded front-end files (origin
// app://localhost), `asset` serves files of the data folders to the pages, with byte ranges.
#include <webkit2/webkit2.h>

#include "shell/common/definition.hpp"

namespace cantrela {

// Registers both schemes on `context`, secure and CORS-enabled. `definition` outlives the context.
// With `log_served` (automation), every embedded file served is logged with the time its lookup
// and decoding took, so scenarios see what a page fetched and when, and benchmarks what it cost.
void register_schemes(WebKitWebContext* context, const AppDefinition& definition, bool log_served);

}  // namespace cantrela
