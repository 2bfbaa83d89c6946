/*
 * Converts between date values (days since 1899-12-30, with the time of day as the fraction),
 * calendar fields, QDateTime and text, and reads the local clock. SplitDate and FromDayAndMs are
 * the two ends of most conversions: one breaks a value into a whole day and a forward-counting
 * millisecond of that day, the other builds a value back from them. Format reads through ToFields,
 * so its text is to the whole second; FormatWithMilliseconds splices milliseconds in afterwards.
 * The clock is read through a replaceable function and cached per thread, with one time-zone
 * lookup per second.
 */
#include "common/DateUtil.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace DateUtil {
namespace {

// Day zero of every date value; QDate::daysTo and addDays against it give the whole-day part.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// Date values before the epoch count whole days backwards and the fraction forwards.
double FromDayAndMs(qint64 days, qint64 ms) {
    const double frac = static_cast<double>(ms) / kMsPerDay;
    // Negative values keep the fraction on the far side of zero: day -1 with 6:00 (21600000 ms)
    // gives -1.25, not -0.75, so trunc in SplitDate gets the same day back.
    if (days >= 0) return static_cast<double>(days) + frac;
    return static_cast<double>(days) - frac;
}

// Days far beyond the years 100 to 9999; tested before any conversion to an integer.
constexpr double kMaxDays = 1e8;

bool SplitDate(double date, qint64& days, qint64& ms) {
    // Rejects NaN, infinities and anything beyond kMaxDays before the casts below, which are
    // undefined for doubles out of the integer's range.
    if (!std::isfinite(date) || std::fabs(date) > kMaxDays) return false;
    const double whole = std::trunc(date);
    double frac = std::fabs(date - whole);
    days = static_cast<qint64>(whole);
    // Example: -1.25 splits into whole -1 and frac 0.25, so days -1 and ms 21600000, the same pair
    // FromDayAndMs built it from.
    ms = static_cast<qint64>(std::llround(frac * kMsPerDay));
    if (date < 0 && whole == 0.0 && frac > 0) days = 0;  // -0.x: same day as the epoch
    // The fraction counts forwards on both sides of the epoch: a full day carries to the next.
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        // A fraction within half a millisecond of 1 rounds to 86400000 ms; carrying it keeps ms
        // below a day, as QTime::fromMSecsSinceStartOfDay in ToDateTime needs.
        days += 1;
    }
    return true;
}

}  // namespace

std::optional<double> FromFields(const Fields& f) {
    // Range and validity are checked here, so callers may fill Fields freely; QDate rejects
    // impossible days such as February 30.
    if (f.year < 100 || f.year > 9999) return std::nullopt;
    const QDate d(f.year, f.month, f.day);
    if (!d.isValid()) return std::nullopt;
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59 ||
        f.millisecond < 0 || f.millisecond > 999)
        return std::nullopt;
    // Example: 1899-12-29 12:00 gives days -1 and ms 43200000, hence -1.5.
    const qint64 days = kEpoch.daysTo(d);
    const qint64 ms = ((f.hour * 60LL + f.minute) * 60LL + f.second) * 1000LL + f.millisecond;
    return FromDayAndMs(days, ms);
}

std::optional<Fields> ToFields(double date) {
    qint64 days = 0, ms = 0;
    if (!SplitDate(date, days, ms)) return std::nullopt;
    // Round to the nearest second, as date values are used to the whole second.
    qint64 secs = (ms + 500) / 1000;
    // ms below a full day can still round up to 86400 seconds (from 86399.5 s on); that becomes
    // 00:00:00 of the next day.
    if (secs >= 86400) {
        secs -= 86400;
        days += 1;
    }
    const QDate d = kEpoch.addDays(days);
    Fields f;
    d.getDate(&f.year, &f.month, &f.day);
    // Checked after addDays, since a value inside kMaxDays can still land outside years 100 to
    // 9999.
    if (!d.isValid() || f.year < 100 || f.year > 9999) return std::nullopt;
    f.hour = static_cast<int>(secs / 3600);
    f.minute = static_cast<int>(secs / 60 % 60);
    f.second = static_cast<int>(secs % 60);
    // The seconds above already absorbed the milliseconds by rounding.
    f.millisecond = 0;
    // QDate counts Monday 1 to Sunday 7; % 7 + 1 turns Sunday into 1 and Saturday into 7.
    f.weekday = d.dayOfWeek() % 7 + 1;
    return f;
}

