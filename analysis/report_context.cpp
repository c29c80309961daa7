// The timer as the measurement had it, and what a raise did to it.
#include "report_context.h"

// Answers questions about the timer from readings already stored in the context. MeasuredTimer
// picks the state in force, a run's raise before a held setting before the initial reading.
// RaiseResult compares the readings before and during a raise, by slack or by interval according
// to the kind of the first, and a missing reading gives Unknown. PerProcessTimerRequests depends
// only on the system's version text.
const TimerState& MeasuredTimer(const ReportContext& context)
{
    if (context.timerRaised) {
        return *context.timerRaised;
    }
    return context.timerHeld ? *context.timerHeld : context.timerBefore;
}

RaiseOutcome RaiseResult(const ReportContext& context)
{
    if (!context.raise || !context.timerRaised) {
        return RaiseOutcome::Unknown;
    }
    const TimerState& before = context.timerBefore;
    const TimerState& raised = *context.timerRaised;
    if (before.kind == TimerState::Kind::Slack) {
        if (!before.slackNs || !raised.slackNs) {
            return RaiseOutcome::Unknown;
        }
        // Smaller is finer: 50000 ns to 1 is Granted, 1 to 1 is AlreadyFinest.
        return *raised.slackNs < *before.slackNs ? RaiseOutcome::Granted
            : *before.slackNs <= 1               ? RaiseOutcome::AlreadyFinest
                                                 : RaiseOutcome::NotGranted;
    }
    if (!before.current100ns || !raised.current100ns) {
        return RaiseOutcome::Unknown;
    }
    if (*raised.current100ns < *before.current100ns) {
        return RaiseOutcome::Granted;
    }
    return before.finest100ns && *before.current100ns <= *before.finest100ns ? RaiseOutcome::AlreadyFinest
                                                                             : RaiseOutcome::NotGranted;
}

std::optional<bool> PerProcessTimerRequests(const SystemFacts& facts)
{
    // "major.minor.build", read by hand: sscanf would bring imports that
    // Windows 2000's msvcrt lacks.
    unsigned numbers[3] = {0, 0, 0};
    std::size_t part = 0;
    bool digits = false;
    for (const char c : facts.version) {
        // Below 100000000, one more digit still fits in 32 bits.
        if (c >= '0' && c <= '9' && numbers[part] < 100000000) {
            numbers[part] = numbers[part] * 10 + static_cast<unsigned>(c - '0');
            digits = true;
        } else if (c == '.' && digits && part < 2) {
            ++part;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    // Exactly three parts are needed, the last not empty: "10.0" and "10.0." both give null.
    if (facts.os != "Windows" || part != 2 || !digits) {
        return std::nullopt;
    }
    // 10.0.19045 passes, 10.0.18363 does not.
    return numbers[0] > 10 || (numbers[0] == 10 && numbers[2] >= 19041);
}
