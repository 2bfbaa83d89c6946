/*
 * Turns a save group's fields into the SQL text of one record and builds the statement forms each
 * database type takes. BuildRecordParts walks the fields once and classifies each with KindOf. It
 * renders three parallel lists (column names, insert values and update assignments) and picks the
 * key columns. InsertStatement and UpdateStatement wrap those lists with TableRef, and
 * UpdateStatement adds a latest-row subquery chosen by DialectOf. ProbeStatement, ClearStatement
 * and PurgeStatement depend only on the settings, and every text literal goes through
 * WriterUtil::SqlText so single quotes are doubled.
 */
#include "saver/writers/RecordSql.h"

#include <cmath>
#include <utility>

#include "common/DateUtil.h"
#include "common/Numbers.h"
#include "common/SettingUtil.h"
#include "saver/writers/WriterUtil.h"

namespace RecordSql {

namespace {

// Used for the text inside to_date, whose mask in ToDateLiteral and PurgeStatement is 'yyyy/MM/dd
// hh24:mi:ss', and for MySQL date columns; this pattern and that mask must stay in step.
const QString kSqlDate = QStringLiteral("yyyy/MM/dd hh:mm:ss");
// The fallback pattern for tag-time and record-time columns of other databases when the field has
// no DatetimeFormatString.
const QString kAmPmDate = QStringLiteral("yyyy/MM/dd hh:mm:ss AMPM");

// Case-insensitive, so "To_Date" or "TO_DATE" selects the to_date forms in BuildRecordParts.
bool IsToDate(const xSvcSettings& s) {
    return s.dbDateFunctionName.toUpper() == QLatin1String("TO_DATE");
}
// Only the type name is checked here; DialectOf also takes a driver naming MySQL, so such a driver
// under another type name gets MySQL subqueries but not the MySQL date literals.
bool IsMySQLType(const xSvcSettings& s) {
    return s.dbDBTypeName.toUpper() == QLatin1String("MYSQL");
}

// The result is an SQL expression rather than a quoted literal, which is why BuildRecordParts
// marks it with valueIsToDate.
QString ToDateLiteral(double t) {
    return QStringLiteral("to_date('") + DateUtil::Format(t, kSqlDate) +
           QStringLiteral("','yyyy/MM/dd hh24:mi:ss')");
}

// A quoted date literal; the morning and afternoon designators of a Chinese system become
// AM and PM unless the type's date function is exactly "to_date".
QString QuotedDate(const xSvcSettings& s, const QString& text) {
    QString t = text;
    if (s.dbDateFunctionName != QLatin1String("to_date")) {
        t.replace(QStringLiteral("上午"), QStringLiteral("AM"));
        t.replace(QStringLiteral("下午"), QStringLiteral("PM"));
    }
    // Quotes inside the text are doubled before it is enclosed, so the date text cannot end the
    // literal early.
    return u'\'' + WriterUtil::SqlText(t) + u'\'';
}

// A quoted date literal of a date-time variant in a pattern.
QString QuotedVariantDate(const xSvcSettings& s, const QVariant& v, const QString& pattern) {
    // When the variant holds no date, FormatVariantDate returns its text unchanged, and that text
    // is still written as a quoted literal.
    return QuotedDate(s, WriterUtil::FormatVariantDate(v, pattern));
}

QString ValueLiteral(const xField& f) {
    const QVariant& v = f.TagValue;
    // FieldNumber also accepts a text that is wholly a number, so such a text is written unquoted,
    // like a number.
    const auto number = WriterUtil::FieldNumber(v);
    const bool ok = number.has_value();
    const double d = number.value_or(0);
    // A value that is no number is written as a text literal, never as SQL.
    if (!ok) return u'\'' + WriterUtil::SqlText(v.toString()) + u'\'';
    // NaN and the infinities have no SQL literal: the column is written empty, and the group's
    // other fields are kept.
    if (!std::isfinite(d)) return QStringLiteral("NULL");
    // A negative DecimalPlaces leaves the value unrounded; 0 or more rounds to that many places
    // first.
    if (f.DecimalPlaces < 0) return Numbers::NumberText(d);
    return Numbers::NumberText(Numbers::RoundHalfEven(d, f.DecimalPlaces));
}

// The message is cut by MessageText before quoting, so the literal holds at most TagMessageLength
// characters plus the doubled quotes.
QString MessageLiteral(const xField& f) {
    return u'\'' + WriterUtil::SqlText(MessageText(f)) + u'\'';
}

}  // namespace

// Sizes count UTF-16 code units. With a limit of 5 on a 7-unit text whose fifth unit is a high
// surrogate, the result is the first 4 units; with the limit at 0 or less, the whole text is
// returned.
QString MessageText(const xField& f) {
    if (f.TagMessageLength <= 0 || f.TagMessage.size() <= f.TagMessageLength) return f.TagMessage;
    // Half a character pair is no text: it would cost the record.
    const bool halfPair = f.TagMessage[f.TagMessageLength - 1].isHighSurrogate();
    return f.TagMessage.left(f.TagMessageLength - (halfPair ? 1 : 0));
}

// The field's own time when it holds one, else the run's reference time kept in its value,
// else the record time.
double OnceTime(const xField& f, double recordTime) {
    double t = 0;
    if (WriterUtil::VariantToDate(f.TagTime, t)) return t;
    if (WriterUtil::VariantToDate(f.TagValue, t)) return t;
    return recordTime;
}

// The tag name "^DATETIME" wins over any TagType. Otherwise the first kTypes entry whose name
// matches TagType under UpperEquals decides, and an unlisted type gives None.
FieldKind KindOf(const xField& f) {
    using SettingUtil::UpperEquals;
    static constexpr std::pair<QLatin1StringView, FieldKind> kTypes[] = {
        {QLatin1StringView("MSG"), FieldKind::Message},
        {QLatin1StringView("MESSAGE"), FieldKind::Message},
        {QLatin1StringView("DATETIME"), FieldKind::TagTime},
        {QLatin1StringView("VALUE"), FieldKind::Value},
        {QLatin1StringView("VAL"), FieldKind::Value}};
    if (UpperEquals(f.TagName, QLatin1StringView("^DATETIME"))) return FieldKind::RecordTime;
    for (const auto& [name, kind] : kTypes)
        if (UpperEquals(f.TagType, name)) return kind;
    return FieldKind::None;
}

// MySQL is tested before Oracle, so a driver text naming both gives MySQL; the MSDAORA.1 provider
// alone also selects Oracle.
Dialect DialectOf(const xSvcSettings& s) {
    const QString type = s.dbDBTypeName.toUpper();
    const QString driver = s.dbDriver.toUpper();
    if (type == QLatin1String("MYSQL") || driver.contains(QLatin1String("MYSQL"))) return Dialect::MySQL;
    if (type == QLatin1String("ORACLE") || s.dbProvider.toUpper() == QLatin1String("MSDAORA.1") ||
        driver.contains(QLatin1String("ORACLE")))
        return Dialect::Oracle;
    return Dialect::Generic;
}

// Fields are 1-based, g.F(1) to g.F(FieldCount); with FieldCount 0 every list and key stays empty.
RecordParts BuildRecordParts(SaveGroupRecord& g, double recordTime, const QString& msLiteral,
                             double msWholeSeconds, bool onceRun) {
    const xSvcSettings& s = g.S();
    const bool toDate = IsToDate(s);
    const bool mysql = IsMySQLType(s);
    // A non-empty msLiteral marks a fast group's slot and changes how the record-time branches
    // below pick their time.
    const bool ms = !msLiteral.isEmpty();
    RecordParts p;
    for (int i = 1; i <= g.FieldCount; ++i) {
        const xField& f = g.F(i);
        // With dbNoFieldNameDelimiter the name is written bare; otherwise it is bracketed, e.g.
        // Temp becomes [Temp].
        const QString N = s.dbNoFieldNameDelimiter ? f.FieldName : u'[' + f.FieldName + u']';
        QString value, set;
        // Set when the insert value is a to_date expression; it changes only the separator written
        // before this value.
        bool valueIsToDate = false;
        switch (KindOf(f)) {
            case FieldKind::Value:
                value = set = ValueLiteral(f);
                break;
            case FieldKind::Message:
                value = set = MessageLiteral(f);
                break;
            case FieldKind::TagTime:
                if (toDate) {
                    double t = 0;
                    // The result is not checked: a TagTime that holds no date leaves t at 0 and
                    // still yields a to_date literal.
                    WriterUtil::VariantToDate(f.TagTime, t);
                    value = ToDateLiteral(t);
                    // The update form carries a leading blank, giving "[C]= to_date(...)".
                    set = u' ' + value;
                    valueIsToDate = true;
                } else if (mysql) {
                    value = set = QuotedVariantDate(s, f.TagTime, kSqlDate);
                } else if (!f.DatetimeFormatString.isEmpty()) {
                    value = set = QuotedVariantDate(s, f.TagTime, f.DatetimeFormatString);
                } else {
                    value = set = QuotedVariantDate(s, f.TagTime, kAmPmDate);
                }
                break;
            case FieldKind::RecordTime: {
                // The to_date and MySQL forms carry whole seconds only, so a fast slot gives them
                // msWholeSeconds. The later forms use msLiteral, or recordTime when it is empty.
                const double t = ms ? msWholeSeconds : recordTime;
                if (toDate)
                    set = ToDateLiteral(t);
                else if (mysql)
                    set = QuotedDate(s, DateUtil::Format(t, kSqlDate));
                else if (ms)
                    set = QuotedDate(s, msLiteral);
                else if (!f.DatetimeFormatString.isEmpty())
                    set = QuotedDate(s, DateUtil::FormatWithMilliseconds(recordTime, f.DatetimeFormatString));
                else
                    set = QuotedDate(s, DateUtil::Format(recordTime, kAmPmDate));
                // An ONCE run inserts the field's own time from OnceTime, while the update list
                // still carries the record time; otherwise insert and update use the same literal.
                if (onceRun) {
                    const double once = OnceTime(f, recordTime);
                    if (toDate)
                        value = ToDateLiteral(once);
                    else if (f.DatetimeFormatString.isEmpty())
                        value = QuotedDate(s, DateUtil::DefaultText(once));
                    else
                        value = QuotedDate(s, DateUtil::FormatWithMilliseconds(once, f.DatetimeFormatString));
                } else {
                    value = set;
                }
                // Set in both runs: without onceRun the value equals set, and both are to_date
                // expressions whenever toDate holds.
                valueIsToDate = toDate;
                break;
            }
            // A field of no kind still gets its column, with an empty value and an empty
            // assignment after "=".
            case FieldKind::None:
                break;
        }
        // Separators go before every field but the first. The values list uses ", " before a
        // to_date value and "," otherwise, e.g. "1,'x', to_date(...)".
        if (i > 1) {
            p.columns += QStringLiteral(", ");
            p.setList += QStringLiteral(", ");
            p.values += valueIsToDate ? QStringLiteral(", ") : QStringLiteral(",");
        }
        p.columns += N;
        p.setList += N + u'=' + set;
        p.values += value;
        const FieldKind k = KindOf(f);
        // key is the first record-time or tag-time column in field order, and it is the column
        // UpdateStatement matches the latest row on.
        if (p.key.isEmpty() && (k == FieldKind::RecordTime || k == FieldKind::TagTime)) p.key = N;
        // Only record-time columns qualify. The insert literal is kept, so in an ONCE run
        // timeKeyValue holds the once time rather than the record time.
        if (p.timeKey.isEmpty() && k == FieldKind::RecordTime) {
            p.timeKey = N;
            p.timeKeyValue = value;
        }
    }
    return p;
}

QString TableRef(const xSvcSettings& s) {
    return s.dbNoTableNameDelimiter ? s.dbTableName : u'[' + s.dbTableName + u']';
}

// E.g. Insert Into [T] ([A], [B]) Values (1,'x' ).
QString InsertStatement(const xSvcSettings& s, const RecordParts& p) {
    return QStringLiteral("Insert Into ") + TableRef(s) + QStringLiteral(" (") + p.columns +
           QStringLiteral(") Values (") + p.values + QStringLiteral(" )");
}

// Updates the rows whose key column equals the table's latest key value found by the dialect's
// subquery; every row sharing that value is changed.
QString UpdateStatement(const xSvcSettings& s, const RecordParts& p) {
    const QString T = TableRef(s);
    const QString& K = p.key;
    QString latest;
    switch (DialectOf(s)) {
        case Dialect::MySQL:
            // MySQL cannot read the updated table in the subquery itself: a derived table is
            // materialised first.
            latest = QStringLiteral("(SELECT ") + K + QStringLiteral(" From (SELECT ") + K +
                     QStringLiteral(" From ") + T + QStringLiteral(" ORDER BY ") + K +
                     QStringLiteral(" DESC LIMIT 1) AS x)");
            break;
        case Dialect::Oracle:
            // Oracle takes MAX of the key, so the latest row is found by value rather than by sort
            // order.
            latest = QStringLiteral("(SELECT MAX(") + K + QStringLiteral(") From ") + T + u')';
            break;
        case Dialect::Generic:
            // The Jet / SQL Server form: Top 1 with a descending order.
            latest = QStringLiteral("(SELECT Top 1 ") + K + QStringLiteral(" From ") + T +
                     QStringLiteral(" ORDER BY ") + K + QStringLiteral(" DESC)");
            break;
    }
    return QStringLiteral("Update ") + T + QStringLiteral(" SET ") + p.setList + QStringLiteral(" Where (") +
           K + QStringLiteral(" = ") + latest + u')';
}

QString ClearStatement(const xSvcSettings& s) {
    return QStringLiteral("Delete  From ") + TableRef(s);
}

// Each form asks for at most one row; the Generic form adds a trailing blank only when the table
// name is bracketed.
QString ProbeStatement(const xSvcSettings& s) {
    const QString T = TableRef(s);
    switch (DialectOf(s)) {
        case Dialect::MySQL:
            return QStringLiteral("Select * From ") + T + QStringLiteral(" LIMIT 1");
        case Dialect::Oracle:
            return QStringLiteral("Select * From ") + T + QStringLiteral(" Where rownum=1");
        case Dialect::Generic:
            break;
    }
    return QStringLiteral("Select Top 1 * From ") + T +
           (s.dbNoTableNameDelimiter ? QString() : QStringLiteral(" "));
}

// The provider is compared in upper case, and for some providers the type as well. An unknown
// provider leaves the statement empty with PurgeRun::Unknown.
PurgePlan PurgeStatement(const xSvcSettings& s, bool deleteAll, double cutOff) {
    const QString provider = s.dbProvider.toUpper();
    const QString type = s.dbDBTypeName.toUpper();
    // T and C are inserted as they stand, without TableRef; only the bracketed forms add brackets,
    // and only around the table.
    const QString& T = s.dbTableName;
    const QString& C = s.dbSPurgeFieldName;
    // Fixed, unambiguous date texts: the cut-off never depends on the system's date format.
    const QString Dt = DateUtil::Format(cutOff, QStringLiteral("yyyy/MM/dd"));
    // Dt holds the date only, for the Jet #...# literal and the SQLOLEDB quoted form. Df also
    // holds the time, for to_date and the other ODBC comparison.
    const QString Df = DateUtil::Format(cutOff, kSqlDate);

    const QString bracketAll = QStringLiteral("Delete From [") + T + u']';
    const QString bracketHash =
        bracketAll + QStringLiteral(" Where (((") + C + QStringLiteral(") < #") + Dt + QStringLiteral("#))");
    const QString plainAll = QStringLiteral("Delete From ") + T;

    PurgePlan plan;
    // Jet uses the #date# literal and runs with Execute.
    if (provider == QLatin1String("MICROSOFT.JET.OLEDB.4.0")) {
        plan = {deleteAll ? bracketAll : bracketHash, PurgeRun::Execute};
    } else if (provider == QLatin1String("MICROSOFT.ACE.OLEDB.12.0")) {
        // ACE uses the same text as Jet; Excel types take PrepareThenDirect, other types Execute.
        const bool excel = type == QLatin1String("EXCEL") || type == QLatin1String("EXCEL2007");
        plan = {deleteAll ? bracketAll : bracketHash,
                excel ? PurgeRun::PrepareThenDirect : PurgeRun::Execute};
    } else if (provider == QLatin1String("SQLOLEDB.1")) {
        plan = {deleteAll ? bracketAll
                          : bracketAll + QStringLiteral(" Where (((") + C + QStringLiteral(") < '") + Dt +
                                QStringLiteral("'))"),
                PurgeRun::Execute};
    } else if (provider == QLatin1String("MSDAORA.1")) {
        // The Oracle provider compares through to_date with the full date-time text and is run
        // with DirectThenCommit.
        plan = {deleteAll ? plainAll
                          : plainAll + QStringLiteral(" Where (((") + C + QStringLiteral(") < to_date('") +
                                Df + QStringLiteral("', 'yyyy/MM/dd hh24:mi:ss')))"),
                PurgeRun::DirectThenCommit};
    } else if (provider == QLatin1String("MSDASQL.1")) {
        // ODBC Excel keeps the Jet form with PrepareThenDirect; any other type compares the column
        // with a quoted full date-time text.
        if (type == QLatin1String("EXCEL"))
            plan = {deleteAll ? bracketAll : bracketHash, PurgeRun::PrepareThenDirect};
        else
            plan = {deleteAll ? plainAll
                              : plainAll + QStringLiteral(" Where (((") + C + QStringLiteral(") < '") + Df +
                                    QStringLiteral("'))"),
                    PurgeRun::Execute};
    }
    return plan;
}

}  // namespace RecordSql
