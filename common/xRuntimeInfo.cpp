/*
 * Schedules a save group's next target save time on a grid of fixed intervals counted from
 * midnight, and counts the slots lost when saves fall behind. There are two parallel schedules,
 * one in whole seconds on date values and one in milliseconds on DatetimeWithMilliSeconds; the
 * counting methods choose by IsHighSpeedSaver. The last save and the last counted slot together
 * form the basis for counting lost slots, so each slot is counted once; CountinuousOverrunCount
 * accumulates a series and FirstOverrunTime holds its start. RestartFromClock clears the basis
 * when the clock has fallen behind the schedule.
 */
#include "common/xRuntimeInfo.h"

#include <algorithm>
#include <cmath>

#include "common/DateUtil.h"
#include "common/Failure.h"
#include "common/ProgramHooks.h"

namespace {

constexpr int16_t kMaxCount = 32767;

// Lost slots are counted up to the largest count the run state can hold; a longer series
// saturates instead of stopping the schedule.
int16_t AddLost(int16_t count, double lost) {
    const double sum = static_cast<double>(count) + lost;
    // Example: 32760 plus 10 lost gives 32767 instead of wrapping negative.
    if (sum >= kMaxCount) return kMaxCount;
    return static_cast<int16_t>(sum);
}

double SlotsBetween(double from, double to, double interval) {
    // Example: 125 seconds at a 60-second interval gives 2.08, rounded to 2.
    return Numbers::RoundHalfEven(static_cast<double>(DateUtil::SecondsBetween(from, to)) / interval);
}

}  // namespace