bool IsWholeSecond(double date) {
    const auto f = ToFields(date);
    // A value with a sub-second fraction rounds to a whole second in ToFields, so the round trip
    // differs from it and the test fails.
    return f && FromFields(*f) == date;
}

double FromDateTime(const QDateTime& dt) {
    const qint64 days = kEpoch.daysTo(dt.date());
    // The QDateTime's own date and time fields are taken as they stand; its time spec is not
    // consulted.
    return FromDayAndMs(days, dt.time().msecsSinceStartOfDay());
}

QDateTime ToDateTime(double date) {
    qint64 days = 0, ms = 0;
    if (!SplitDate(date, days, ms)) return {};
    // Built as UTC so the fields stay as given, with no local-time gap or shift applied; a value
    // SplitDate rejects gives a default, invalid QDateTime.
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

namespace {

// The clock's local date and time. The time zone is asked once per second of the clock: local
// time moves from UTC only at whole seconds, so within a second it is the second's local time
// plus the milliseconds.
struct LocalClock {
    QDate date;
    qint64 msOfDay = 0;
};

// Null means the system clock; atomic so that SetClock on one thread is seen by LocalNow on
// others.
std::atomic<qint64 (*)()> g_clock{nullptr};

LocalClock LocalNow() {
    // Per-thread cache: the UTC second last looked up, with its local date and second of the day.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QDate date;
    thread_local qint64 secondOfDay = 0;
    qint64 (*const clock)() = g_clock.load();
    const qint64 utcMs = clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    // Floor division, so times before 1970 fall in the right second: -1 ms gives second -1, not 0.
    const qint64 utcSecond = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    if (utcSecond != second) {
        // The time zone is consulted only when the UTC second changes.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcSecond * 1000, Qt::LocalTime);
        date = local.date();
        secondOfDay = local.time().msecsSinceStartOfDay() / 1000;
        second = utcSecond;
    }
    // Example: utcMs 1500 with a cached local 10:00:01 gives 36001000 + 500.
    return {date, secondOfDay * 1000 + (utcMs - utcSecond * 1000)};
}

}  // namespace

double Now() {
    const LocalClock now = LocalNow();
    // Milliseconds are cut off, not rounded, so Now never runs ahead of the clock.
    return FromDayAndMs(kEpoch.daysTo(now.date), now.msOfDay / 1000 * 1000);
}

double Today() {
    return static_cast<double>(kEpoch.daysTo(LocalNow().date));
}

void SetClock(qint64 (*msSinceEpoch)()) {
    g_clock = msSinceEpoch;
}

Fields NowFields() {
    const LocalClock now = LocalNow();
    Fields f;
    now.date.getDate(&f.year, &f.month, &f.day);
    f.hour = static_cast<int>(now.msOfDay / 3600000);
    f.minute = static_cast<int>(now.msOfDay / 60000 % 60);
    f.second = static_cast<int>(now.msOfDay / 1000 % 60);
    f.millisecond = static_cast<int>(now.msOfDay % 1000);
    f.weekday = now.date.dayOfWeek() % 7 + 1;
    return f;
}

int SystemLocaleId() {
    // LC_ALL is read before LANG and the first one set and non-empty decides: LC_ALL=C with
    // LANG=zh_TW.UTF-8 gives 1033.
    for (const char* var : {"LC_ALL", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return std::strncmp(v, "zh_TW", 5) == 0 ? 1028 : 1033;
    }
    return 1033;
}

QString AmDesignator() {
    return SystemLocaleId() == 1028 ? QStringLiteral("上午") : QStringLiteral("AM");
}
QString PmDesignator() {
    return SystemLocaleId() == 1028 ? QStringLiteral("下午") : QStringLiteral("PM");
}

QString ShortDateFormat() {
    return QStringLiteral("yyyy/M/d");
}
QString LongTimeFormat() {
    return SystemLocaleId() == 1028 ? QStringLiteral("AMPM hh:mm:ss") : QStringLiteral("HH:mm:ss");
}

namespace {

// Appends a number of at least `width` digits, zeros in front.
void AppendNumber(QString& out, int value, int width) {
    char16_t digits[12];
    int n = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) digits[n++] = u'0';
    if (value < 0) digits[n++] = u'-';
    std::reverse(digits, digits + n);
    out.append(reinterpret_cast<const QChar*>(digits), n);
}

}  // namespace

QString Format(double date, const QString& format) {
    // Named formats are replaced by their patterns and formatted again; General Date takes
    // DefaultText's choice of date, time or both.
    if (format == QLatin1String("Short Date")) return Format(date, ShortDateFormat());
    if (format == QLatin1String("Long Time")) return Format(date, LongTimeFormat());
    if (format == QLatin1String("General Date")) return DefaultText(date);
    const auto f = ToFields(date);
    if (!f) return QString();
    const QStringView pattern(format);
    // AMPM anywhere in the pattern switches every hour code, H as well as h, to the 12-hour clock:
    // hour 0 becomes 12 and 13 becomes 1.
    const bool twelve = pattern.contains(QLatin1String("AMPM"));
    int hour = f->hour;
    if (twelve) {
        hour = f->hour % 12;
        if (hour == 0) hour = 12;
    }
    QString out;
    out.reserve(format.size() + 8);
    const char16_t* p = reinterpret_cast<const char16_t*>(format.utf16());
    const qsizetype n = format.size();
    // True when the ASCII word starts at index i; a word running past the end does not match.
    auto at = [&](qsizetype i, const char* word) {
        for (qsizetype k = 0; word[k]; ++k)
            if (i + k >= n || p[i + k] != static_cast<char16_t>(word[k])) return false;
        return true;
    };
    for (qsizetype i = 0; i < n;) {
        const char16_t c = p[i];
        // Codes are read at most two characters at a time: MMM gives the month as MM and then as M
        // again.
        const bool twice = i + 1 < n && p[i + 1] == c;
        if (c == u'A' && at(i, "AMPM")) {
            out += f->hour < 12 ? AmDesignator() : PmDesignator();
            i += 4;
        } else if (c == u'y' && at(i, "yyyy")) {
            AppendNumber(out, f->year, 4);
            i += 4;
        } else if (c == u'M') {
            AppendNumber(out, f->month, twice ? 2 : 1);
            i += twice ? 2 : 1;
        } else if (c == u'd') {
            AppendNumber(out, f->day, twice ? 2 : 1);
            i += twice ? 2 : 1;
        } else if (c == u'H' || c == u'h') {
            AppendNumber(out, hour, twice ? 2 : 1);
            i += twice ? 2 : 1;
        } else if (twice && c == u'm') {
            AppendNumber(out, f->minute, 2);
            i += 2;
        } else if (twice && c == u's') {
            AppendNumber(out, f->second, 2);
            i += 2;
        } else {
            out += QChar(c);
            i += 1;
        }
    }
    return out;
}

QString FormatWithMilliseconds(double date, const QString& format, int milliseconds) {
    const qsizetype p = format.indexOf(QLatin1String(".ms"));
    // p < 1 covers both no .ms at all (-1) and .ms at the very start, which stays plain text.
    if (p < 1) return Format(date, format);
    QString r = Format(date, QString(format).remove(p, 3));
    if (r.isEmpty()) return r;  // no date
    // Clamping keeps three digits enough: 1500 gives .999.
    const int ms = std::clamp(milliseconds, 0, 999);
    // Example: 14:07:09 with HH:mm:ss.ms and 5 ms: p is 8, the text without .ms is 14:07:09, and
    // .005 goes in at 8.
    const char16_t m[4] = {u'.', static_cast<char16_t>(u'0' + ms / 100),
                           static_cast<char16_t>(u'0' + ms / 10 % 10), static_cast<char16_t>(u'0' + ms % 10)};
    // At the place of ".ms" in the format (or at the text's end).
    r.insert(std::min(p, r.size()), reinterpret_cast<const QChar*>(m), 4);
    return r;
}

QString DefaultText(double date) {
    qint64 days = 0, ms = 0;
    if (!SplitDate(date, days, ms)) return QString();
    // ms is the fraction rounded to the millisecond: 1.0 has none and gives 1899/12/31 alone; 0.5
    // is on day zero and gives 12:00:00 alone.
    if (ms == 0) return Format(date, ShortDateFormat());
    if (days == 0) return Format(date, LongTimeFormat());
    return Format(date, ShortDateFormat()) + u' ' + Format(date, LongTimeFormat());
}

std::optional<double> Parse(const QString& text) {
    // Groups: 1 to 3 the date (3- or 4-digit year, separators /, - or ., which may be mixed), 4 a
    // designator before the time, 5 and 6 hour and minute, 7 optional seconds, 8 up to three
    // fraction digits, 9 a designator after the time. Static, so it is built once.
    static const QRegularExpression re(
        QStringLiteral(
            R"(^\s*(\d{3,4})[/\-.](\d{1,2})[/\-.](\d{1,2})(?:[ T]+(?:(AM|PM|上午|下午)\s*)?(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?(?:\s*(AM|PM|上午|下午))?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    Fields f;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    // Without a time, hour, minute and second keep Fields' zeros: midnight.
    if (!m.captured(5).isEmpty()) {
        f.hour = m.captured(5).toInt();
        f.minute = m.captured(6).toInt();
        f.second = m.captured(7).isEmpty() ? 0 : m.captured(7).toInt();
        // The fraction is read as thousandths: .5 becomes 500 ms and .05 becomes 50.
        if (!m.captured(8).isEmpty()) f.millisecond = m.captured(8).leftJustified(3, u'0').toInt();
        // A designator before the time wins over one after it.
        QString ampm = m.captured(4).isEmpty() ? m.captured(9) : m.captured(4);
        ampm = ampm.toUpper();
        if (!ampm.isEmpty()) {
            // With a designator the hour must be 1 to 12; 12 AM maps to 0, 12 PM to 12, 2 PM to
            // 14. Without one, only FromFields checks 0 to 23.
            if (f.hour < 1 || f.hour > 12) return std::nullopt;
            const bool pm = ampm == QLatin1String("PM") || ampm == QStringLiteral("下午");
            f.hour = f.hour % 12 + (pm ? 12 : 0);
        }
    }
    // FromFields still rejects a year below 100, month 13 and the like that the pattern lets
    // through.
    return FromFields(f);
}

long long SecondsBetween(double a, double b) {
    // Rounded half away from zero: 1.4 seconds gives 1 and 1.6 gives 2.
    return std::llround((b - a) * 86400.0);
}

long long SecondBoundariesCrossed(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > kMaxDays || std::fabs(b) > kMaxDays)
        return 0;
    // The 1e-6 second allowance lets a value that floating point puts just below a whole second
    // count as on it.
    return static_cast<long long>(std::floor(b * 86400.0 + 1e-6)) -
           static_cast<long long>(std::floor(a * 86400.0 + 1e-6));
}

double AddSeconds(double date, double seconds) {
    const QDateTime dt = ToDateTime(date);
    // Outside ToDateTime's range, the seconds are added to the double directly.
    if (!dt.isValid()) return date + seconds / 86400.0;
    // Through QDateTime so negative values step in time: -1.25 (1899-12-29 06:00) plus 43200 s
    // gives 18:00 of that day, -1.75, where adding 0.5 to the double would give -0.75.
    return FromDateTime(dt.addMSecs(std::llround(seconds * 1000.0)));
}

}  // namespace DateUtil
