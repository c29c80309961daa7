// What protects the reading of a measurement, as data: the timer's request
// that did nothing, a slack not as asked, and each row's timer changed,
// clocks that disagree, a busy system, sleeps that ended early.
#pragma once

#include "figure.h"
#include "report_context.h"
#include "row_figures.h"

#include <string>
#include <vector>

// A warning as data: its kind (a stable name for scripts), the sentence
// people read, and its figures.
struct Warning {
    std::string kind;
    std::string message;
    std::vector<Figure> figures;
};

// The measurement's warnings: the timer request's, then each way's rows',
// each named by its way where it was measured by mechanism among several
// (`severalWays`) and by its CPU where every CPU was measured.
std::vector<Warning> MeasurementWarnings(
    const ReportContext& context, const std::vector<MechanismResult>& mechanisms, bool byMechanism, bool severalWays);