double xRuntimeInfo::SearchLastTargetSaveTime(double StartDT, int32_t TimeInterval) const {
    if (TimeInterval == 0) throw Failure(FailureNumber::DivisionByZero, QStringLiteral("Division by zero"));
    const auto f = DateUtil::ToFields(StartDT);
    if (!f)
        throw Failure(FailureNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
    const double s = f->hour * 3600.0 + f->minute * 60.0 + f->second;
    // The time of day, already rounded to the second, is floored to a multiple of the interval
    // from midnight: 10:07:45 with 300 s is 36465 s, floored to 36300, 10:05:00.
    const double g = std::floor(s / TimeInterval) * TimeInterval;
    DateUtil::Fields r = *f;
    r.hour = static_cast<int>(std::floor(g / 3600));
    r.minute = static_cast<int>(std::fmod(std::floor(g / 60), 60));
    r.second = static_cast<int>(std::fmod(g, 60));
    r.millisecond = 0;
    return *DateUtil::FromFields(r);
}

void xRuntimeInfo::SetupNextTargetSaveTime(double tmpNow) {
    const double interval = SaveTimeInterval;
    // The grid is searched with the interval as an int32; where ToInt32 yields nothing, the
    // schedule stops with Overflow.
    const auto whole = Numbers::ToInt32(interval);
    if (!whole) throw Failure(FailureNumber::Overflow, QStringLiteral("Overflow"));
    const double S = SearchLastTargetSaveTime(tmpNow, *whole);
    double target = 0;
    if (IsFirstSaveTime) {
        // The first target is the grid slot after the one containing now.
        target = DateUtil::AddSeconds(S, interval);
    } else {
        target = DateUtil::AddSeconds(LastSavedTime, interval);
        // If one step from the last save is already behind the clock, the schedule jumps to the
        // slot after now rather than catching up one slot at a time.
        if (target < tmpNow) target = DateUtil::AddSeconds(S, interval);
        // Lost slots since the later of the last save and the last slot already counted (a series
        // may have been opened by a dropped write, with no slot counted since the save).
        const double basis = std::max(LastSavedTime, lastCountedSlot_);
        if (DateUtil::SecondsBetween(basis, S) > 0) {
            // Example: interval 60, last save 10:00:00, now 10:03:30: S is 10:03:00, the target
            // jumps to 10:04:00 and n is 180 / 60 = 3, the slots 10:01, 10:02 and 10:03.
            const double n = SlotsBetween(basis, S, interval);
            if (CountinuousOverrunCount != 0) {
                CountinuousOverrunCount = AddLost(CountinuousOverrunCount, n);
            } else {
                // A new series starts at the target that was missed first; only this start is
                // logged, and later additions are silent.
                FirstOverrunTime = TargetSaveTime;
                CountinuousOverrunCount = AddLost(0, n);
                // With AMPM in the format, hh and HH both give 12-hour hours, so both times in the
                // line read alike.
                WriteLog(DateUtil::Format(DateUtil::Now(), QStringLiteral("yyyy/MM/dd hh:mm:ss AMPM")) +
                         QStringLiteral(" | Warning | Ledgrix.") + ModuleName +
                         QStringLiteral(" | [Overrun ") +
                         DateUtil::Format(FirstOverrunTime, QStringLiteral("yyyy/MM/dd HH:mm:ss AMPM")) +
                         QStringLiteral("] Loss ") + Numbers::NumberText(n) +
                         QStringLiteral(" times records. (SetupNextTargetSaveTime)"));
            }
            // Recording S keeps the next call from counting these slots again.
            lastCountedSlot_ = S;
        }
    }
    TargetSaveTime = target;
    // Measured from the clock read now, not from tmpNow, and rounded to the nearest second.
    CyclicTimerIntervalSec = static_cast<int32_t>(DateUtil::SecondsBetween(DateUtil::Now(), TargetSaveTime));
}

DatetimeWithMilliSeconds xRuntimeInfo::SearchLastTargetSaveTimeWithMilliSeconds(
    const DatetimeWithMilliSeconds& start, Numbers::Fixed4 interval) const {
    if (interval.raw == 0) throw Failure(FailureNumber::DivisionByZero, QStringLiteral("Division by zero"));
    const double day = start.DateTime();
    const auto f = DateUtil::ToFields(day);
    if (!f)
        throw Failure(FailureNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
    // t is the millisecond of the day: DateTime carries whole seconds, which ToFields gives back
    // exactly, and ValueMilliseconds adds the rest.
    const double t = (f->hour * 3600.0 + f->minute * 60.0 + f->second) * 1000.0 + start.ValueMilliseconds();
    const double iv = interval.ToDouble();
    // The grid time is rounded to whole milliseconds first and then added to the day's midnight,
    // so a time of x.9995 s or later carries into the next second, minute, hour or day.
    const double g = Numbers::RoundHalfEven(std::floor(t / iv) * iv);
    DateUtil::Fields midnight = *f;
    midnight.hour = midnight.minute = midnight.second = 0;
    DatetimeWithMilliSeconds out;
    // SetTo takes milliseconds beyond one second, so g can be the whole offset from midnight:
    // 10:00:00.250 on a 100 ms grid gives g 36000200, 10:00:00.200.
    out.SetTo(*DateUtil::FromFields(midnight), Numbers::Fixed4::FromDouble(g));
    return out;
}

void xRuntimeInfo::SetupNextTargetSaveTimeWithMilliSeconds(const DatetimeWithMilliSeconds& now) {
    const Numbers::Fixed4 interval = SaveTimeIntervalWithMilliSeconds;
    const DatetimeWithMilliSeconds S = SearchLastTargetSaveTimeWithMilliSeconds(now, interval);
    DatetimeWithMilliSeconds target;
    if (IsFirstSaveTime) {
        // Unlike the seconds schedule, the first target is the grid slot at or before now itself.
        target.CopyFrom(S);
    } else {
        target.CopyFrom(LastSavedTimeWithMilliSeconds);
        target.AddMilliSeconds(interval);
        // Behind the clock: jump to the slot after the current grid slot.
        if (target.Compare(now) < 0) {
            target.CopyFrom(S);
            target.AddMilliSeconds(interval);
        }
        const DatetimeWithMilliSeconds& basis =
            LastSavedTimeWithMilliSeconds.Compare(lastCountedSlotWithMilliSeconds_) >= 0
                ? LastSavedTimeWithMilliSeconds
                : lastCountedSlotWithMilliSeconds_;
        if (S.Compare(basis) > 0) {
            const double n =
                Numbers::RoundHalfEven(S.MilliSecondsDiff(basis).ToDouble() / interval.ToDouble());
            if (CountinuousOverrunCount != 0) {
                CountinuousOverrunCount = AddLost(CountinuousOverrunCount, n);
            } else {
                FirstOverrunTimeWithMilliSeconds.CopyFrom(TargetSaveTimeWithMilliSeconds);
                CountinuousOverrunCount = AddLost(0, n);
                WriteLog(DateUtil::Format(DateUtil::Now(), QStringLiteral("yyyy/MM/dd hh:mm:ss AMPM")) +
                         QStringLiteral(" | Warning | Ledgrix.") + ModuleName +
                         QStringLiteral(" | [Overrun ") +
                         FirstOverrunTimeWithMilliSeconds.FormatString(
                             QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM")) +
                         QStringLiteral("] Loss ") + Numbers::NumberText(n) +
                         QStringLiteral(" times records. (SetupNextTargetSaveTimeWithMilliSeconds)"));
            }
            // Counted up to S, as in the seconds schedule.
            lastCountedSlotWithMilliSeconds_.CopyFrom(S);
        }
    }
    TargetSaveTimeWithMilliSeconds.CopyFrom(target);
}

void xRuntimeInfo::ReleaseDatabaseObjects() {
    rs.reset();
    conn.reset();
}

void xRuntimeInfo::CountLost(double first, const DatetimeWithMilliSeconds& firstWithMilliSeconds, double n) {
    // The series' first lost time is its earliest one.
    if (IsHighSpeedSaver) {
        // The earlier of the open series' start and this slot is kept, so losses counted out of
        // order still start the series at its earliest one.
        if (CountinuousOverrunCount == 0 ||
            firstWithMilliSeconds.Compare(FirstOverrunTimeWithMilliSeconds) < 0)
            FirstOverrunTimeWithMilliSeconds.CopyFrom(firstWithMilliSeconds);
    } else if (CountinuousOverrunCount == 0 || first < FirstOverrunTime) {
        FirstOverrunTime = first;
    }
    CountinuousOverrunCount = AddLost(CountinuousOverrunCount, n);
}

void xRuntimeInfo::CountBusySlot(bool kept) {
    // A slot that could not be kept is one lost record at its target time.
    if (!kept) CountLost(TargetSaveTime, TargetSaveTimeWithMilliSeconds, 1);
    if (IsHighSpeedSaver) {
        LastSavedTimeWithMilliSeconds.CopyFrom(TargetSaveTimeWithMilliSeconds);
        lastCountedSlotWithMilliSeconds_.CopyFrom(TargetSaveTimeWithMilliSeconds);
    } else {
        LastSavedTime = TargetSaveTime;
        // Both the last save and the last counted slot move to the target, so the next setup does
        // not count this slot or any before it.
        lastCountedSlot_ = TargetSaveTime;
    }
    // The slot is done with, as a saved one is: the schedule goes on from it.
    IsFirstSaveTime = false;
}

void xRuntimeInfo::CountLostRecord(const DatetimeWithMilliSeconds& time) {
    CountLost(time.DateTime(), time, 1);
}

void xRuntimeInfo::CountDueSlots(double tmpNow, const DatetimeWithMilliSeconds& tmpNowWithMilliSeconds) {
    const double late =
        IsHighSpeedSaver ? tmpNowWithMilliSeconds.MilliSecondsDiff(TargetSaveTimeWithMilliSeconds).ToDouble()
                         : static_cast<double>(DateUtil::SecondsBetween(TargetSaveTime, tmpNow));
    const double interval = IsHighSpeedSaver ? SaveTimeIntervalWithMilliSeconds.ToDouble() : SaveTimeInterval;
    if (!(interval > 0) || late < 0) return;
    // Counts the target slot plus every full interval since: 130 s late at 60 s gives floor(2.17)
    // + 1 = 3. A non-positive or NaN interval, or a target still ahead, counts nothing.
    CountLost(TargetSaveTime, TargetSaveTimeWithMilliSeconds, std::floor(late / interval) + 1);
}

bool xRuntimeInfo::IsAheadOfClock(double tmpNow,
                                  const DatetimeWithMilliSeconds& tmpNowWithMilliSeconds) const {
    if (IsHighSpeedSaver)
        return TargetSaveTimeWithMilliSeconds.MilliSecondsDiff(tmpNowWithMilliSeconds).raw >
               SaveTimeIntervalWithMilliSeconds.raw;
    // True when the target lies more than one interval after now, as when the clock is set back:
    // target 10:05:00, now 10:03:30 and 60 s give 90 > 60.
    return static_cast<double>(DateUtil::SecondsBetween(tmpNow, TargetSaveTime)) > SaveTimeInterval;
}

void xRuntimeInfo::RestartFromClock(double tmpNow, const DatetimeWithMilliSeconds& tmpNowWithMilliSeconds) {
    // Slots counted or saved ahead of the clock are no basis for the lost-slot count any more.
    IsFirstSaveTime = true;
    lastCountedSlot_ = 0;
    lastCountedSlotWithMilliSeconds_ = DatetimeWithMilliSeconds();
    // With IsFirstSaveTime set, the setup takes its first-save branch and counts no lost slots.
    if (IsHighSpeedSaver)
        SetupNextTargetSaveTimeWithMilliSeconds(tmpNowWithMilliSeconds);
    else
        SetupNextTargetSaveTime(tmpNow);
}
