// The result as one JSON document for scripts: the context, the runs with
// the statistics of every row, the summary, the warnings with their
// figures, the verdicts, and each way of sleeping measured.
#pragma once

#include "json.h"
#include "result.h"

#include <string>

// The version of the document's layout; raised when a field changes
// meaning or form.
inline constexpr int JsonFormatVersion = 2;

// A row's per-sleep statistics as JSON; null where no sleep was timed.
Json SamplesJson(const RowFigures& row, const ReportContext& context, std::int32_t sleepsPerRun);

Json JsonDocument(const Result& result);
